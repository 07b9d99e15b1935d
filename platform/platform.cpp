#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/base/host.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/keyboard.h"
#include "platform/lines/lines.h"
#include "platform/machine/machine.h"
#include "platform/system/process.h"

void ResetPlatform() {
  ResetMachine();
  ResetConsole();
  ResetProcess();
  ResetKeyboard();
  ClearPortLines();
  SetFileFaultHook(nullptr);
}


namespace {
bool terminalUnusable = false;

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A board that runs the door on standard I/O often leaves stderr on the caller's line too;
// what goes there must then be in the line's character set.
void NoteStderrOnCallerLine() {
  if (!SameFile(2, 1) && !SameFile(2, 0)) return;
  bool utf8 = false;
  for (int port = kFirstComPort; port <= kLastComPort; ++port) {
    LineSetting setting;
    if (PortLineIsStdio(port) && ParseLineSetting(PortLineFromEnvironment(port).View(), setting).Empty())
      utf8 = setting.utf8;
  }
  SetStderrIsCallerLine(true, utf8);
}

}  // namespace

namespace {
constexpr int kUnknownOptionExit = 2;  // as the usual tools report a command line they cannot take
}  // namespace

bool AnswerInfoOption(int argc, const char* const* argv, const char* usage, const char* version, int& exitCode,
                      std::initializer_list<std::string_view> ownOptions) {
  if (argc < 2) return false;
  const std::string_view first = argv[1];
  const bool help = first == "--help" || first == "-h";
  const char* text = help ? usage : first == "--version" ? version : nullptr;
  // Only alone: with more arguments the first is taken as the program takes any other.
  if (text != nullptr && argc == 2) {
    exitCode = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    return true;
  }
  if (text != nullptr || !first.starts_with('-')) return false;
  for (std::string_view own : ownOptions)
    if (first == own) return false;
  std::fprintf(stderr, "%s: unknown option '%s'\n\n%s", program_invocation_short_name, argv[1], usage);
  exitCode = kUnknownOptionExit;
  return true;
}

bool TerminalUnusable() { return terminalUnusable; }

void PlatformStart(int argc, const char* const* argv, bool callerOnStdio) {
  ResetPlatform();
  SetArguments(argc, argv);
  // Before the terminal: ncurses then keeps our handling of the stop signals instead of its own.
  InstallSignalHandlers();
  if (callerOnStdio) NoteStderrOnCallerLine();
  // The local screen is the terminal on stdin/stdout, unless the caller's line is there.
  if (!callerOnStdio && isatty(0) && isatty(1)) {
    if (TerminalHost* host = StartHostTerminal())
      SetTerminalHost(host);
    else
      terminalUnusable = true;
  }
}
