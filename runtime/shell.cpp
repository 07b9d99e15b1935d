// The drop to a command shell. The door does nothing while the shell runs: the caller's
// time goes on counting, and what the caller sends waits to be read afterwards.
#include "runtime/shell.h"

#include <array>

#include "platform/terminal/console.h"
#include "platform/base/host.h"
#include "platform/dos/program.h"
#include "runtime/output.h"
#include "runtime/stops.h"
#include "runtime/status.h"

namespace {

std::array<uint8_t, kVideoBytes> ShellScreen;
HostPathBuffer ShellDirectory;  // a full path may be longer than a DOS one
HostPathBuffer ShellProgram;

constexpr const char* kFallbackShell = "/bin/sh";

// The program to run: the sysop's COMSPEC when set, else the login shell, else /bin/sh.
const char* FindShell() {
  if (GetEnvironment("COMSPEC", ShellProgram) || GetEnvironment("SHELL", ShellProgram)) return ShellProgram.data();
  return kFallbackShell;
}

}  // namespace

void DosShell() {
  if (Terminal().Headless()) return;  // no sysop's terminal to hand over

  const int16_t column = static_cast<int16_t>(WhereX());
  const int16_t row = static_cast<int16_t>(WhereY());
  const int16_t fg = DoorForeground();
  const int16_t bg = DoorBackground();
  ScreenSave(1, 1, kScreenColumns, kScreenRows, ShellScreen.data());

  DoorSetColor(14, 0);
  DoorWriteLn();
  DoorWriteLn("Your sysop has dropped to DOS.....");

  if (int error = GetCurrentDirectory(ShellDirectory); error != 0)
    StopWithDosError("Unable to read the current directory", error);

  TextAttr = 0x07;
  ClrScr();
  ConWriteLn("Type EXIT to return to the door.....");

  RunProgram(FindShell());

  if (int error = SetCurrentDirectory(ShellDirectory.data()); error != 0) {
    ShortString what("Unable to return to directory ");
    what.Append(ShellDirectory.data());
    StopWithDosError(what, error);
  }

  ScreenRestore(1, 1, kScreenColumns, kScreenRows, ShellScreen.data());
  GotoXY(column, row);
  RepaintScreen(ShellScreen.data(), column, row, fg, bg);
}
