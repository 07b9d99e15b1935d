#include "platform/system/clock.h"

#include "platform/machine/machine.h"

namespace {

// 18.2065 ticks a second: 1193182 / 65536.
uint32_t TicksAt(uint64_t ms) { return static_cast<uint32_t>(ms * 1193182ULL / 65536000ULL); }
uint64_t TickStartMs(uint64_t ticks) { return (ticks * 65536000ULL + 1193181ULL) / 1193182ULL; }

}  // namespace

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  ServiceInterrupts();
  DosDateTime t = Clock().Now();
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  ServiceInterrupts();
  DosDateTime t = Clock().Now();
  year = t.year;
  month = t.month;
  day = t.day;
  dayOfWeek = t.dayOfWeek;
}

int32_t SecondsSinceMidnight() {
  ServiceInterrupts();
  DosDateTime t = Clock().Now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

int32_t MonotonicSeconds() {
  // The DOS clock's place within its second, to the hundredth, gives the phase; the count
  // itself comes from the monotonic clock alone.
  constexpr int64_t kMsPerSecond = 1000;
  int64_t intoSecond = Clock().Now().hundredths * 10;
  auto ms = static_cast<int64_t>(Clock().MonotonicMs());
  // The last moment at or before ms that lies as far into its second as the DOS clock is
  // into its own: counting from there, the count moves on when the DOS clock's second does.
  int64_t offset = ((ms - intoSecond) % kMsPerSecond + kMsPerSecond) % kMsPerSecond;
  return static_cast<int32_t>((ms - offset - intoSecond) / kMsPerSecond);
}

int32_t SecondsSince(int32_t mark) {
  int32_t elapsed = MonotonicSeconds() - mark;
  return elapsed > 0 ? elapsed : 0;  // a step of a fraction of a second may take one back
}

uint32_t BiosTicks() {
  ServiceInterrupts();
  Machine& m = TheMachine();
  uint64_t ms = Clock().MonotonicMs();
  uint32_t ticks = TicksAt(ms);
  // The same count read over and over with no port written in between: the program is
  // polling for time to pass (a sender waiting for CTS or room on the line). It sleeps until
  // the next tick or until the line moves, instead of spinning through the wait.
  constexpr int kRereadsBeforeSleep = 2;
  bool same = ticks == m.lastTickRead && m.portWrites == m.portWritesAtTickRead;
  m.tickRereads = same ? m.tickRereads + 1 : 0;
  if (m.tickRereads >= kRereadsBeforeSleep) {
    WaitUntil(TickStartMs(static_cast<uint64_t>(ticks) + 1));
    ticks = TicksAt(Clock().MonotonicMs());
    m.tickRereads = 0;
  }
  m.lastTickRead = ticks;
  m.portWritesAtTickRead = m.portWrites;
  return ticks;
}

void Delay(int ms) {
  if (ms <= 0) return;
  uint64_t deadline = Clock().MonotonicMs() + static_cast<uint64_t>(ms);
  while (Clock().MonotonicMs() < deadline) WaitUntil(deadline);
}

uint64_t MonotonicMilliseconds() {
  ServiceInterrupts();
  return Clock().MonotonicMs();
}

void PlatformWaitUntil(uint64_t deadlineMs) { WaitUntil(deadlineMs); }

void PlatformWait() {
  // Wake at the next whole second of the DOS clock, when the passes' clock tests can change.
  DosDateTime now = Clock().Now();
  uint64_t toNextSecond = static_cast<uint64_t>(1000 - now.hundredths * 10);
  WaitUntil(Clock().MonotonicMs() + toNextSecond);
}
