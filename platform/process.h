// The process: command-line arguments, the exit procedure, ending with an exit code,
// and the signals that end the program like a lost carrier.
#pragma once

#include <cstdint>

#include "platform/shortstring.h"

void SetArguments(int argc, const char* const* argv);
int ParamCount();           // arguments after the program name
ShortString ParamStr(int i);  // argument i (1-based), cut at 255; empty past the last

// The exit procedure runs once, at every end of the program.
using ExitProcedure = void (*)();
void SetExitProc(ExitProcedure proc);

// Ends the program: runs the exit procedure, shows the last screen, gives the terminal
// back and exits with code.
[[noreturn]] void Halt(int code);

// SIGHUP and SIGTERM set this; the next wait or key test ends the program with Halt(0).
void InstallSignalHandlers();
bool StopRequested();
// Readable from the moment a stop signal arrives until StopRequested has looked; waits watch
// it. -1 before InstallSignalHandlers.
int StopSignalFd();
// Ends the program like SIGHUP, at the next wait or key test (the terminal has gone away).
void RequestStop();
void ClearStopRequest();  // tests
// Ends the program as a stop signal asks, through the exit procedure with exit code 0, when
// one has arrived; for the file layer's reads and opens, which are no waits for input.
void HaltIfStopped();

// No stop asked for, no exit procedure, no arguments.
void ResetProcess();
