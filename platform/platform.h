// Start of either program: arguments, signals, and the host terminal when stdin and stdout
// are terminals (otherwise headless).
#pragma once

#include <initializer_list>
#include <string_view>

// callerOnStdio: the caller's line is on stdin/stdout, so the local screen stays headless
// and no local key can ever arrive.
void PlatformStart(int argc, const char* const* argv, bool callerOnStdio);

// Every part of the stand-in in its start-up state: a fresh machine, console, keyboard and
// process state, no port lines named, no file faults.
void ResetPlatform();

// "--help" (or "-h") or "--version" as the only argument: prints usage or version on standard
// output, touching neither the terminal nor any file, and gives the exit code (0 when all of
// it was written). A first argument that starts with "-" and is none of these nor one of
// ownOptions (which the program carries out itself) is an unknown option: it is named and the
// usage follows on standard error, exit code 2. False for any other command line.
bool AnswerInfoOption(int argc, const char* const* argv, const char* usage, const char* version, int& exitCode,
                      std::initializer_list<std::string_view> ownOptions = {});

// Standard input and output are a terminal, but one that cannot be drawn on (its cause has
// been said on stderr); the program runs headless all the same.
bool TerminalUnusable();
