#include "platform/dos/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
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

// The terminal on standard input when it is not the door's controlling terminal (the
// sysop console's, handed over for the shell), by its name; empty otherwise. A shell there
// gets a session of its own with that terminal as its controlling one: without it, Ctrl-C
// would reach no process and the shell could not run jobs.
bool ForeignTerminal(std::array<char, 64>& name) {
  if (!isatty(STDIN_FILENO) || tcgetsid(STDIN_FILENO) == getsid(0)) return false;
  return ttyname_r(STDIN_FILENO, name.data(), name.size()) == 0;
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
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;

    // In a new session, opening the terminal again (not O_NOCTTY) makes it the session's
    // controlling terminal; the open replaces standard input, which is that terminal already.
    std::array<char, 64> terminal{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* withActions = nullptr;
    if (ForeignTerminal(terminal) && posix_spawn_file_actions_init(&actions) == 0) {
      withActions = &actions;
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal.data(), O_RDWR, 0);
      flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attr, flags);

    IgnoreInterrupts interrupts;
    // Every descriptor of the door (the callers' lines, the stop pipe) is close-on-exec, so
    // the shell gets the terminal's three and nothing else.
    char* const argv[] = {const_cast<char*>(path), nullptr};
    pid_t child = -1;
    SetOwnTimerSlack(false);
    int failed = posix_spawnp(&child, path, withActions, &attr, argv, environ);
    SetOwnTimerSlack(true);
    posix_spawnattr_destroy(&attr);
    if (withActions) posix_spawn_file_actions_destroy(withActions);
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
