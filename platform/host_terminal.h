// The local screen and keyboard on the terminal of stdin/stdout, through ncursesw.
#pragma once

#include "platform/host.h"

// Takes over the terminal (raw keys, code-page-437 glyphs, PC colours) and returns its host,
// or nullptr when the terminal cannot be driven (an unknown TERM, for instance); the
// program then stays headless. Called once, at start-up.
TerminalHost* StartHostTerminal();
