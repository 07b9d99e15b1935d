#include "platform/dos/program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/base/host.h"
#include "platform/machine/machine.h"

extern char** environ;

namespace {

// Signals whose handling the program has changed; the shell starts with their defaults.
constexpr int kSignalsToDefault[] = {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};

// While the shell runs, Ctrl-C and Ctrl-\ typed at it must end the shell's command, not the
// door waiting behind it (as system() does).
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

// A shell with job control gives the terminal to its own process group; one that ends
// without giving it back would leave the door in the background, stopped at its next
// write. The door takes the terminal's foreground back (SIGTTOU would stop it meanwhile).
void TakeTerminalForeground() {
  if (!isatty(STDIN_FILENO)) return;
  pid_t group = getpgrp();
  if (tcgetpgrp(STDIN_FILENO) == group) return;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(STDIN_FILENO, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

class RealPrograms final : public ProgramHost {
 public:
  void Run(const char* path) override {
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return;
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : kSignalsToDefault) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    IgnoreInterrupts interrupts;
    // Every descriptor of the door (the callers' lines, the stop pipe) is close-on-exec, so
    // the shell gets the terminal's three and nothing else.
    char* const argv[] = {const_cast<char*>(path), nullptr};
    pid_t child = -1;
    SetOwnTimerSlack(false);
    int failed = posix_spawnp(&child, path, nullptr, &attr, argv, environ);
    SetOwnTimerSlack(true);
    posix_spawnattr_destroy(&attr);
    if (failed != 0) return;  // not reported: the door goes straight on

    // A stop signal meanwhile only sets its flag: the door ends once the shell is over.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    TakeTerminalForeground();
  }
};

RealPrograms realPrograms;
ProgramHost* programHost = &realPrograms;

}  // namespace

void SetProgramHost(ProgramHost* host) { programHost = host ? host : &realPrograms; }
ProgramHost& Programs() { return *programHost; }

void RunProgram(const char* path) {
  PumpEvents();  // a stop signal that has arrived ends the door now
  FlushLines();  // what the lines hold goes out to the callers before the door stops looking
  // No key is read from here on: what the sysop types once the screen shows the prompt
  // waits in the terminal for the shell.
  FlushScreen();
  Terminal().Suspend();
  Programs().Run(path);
  Terminal().Resume();
}

bool GetEnvironment(const char* name, HostPathBuffer& value) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return false;
  size_t n = std::strlen(v);
  if (n >= value.size()) return false;
  std::memcpy(value.data(), v, n + 1);
  return true;
}

int GetCurrentDirectory(HostPathBuffer& path) {
  if (getcwd(path.data(), path.size()) != nullptr) return 0;
  return errno == ENOENT ? DosError::kPathNotFound : DosErrorFromErrno(errno, DosError::kPathNotFound);
}

int SetCurrentDirectory(const char* path) {
  if (chdir(path) == 0) return 0;
  return errno == ENOENT ? DosError::kPathNotFound : DosErrorFromErrno(errno, DosError::kPathNotFound);
}
