#include "platform/clock.h"

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

constexpr int kMaxLineSources = 4;
constexpr int kRoomForAKey = 2;  // a function key takes two places in the queue
struct LineSource {
  int fd;
  LinePump pump;
};
LineSource lineSources[kMaxLineSources];
int lineSourceCount = 0;

// Flushes what waits to be shown or sent, then sleeps until deadline or an event.
void SleepUntil(uint64_t deadlineMs) {
  FlushScreen();
  int fds[kMaxLineSources + 2];
  int count = 0;
  // With no room left for a key, the keys stay in the terminal until the program reads some;
  // watched meanwhile, their descriptor would wake every sleep at once (a pause would spin).
  int keyFd = Terminal().InputFd();
  if (keyFd >= 0 && LocalKeys.Room() >= kRoomForAKey) fds[count++] = keyFd;
  if (int stopFd = StopSignalFd(); stopFd >= 0) fds[count++] = stopFd;
  for (int i = 0; i < lineSourceCount; ++i) {
    lineSources[i].pump();  // a line flushes its output before the wait
    if (lineSources[i].fd >= 0) fds[count++] = lineSources[i].fd;
  }
  Clock().Sleep(deadlineMs, fds, count);
  PumpEvents();
}

}  // namespace

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  DosDateTime t = Clock().Now();
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  DosDateTime t = Clock().Now();
  year = t.year;
  month = t.month;
  day = t.day;
  dayOfWeek = t.dayOfWeek;
}

int32_t SecondsSinceMidnight() {
  DosDateTime t = Clock().Now();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

int32_t MonotonicSeconds() {
  // The DOS clock's place within its second, to the hundredth, gives the phase; the count
  // itself comes from the monotonic clock alone.
  constexpr int64_t kMsPerSecond = 1000;
  int64_t intoSecond = Clock().Now().hundredths * 10;
  auto ms = static_cast<int64_t>(Clock().MonotonicMs());
  int64_t phase = ((intoSecond - ms) % kMsPerSecond + kMsPerSecond) % kMsPerSecond;
  return static_cast<int32_t>((ms + phase) / kMsPerSecond);
}

int32_t SecondsSince(int32_t mark) {
  int32_t elapsed = MonotonicSeconds() - mark;
  return elapsed > 0 ? elapsed : 0;  // a step of a fraction of a second may take one back
}

uint32_t BiosTicks() {
  // 18.2065 ticks a second: 1193182 / 65536.
  uint64_t ms = Clock().MonotonicMs();
  return static_cast<uint32_t>(ms * 1193182ULL / 65536000ULL);
}

void Delay(int ms) {
  if (ms <= 0) return;
  uint64_t deadline = Clock().MonotonicMs() + static_cast<uint64_t>(ms);
  while (Clock().MonotonicMs() < deadline) SleepUntil(deadline);
}

void PlatformWait() {
  // Wake at the next whole second of the DOS clock, when the passes' clock tests can change.
  DosDateTime now = Clock().Now();
  uint64_t toNextSecond = static_cast<uint64_t>(1000 - now.hundredths * 10);
  SleepUntil(Clock().MonotonicMs() + toNextSecond);
}

void PumpEvents() {
  if (StopRequested()) HaltOnStop();
  if (LocalKeys.Room() > 0) Terminal().ReadKeys(LocalKeys);
  for (int i = 0; i < lineSourceCount; ++i) lineSources[i].pump();
}

void SetLineWaitSource(int fd, LinePump pump) {
  for (int i = 0; i < lineSourceCount; ++i) {
    if (lineSources[i].pump == pump) {
      lineSources[i].fd = fd;
      return;
    }
  }
  if (lineSourceCount < kMaxLineSources) lineSources[lineSourceCount++] = {fd, pump};
}
