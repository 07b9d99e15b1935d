// Stand-in until the status area lands.
#include "runtime/status.h"

#include "platform/clock.h"
#include "runtime/caller.h"

ClockMark StartTime;
bool HelpShown = false;
uint16_t VideoSegment = 0xB800;
uint16_t SavedCursorShape = 0xFFFF;

void StatusLine(bool) {}
int16_t MinutesOn() { return 0; }
int16_t TimeLeft() { return static_cast<int16_t>(CallerInfo.MinutesLeft - MinutesOn()); }
void HideCursor() {}
void RestoreCursor() {}
void ScreenSave(int, int, int, int, uint8_t*) {}
void ScreenRestore(int, int, int, int, const uint8_t*) {}
void RepaintScreen(const uint8_t*, int16_t, int16_t, int16_t, int16_t) {}
