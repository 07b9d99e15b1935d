// The sysop's chat with the caller (F10): a split screen for a caller whose terminal takes
// ANSI, line by line otherwise; and the test of the caller's terminal that decides it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/shortstring.h"

// Set for the whole chat: F10 does nothing during one.
extern bool ChatActive;
void ResetChat();  // no chat under way

// Runs the chat until the sysop presses ESC, then puts the door's screen back.
void ChatMode();
// Asks the caller's terminal for its cursor position; true when it answers (or the call is
// local).
bool DetectAnsi();
// The next byte from the caller (0-255), or -1 when none came within seconds (counted in
// BIOS ticks, 18 to the second). Ends the door when the carrier drops.
int16_t WaitChar(int16_t seconds);

// The split chat's word carrying at the end of a row: line is columns 1-79 of the row, c the
// character that does not fit. Erases the carried word from the row and returns the text
// that begins the next row.
ShortString CarryWord(std::string_view line, uint8_t c);
// Scrolls a half of the split chat: colour 15 the sysop's half, 11 the caller's.
void ScrollChatArea(int16_t colour);
// Writes one character of the line chat, carrying the last word to the next line when the
// cursor stands in column 80.
void LineChatWrite(uint8_t c);
