// The sysop's keys at the local keyboard, wherever the door waits for a key: F6 takes five
// minutes from the caller, F7 gives five, F9 ends the door, F10 starts the chat, Home shows
// or hides the key help on the status area, Alt-D drops to a shell.
#pragma once

#include <cstdint>

// Carries out the function key with this scan code; other keys do nothing.
void SysopKey(uint8_t scanCode);

// The sysop keys become the input's function-key action (also as the program starts).
void ResetSysopKeys();
