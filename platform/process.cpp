#include "platform/process.h"

#include <csignal>
#include <cstdlib>

#include "platform/console.h"
#include "platform/host.h"

namespace {

constexpr int kMaxArguments = 16;
ShortString arguments[kMaxArguments];
int argumentCount = 0;
ExitProcedure exitProc = nullptr;
volatile sig_atomic_t stopRequested = 0;
bool halting = false;  // signals are ignored while the program is already ending

void OnStopSignal(int) { stopRequested = 1; }

}  // namespace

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
  FlushScreen();
  Terminal().Shutdown();
  Process().Exit(code);
  std::_Exit(code);  // not reached: Exit does not return
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked wait returns at once
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a caller's closed socket is seen as a lost carrier, not a crash
}

bool StopRequested() { return stopRequested != 0 && !halting; }
void ClearStopRequest() {
  stopRequested = 0;
  halting = false;
}
