// `muraldoor --attach [SOCKET|NODE]`: the sysop's terminal as the local screen and keyboard
// of a door that runs without one. It shows the door's 25 rows as they change and sends its
// keys to the door as the PC's key codes, until the detach key (Ctrl-]), the terminal's end
// or the door's.
#pragma once

// The detach key as the terminal host decodes it, and as the sysop is told it.
constexpr unsigned char kDetachKey = 0x1D;
constexpr const char* kDetachKeyName = "Ctrl-]";

// The arguments after --attach: a socket's path, a node number (its socket in the current
// folder), or none: MURAL_CONSOLE when it names a socket, else the live consoles of the current
// folder, listed, and attached to when there is just one. Returns the exit code: 0 after a
// console session or a listing, 1 when there was nothing to attach to, 2 for more arguments.
int AttachConsole(int argc, const char* const* argv);
