// The local screen and keyboard on the terminal of stdin/stdout, through ncursesw.
#pragma once

#include "platform/base/host.h"

// Takes over the terminal (raw keys, code-page-437 glyphs, PC colours) and returns its host.
// A TERM that names no usable terminfo entry (unknown here, unset, or one that cannot place
// the cursor, as "dumb") is replaced by the first fall-back entry that is installed; that,
// and a terminal smaller than the 80 x 25 screen, is said once on stderr when the terminal
// is given back. nullptr, with the cause said on stderr at once, when no entry can drive
// it; the program then stays headless. Called once, at start-up.
TerminalHost* StartHostTerminal();

// The fall-back entries, in the order they are tried.
inline constexpr const char* kFallbackTerminals[] = {"xterm-256color", "xterm", "vt100"};

// The terminfo entry to draw with: term itself when usable says so, else the first usable
// fall-back; nullptr when there is none. term may be null (TERM unset) or empty.
const char* ChooseTerminalType(const char* term, bool (*usable)(const char* type));
