// How the door stops when it cannot go on, and the test of a file it needs. Every part that
// reads a file (the drop files, the door's own files, the shell's return to the folder) uses
// them, so they stand below all of those.
#pragma once

#include <initializer_list>
#include <string_view>

// UpperCase is in platform/base/shortstring.h, shared with the setup program.
// The file can be opened for reading and writing (a read-only file counts as absent).
bool FileExists(std::string_view name);

// A start-up failure: two bells, the message and a line end on the local screen
// (nothing to the caller), then the program ends with exit code 0.
[[noreturn]] void StopWithMessage(std::string_view message);
// The same for a message in parts (a path, a name given on the command line): the parts
// are shown one after another, so a long part does not cut off the ones behind it.
[[noreturn]] void StopWithMessage(std::initializer_list<std::string_view> parts);

// A file or folder operation whose failure the program cannot go on from: two bells and
// "■ ERROR: what (DOS error n)" on the local screen (and on stderr when headless), then
// the program ends through its exit procedure with the DOS error number (never 0).
[[noreturn]] void StopWithDosError(std::string_view what, int dosError);
