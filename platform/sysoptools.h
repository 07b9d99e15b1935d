// What the sysop's tools (the door folder's check, the wall shown in a shell) need of the
// system beside the door's own parts: a part of the door tried in a process of its own, a
// device looked at without opening it, and text written in the terminal's character set.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/base/shortstring.h"

// What a part tried apart gave back.
struct Trial {
  bool ran = false;      // the process could be made and ended by itself
  int exitCode = -1;     // the code it ended with: 0 when the part returned
  ShortString said;      // its first line on stderr (the message of a stop), in code page 437
  size_t passedBack = 0;  // bytes that arrived in back
};

// Runs part in a process of its own and waits for it. The door's readers end the program on
// a failure, with their message on stderr when headless: tried apart, they are carried out
// as the door would, and the tool goes on. The part reads nothing from stdin and writes
// nothing to stdout; what it hands to PassBack (at most backSize bytes) arrives in back. A
// part that takes longer than a few seconds is ended (ran false).
Trial RunApart(void (*part)(), void* back, size_t backSize);
// In a part run apart: bytes for the parent's back. Nowhere else.
void PassBack(const void* bytes, size_t size);

// A device path as the door would find it, looked at only.
enum class DeviceState { Usable, Missing, NotADevice, NoAccess };
DeviceState InspectDevice(std::string_view path);

// Standard output is a terminal.
bool StdoutIsTerminal();
// The sysop's locale speaks UTF-8 (read from the environment once).
bool LocaleIsUtf8();
// Code-page-437 text to standard output in the locale's character set: glyphs as UTF-8, or
// as their nearest ASCII characters for a locale that is not UTF-8. Control codes (ESC of a
// colour, CR, LF) pass as they are.
void WriteCp437(std::string_view text);
