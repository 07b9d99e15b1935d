#include "platform/system/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/base/host.h"
#include "platform/machine/machine.h"

namespace {

constexpr int kMaxArguments = 16;
ShortString arguments[kMaxArguments];
int argumentCount = 0;
ExitProcedure exitProc = nullptr;
volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t stopSignal = 0;  // the first stop signal that arrived
StopExit stopExit = StopExit::Zero;
bool halting = false;  // signals are ignored while the program is already ending
// A stop signal also writes a byte here, and every wait watches the read end: a signal that
// arrives after the last look at the flag and before the wait blocks still wakes it at once.
int stopPipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kSignalExitBase = 128;  // as shells report a program a signal ended

void OnStopSignal(int signal) {
  int saved = errno;  // the interrupted code may be about to look at errno
  if (stopRequested == 0) stopSignal = signal;
  stopRequested = 1;
  if (stopPipe[1] >= 0) {
    ssize_t ignored = write(stopPipe[1], "s", 1);  // a full pipe already wakes the wait
    (void)ignored;
  }
  errno = saved;
}

// Empties the pipe, so that a wait after the stop (in the exit procedure) blocks again.
void DrainStopPipe() {
  if (stopPipe[0] < 0) return;
  char bytes[16];
  while (read(stopPipe[0], bytes, sizeof bytes) > 0) {
  }
}

// A stop signal wakes the wait and ends the program at its next pump.
class StopWaitSource final : public WaitSource {
 public:
  int InputFd() override { return StopSignalFd(); }
  void Pump() override {
    if (StopRequested()) HaltOnStop();
  }
};
StopWaitSource stopWaitSource;
WaitSourceEntry stopWaitEntry(&stopWaitSource);

}  // namespace

void ResetProcess() {
  ClearStopRequest();
  SetExitProc(nullptr);
  SetArguments(0, nullptr);
}

void SetArguments(int argc, const char* const* argv) {
  argumentCount = 0;
  for (int i = 1; i < argc && argumentCount < kMaxArguments; ++i) arguments[argumentCount++] = ShortString(argv[i]);
}

int ParamCount() { return argumentCount; }

ShortString ParamStr(int i) {
  if (i < 1 || i > argumentCount) return {};
  return arguments[i - 1];
}

void SetExitProc(ExitProcedure proc) { exitProc = proc; }

void Halt(int code) {
  halting = true;
  // The exit procedure may itself stop (a second Halt); it is taken away before it runs.
  ExitProcedure proc = exitProc;
  exitProc = nullptr;
  if (proc) proc();
  SourcesBeforeWait();  // the last screen is shown
  Terminal().Shutdown();
  Process().Exit(code);
  std::_Exit(code);  // not reached: Exit does not return
}

void InstallSignalHandlers() {
  if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked wait returns at once
  // SIGINT and SIGQUIT too: by default they would end the program with the terminal left raw
  // and the exit procedure skipped. (ncurses finds them taken and leaves them alone.)
  for (int signal : kStopSignals) sigaction(signal, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a caller's closed socket is seen as a lost carrier, not a crash
}

int StopSignalFd() { return stopPipe[0]; }

bool StopRequested() {
  if (stopRequested != 0) DrainStopPipe();  // an empty pipe needs no read
  return stopRequested != 0 && !halting;
}

void RequestStop() { OnStopSignal(SIGHUP); }

void ClearStopRequest() {
  DrainStopPipe();
  stopRequested = 0;
  stopSignal = 0;
  halting = false;
  stopExit = StopExit::Zero;
}

void SetStopExit(StopExit how) { stopExit = how; }

namespace {
[[noreturn]] void HaltForSignal(int signal) {
  Halt(stopExit == StopExit::Zero ? 0 : kSignalExitBase + signal);
}
}  // namespace

void HaltOnStop() { HaltForSignal(stopSignal != 0 ? stopSignal : SIGHUP); }

void HaltOnBreak() { HaltForSignal(SIGINT); }

void HaltIfStopped() {
  if (StopRequested()) HaltOnStop();
}
