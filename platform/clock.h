// The DOS clock, the BIOS tick counter, pauses and the one wait that every input loop uses.
#pragma once

#include <cstdint>

#include "platform/host.h"

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
// hour * 3600 + minute * 60 + second of the DOS clock.
int32_t SecondsSinceMidnight();
// Seconds from mark (seconds since midnight) to now; a clock behind the mark has passed
// midnight since then.
int32_t SecondsSince(int32_t mark);

// The BIOS timer tick count (18.2065 ticks a second), from the monotonic clock. Read again
// with nothing done in between, it waits for the next tick instead of returning at once.
uint32_t BiosTicks();

// Pauses ms milliseconds; keys typed meanwhile are kept.
void Delay(int ms);

// One pass of a wait loop that found nothing to do (the machine's wait): shows the screen,
// sends what the lines hold, then blocks until a local key, a byte on a line, the next whole second of
// the DOS clock, or a signal. Any of them may have happened when it returns.
void PlatformWait();
