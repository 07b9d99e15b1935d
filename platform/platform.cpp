#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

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

bool AnswerInfoOption(int argc, const char* const* argv, const char* usage, const char* version, int& exitCode) {
  if (argc != 2) return false;
  const char* text = std::strcmp(argv[1], "--help") == 0 ? usage : std::strcmp(argv[1], "--version") == 0 ? version : nullptr;
  if (text == nullptr) return false;
  exitCode = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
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
