// Another program run on the sysop's terminal (the drop to a command shell), the current
// directory that it may change, and the environment that names it.
#pragma once

#include "platform/dos/dos.h"

// Runs a program interactively and waits for its end.
class ProgramHost {
 public:
  virtual ~ProgramHost() = default;
  // Runs path with no arguments on the sysop's terminal and returns when it has ended.
  // Whether it could be started, and how it ended, is not reported.
  virtual void Run(const char* path) = 0;
};

// The real host unless a test installs a fake (nullptr puts the real one back).
void SetProgramHost(ProgramHost* host);
ProgramHost& Programs();

// Runs path as the sysop's shell: the screen is brought up to date and the lines' output
// sent, the terminal is handed back in its normal mode, and taken over again (and drawn
// afresh) once the program has ended. The program inherits none of the callers' lines.
void RunProgram(const char* path);

// The value of the environment variable name; false when it is unset, empty or too long.
bool GetEnvironment(const char* name, HostPathBuffer& value);

// The current directory as a full path; 0 or a DOS error number.
int GetCurrentDirectory(HostPathBuffer& path);
// Makes path (a full host path, as GetCurrentDirectory gave it) the current directory;
// 0 or a DOS error number (3, path not found, for a directory that is gone).
int SetCurrentDirectory(const char* path);
