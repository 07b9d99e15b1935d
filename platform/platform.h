// Start of either program: arguments, signals, and the host terminal when stdin and stdout
// are terminals (otherwise headless).
#pragma once

// callerOnStdio: the caller's line is on stdin/stdout, so the local screen stays headless
// and no local key can ever arrive.
void PlatformStart(int argc, const char* const* argv, bool callerOnStdio);

// Every part of the stand-in in its start-up state: a fresh machine, console, keyboard and
// process state, no port lines named, no file faults.
void ResetPlatform();
