// The default hosts: the real clock and process, and a headless terminal (the screen
// exists only in memory and no local key ever arrives).
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/base/host.h"

// Dates far past 2038 on 32-bit machines too: the build asks for a 64-bit time_t.
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits (build with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64)");

namespace {

// A broken-down time as DOS reports it (hundredths left at 0). A leap second reads as :59.
DosDateTime FromBrokenDown(const tm& t) {
  DosDateTime d;
  d.year = static_cast<uint16_t>(t.tm_year + 1900);
  d.month = static_cast<uint16_t>(t.tm_mon + 1);
  d.day = static_cast<uint16_t>(t.tm_mday);
  d.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
  d.hour = static_cast<uint16_t>(t.tm_hour);
  d.minute = static_cast<uint16_t>(t.tm_min);
  d.second = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
  return d;
}

constexpr unsigned long kOwnTimerSlackNs = 1000;
long startedTimerSlackNs = -1;  // what the program was started with; -1: not read yet

class RealClock final : public ClockHost {
 public:
  RealClock() { SetOwnTimerSlack(true); }

 private:
  static constexpr uint64_t kNsPerUs = 1000;
  static constexpr uint64_t kNsPerMs = 1000000;
  static constexpr uint64_t kNsPerSecond = 1000000000;
  // The longest sleep asked of the system; the waits wake within a second anyway.
  static constexpr uint64_t kMaxSleepNs = 3600 * kNsPerSecond;

  static uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
  }
  // From now to the moment the nanosecond count reaches deadlineNs. A timeout in whole
  // milliseconds from the count now would wake up to a millisecond late: counted from 10.9 ms,
  // a deadline of 11 ms would be slept to 11.9 ms, and the UART's character time-out, 0.35 ms
  // at 115200 bps, would take several times as long as it should.
  static timespec TimeoutUntilNs(uint64_t deadlineNs) {
    uint64_t now = MonotonicNs();
    uint64_t left = deadlineNs > now ? deadlineNs - now : 0;
    if (left > kMaxSleepNs) left = kMaxSleepNs;
    return {static_cast<time_t>(left / kNsPerSecond), static_cast<long>(left % kNsPerSecond)};
  }
  static timespec TimeoutUntil(uint64_t deadlineMs) {
    return TimeoutUntilNs(deadlineMs < UINT64_MAX / kNsPerMs ? deadlineMs * kNsPerMs : UINT64_MAX);
  }
  void PollUntil(timespec timeout, WaitFd* fds, int count) {
    constexpr int kMaxFds = 16;
    pollfd p[kMaxFds];
    int n = 0;
    for (int i = 0; i < count && n < kMaxFds; ++i)
      p[n++] = {fds[i].fd, static_cast<short>(fds[i].output ? POLLOUT : POLLIN), 0};
    int got = ppoll(p, static_cast<nfds_t>(n), &timeout, nullptr);  // EINTR: a signal, seen by the next pump
    // Interrupted by a signal: anything may have happened.
    for (int i = 0; i < n; ++i) fds[i].ready = got < 0 || p[i].revents != 0;
  }

 public:
  // A clock that cannot be read (clock_gettime or localtime failing) never gives the
  // system's zero, 1/1/1970: see ClockAfterFailedRead.
  DosDateTime Now() override {
    timespec ts{};
    tm local{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || localtime_r(&ts.tv_sec, &local) == nullptr) {
      uint64_t now = MonotonicMs();
      if (!readOnce_) {  // the PC's unset clock starts with the program
        readOnce_ = true;
        lastReadMs_ = now;
      }
      return ClockAfterFailedRead(lastRead_, (now - lastReadMs_) / 1000);
    }
    DosDateTime t = FromBrokenDown(local);
    t.hundredths = static_cast<uint16_t>(ts.tv_nsec / 10000000);
    readOnce_ = true;
    lastRead_ = t;
    lastRead_.hundredths = 0;
    lastReadMs_ = MonotonicMs();
    return t;
  }
  uint64_t MonotonicMs() override { return MonotonicNs() / kNsPerMs; }
  uint64_t MonotonicUs() override { return MonotonicNs() / kNsPerUs; }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    pollfd p[8];
    int n = 0;
    for (int i = 0; i < count && n < 8; ++i) p[n++] = {fds[i], POLLIN, 0};
    timespec timeout = TimeoutUntil(deadlineMs);
    ppoll(p, static_cast<nfds_t>(n), &timeout, nullptr);  // EINTR: a signal, seen by the next pump
  }
  void Wait(uint64_t deadlineMs, WaitFd* fds, int count) override {
    PollUntil(TimeoutUntil(deadlineMs), fds, count);
  }
  void WaitUs(uint64_t deadlineUs, WaitFd* fds, int count) override {
    PollUntil(TimeoutUntilNs(deadlineUs < UINT64_MAX / kNsPerUs ? deadlineUs * kNsPerUs : UINT64_MAX), fds, count);
  }

 private:
  bool readOnce_ = false;
  DosDateTime lastRead_;  // the last reading that worked; until one does, the PC's unset clock
  uint64_t lastReadMs_ = 0;
};

class HeadlessTerminal final : public TerminalHost {
 public:
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue&) override {}
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return true; }
};

class RealProcess final : public ProcessHost {
 public:
  [[noreturn]] void Exit(int code) override { std::exit(code); }
};

RealClock realClock;
HeadlessTerminal headless;
RealProcess realProcess;
ClockHost* clockHost = &realClock;
TerminalHost* terminalHost = &headless;
ProcessHost* processHost = &realProcess;

}  // namespace

void ClockHost::Wait(uint64_t deadlineMs, WaitFd* fds, int count) {
  constexpr int kMaxFds = 16;
  int inputs[kMaxFds] = {};
  int n = 0;
  for (int i = 0; i < count && n < kMaxFds; ++i)
    if (!fds[i].output) inputs[n++] = fds[i].fd;
  Sleep(deadlineMs, inputs, n);
  for (int i = 0; i < count; ++i) fds[i].ready = true;
}

void ClockHost::WaitUs(uint64_t deadlineUs, WaitFd* fds, int count) {
  Wait(deadlineUs / 1000 + (deadlineUs % 1000 != 0 ? 1 : 0), fds, count);
}

void SetOwnTimerSlack(bool own) {
  if (startedTimerSlackNs < 0) startedTimerSlackNs = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (startedTimerSlackNs < 0) return;
  prctl(PR_SET_TIMERSLACK, own ? kOwnTimerSlackNs : static_cast<unsigned long>(startedTimerSlackNs), 0, 0, 0);
}

DosDateTime ClockAfterFailedRead(const DosDateTime& lastGood, uint64_t secondsSince) {
  // Pure calendar arithmetic (timegm and gmtime_r read no clock): the reading moved on.
  tm t{};
  t.tm_year = lastGood.year - 1900;
  t.tm_mon = lastGood.month - 1;
  t.tm_mday = lastGood.day;
  t.tm_hour = lastGood.hour;
  t.tm_min = lastGood.minute;
  t.tm_sec = lastGood.second;
  time_t at = timegm(&t) + static_cast<time_t>(secondsSince);
  tm later{};
  if (at == static_cast<time_t>(-1) || gmtime_r(&at, &later) == nullptr || later.tm_year + 1900 > 9999) return lastGood;
  return FromBrokenDown(later);
}

void SetClockHost(ClockHost* host) { clockHost = host ? host : &realClock; }
void SetTerminalHost(TerminalHost* host) { terminalHost = host ? host : &headless; }
void SetProcessHost(ProcessHost* host) { processHost = host ? host : &realProcess; }
ClockHost& Clock() { return *clockHost; }
TerminalHost& Terminal() { return *terminalHost; }
ProcessHost& Process() { return *processHost; }
