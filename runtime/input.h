// Key and line input with the carrier, time and inactivity limits, and the sysop's keys.
#pragma once

#include <cstdint>

#include "platform/base/shortstring.h"

// How the caller's bytes come out of DoorReadKey. As keys (the usual): a terminal's key
// sequence is one key (runtime/keysequence.h; DEL for the Delete key, ESC for any other),
// and each form of Enter (CR, LF, CR LF, CR NUL, LF CR) is one CR or LF. As typed, while the
// split chat shows the caller's bytes: each byte as it came.
enum class CallerInput : uint8_t { kKeys, kAsTyped };
void SetCallerInput(CallerInput form);
void ResetInput();  // keys, and no Enter under way

uint8_t DoorReadKey();
void DoorReadLine(ShortString& line);
// A key from the local keyboard: an ordinary key's code, or 0 once a function key has been
// carried out.
uint8_t ReadLocalKey();

// What a function key of the local keyboard does (the sysop's keys, runtime/sysopkeys.h).
// Two of them start parts that wait for keys themselves (the chat, the shell), so the
// keys' actions stand above the input and are handed in as the runtime is set up; without
// an action a function key does nothing.
using FunctionKeyAction = void (*)(uint8_t scanCode);
void SetFunctionKeyAction(FunctionKeyAction action);
