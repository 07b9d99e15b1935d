// A failure of one of the door's own file operations: the door stops at once with a clear
// message on the local screen (and on stderr when headless), the exit procedure runs, and
// the exit code is the DOS error number (never 0).
#pragma once

#include <string_view>

// what: the operation and file, e.g. "Unable to write file MURAL.LOG"; the message goes on
// with the error's number and meaning: "(DOS error 101, disk write error)".
[[noreturn]] void DoorFileFailure(std::string_view what, int dosError);
