// The local ANSI screen: a small terminal emulator between the door's text and the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/shortstring.h"

void LocalWrite(std::string_view s);
void LocalAnsiChar(uint8_t c);
// The value of the decimal digits at the start of s (16-bit, wrapping) and s without them.
uint16_t TakeNumber(ShortString& s);

void ResetAnsiState();  // no escape sequence under way, the saved cursor at the top left
