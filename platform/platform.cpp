#include "platform/platform.h"

#include <unistd.h>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/host_terminal.h"
#include "platform/keyboard.h"
#include "platform/lines.h"
#include "platform/machine.h"
#include "platform/process.h"

void ResetPlatform() {
  ResetMachine();
  ResetConsole();
  ResetProcess();
  ResetKeyboard();
  ClearPortLines();
  SetFileFaultHook(nullptr);
}

void PlatformStart(int argc, const char* const* argv, bool callerOnStdio) {
  ResetPlatform();
  SetArguments(argc, argv);
  // Before the terminal: ncurses then keeps our SIGHUP/SIGTERM handling instead of its own.
  InstallSignalHandlers();
  // The local screen is the terminal on stdin/stdout, unless the caller's line is there.
  if (!callerOnStdio && isatty(0) && isatty(1)) {
    if (TerminalHost* host = StartHostTerminal()) SetTerminalHost(host);
  }
}
