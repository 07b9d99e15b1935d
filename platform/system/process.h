// platform/system: the program's time and life: the DOS clock and BIOS ticks (clock.h) and
// the process (arguments, exit, stop signals). It stands on the machine, whose wait it uses.
//
// The process: command-line arguments, the exit procedure, ending with an exit code,
// and the signals that end the program like a lost carrier.
#pragma once

#include <cstdint>

#include "platform/base/shortstring.h"

void SetArguments(int argc, const char* const* argv);
int ParamCount();           // arguments after the program name
ShortString ParamStr(int i);  // argument i (1-based), cut at 255; empty past the last

// The exit procedure runs once, at every end of the program.
using ExitProcedure = void (*)();
void SetExitProc(ExitProcedure proc);

// Ends the program: runs the exit procedure, shows the last screen, gives the terminal
// back and exits with code.
[[noreturn]] void Halt(int code);

// The stop signals (SIGHUP, SIGTERM, SIGINT, SIGQUIT) set this; the next wait or key test
// ends the program through the exit procedure (HaltOnStop).
void InstallSignalHandlers();
bool StopRequested();
// Readable from the moment a stop signal arrives until StopRequested has looked; waits watch
// it. -1 before InstallSignalHandlers.
int StopSignalFd();
// Ends the program like SIGHUP, at the next wait or key test (the terminal has gone away).
void RequestStop();
void ClearStopRequest();  // tests

// The exit code of a stop. The door ends every stop with 0, like a lost carrier. A dialogue
// that is left before it has done its work ends as a shell reports an interrupted program:
// 128 + the number of the signal (130 for SIGINT, and for Ctrl-C at the keyboard).
enum class StopExit { Zero, SignalNumber };
void SetStopExit(StopExit how);
// Ends the program for the stop signal that arrived (SIGHUP when the terminal went away).
[[noreturn]] void HaltOnStop();
// Ctrl-C or Ctrl-Break at the keyboard where breaks are checked: a stop like SIGINT.
[[noreturn]] void HaltOnBreak();
// Ends the program as a stop signal asks (HaltOnStop), when one has arrived; for the file
// layer's reads and opens, which are no waits for input.
void HaltIfStopped();

// No stop asked for, no exit procedure, no arguments.
void ResetProcess();
