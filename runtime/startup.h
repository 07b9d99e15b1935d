// Start-up and shut-down of the door program, and two small shared operations.
#pragma once

#include <string_view>

#include "platform/shortstring.h"

extern bool LocalLogon;

void DoorStartup();
void ReadConfiguration();
void DoorShutdown();
ShortString UpperCase(std::string_view s);
// The file can be opened for reading and writing (a read-only file counts as absent).
bool FileExists(std::string_view name);

// A start-up failure: two bells, the message and a line end on the local screen
// (nothing to the caller), then the program ends with exit code 0.
[[noreturn]] void StopWithMessage(std::string_view message);
