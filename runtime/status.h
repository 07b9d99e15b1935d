// The status area on rows 24-25, the minute counters and screen memory.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/host.h"

struct ClockMark {
  uint16_t hour = 0, minute = 0, second = 0;
};

extern ClockMark StartTime;  // local time, as the DOS clock showed it
extern int32_t StartMark;    // MonotonicSeconds() at the same moment: what MinutesOn counts from
extern bool HelpShown;
extern uint16_t VideoSegment;
extern uint16_t SavedCursorShape;

// The status area as before start-up: no start time, the short form, colour video memory.
void ResetStatus();

void StatusLine(bool clear);
int16_t MinutesOn();
int16_t TimeLeft();
void HideCursor();
void RestoreCursor();
void ScreenSave(int x1, int y1, int x2, int y2, uint8_t* buffer);
void ScreenRestore(int x1, int y1, int x2, int y2, const uint8_t* buffer);
void RepaintScreen(const uint8_t* buffer, int16_t x, int16_t y, int16_t fg, int16_t bg);
