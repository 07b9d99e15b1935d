// The DOS clock, the BIOS tick counter, pauses and the one wait that every input loop uses.
#pragma once

#include <cstdint>

#include "platform/base/host.h"

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
// hour * 3600 + minute * 60 + second of the DOS clock: local time, for what is shown or
// written. Never a measure of elapsed time (summer time and clock steps move it).
int32_t SecondsSinceMidnight();

// Elapsed time. Whole seconds on the monotonic clock, counted in step with the DOS
// clock's seconds: the count goes up by one when the DOS clock's second changes, so the
// waits, which wake at the DOS clock's whole seconds, see it change when they wake; but a
// step of the wall clock (summer time, the clock set by hand or by a time server) moves it
// by less than a second, and midnight does not move it at all. Take a mark with
// MonotonicSeconds() and measure from it with SecondsSince(mark): the inactivity and time
// limits, the minutes on and the line chat's mark all count this way.
int32_t MonotonicSeconds();
// Whole seconds from a MonotonicSeconds() mark to now; never negative.
int32_t SecondsSince(int32_t mark);

// The BIOS timer tick count (18.2065 ticks a second), from the monotonic clock. Read again
// with nothing done in between, it waits for the next tick instead of returning at once.
uint32_t BiosTicks();

// Milliseconds on the monotonic clock, for waits shorter than a second.
uint64_t MonotonicMilliseconds();
// One pass of a short wait: as PlatformWait, but wakes no later than the monotonic clock's
// deadlineMs.
void PlatformWaitUntil(uint64_t deadlineMs);

// Pauses ms milliseconds; keys typed meanwhile are kept.
void Delay(int ms);

// One pass of a wait loop that found nothing to do (the machine's wait): shows the screen,
// sends what the lines hold, then blocks until a local key, a byte on a line, the next whole second of
// the DOS clock, or a signal. Any of them may have happened when it returns.
void PlatformWait();
