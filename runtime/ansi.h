// The local ANSI screen: a small terminal emulator between the door's text and the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/shortstring.h"

void LocalWrite(std::string_view s);
void LocalAnsiChar(uint8_t c);
// The value of the decimal digits at the start of s (16-bit, wrapping); s is left looking at
// what follows them. Nothing is copied or moved.
uint16_t TakeNumber(std::string_view& s);

void ResetAnsiState();  // no escape sequence under way, the saved cursor at the top left
