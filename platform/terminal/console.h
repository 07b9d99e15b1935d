// platform/terminal: the sysop's side of the PC: video memory and the console (here), the
// keyboard queue and its key map, and the host terminal that draws the screen with ncursesw
// and decodes the keys. It stands on the machine and the system rooms.
//
// The PC text screen and console: 80 x 25 cells of video memory (character, attribute),
// a window of rows and columns that confines the cursor, writing and clearing and
// scrolls at its bottom edge, the cursor, TextAttr and the console's operations.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/base/host.h"
#include "platform/base/shortstring.h"

extern VideoMemory Video;  // cell (c, r), 1-based: offset (r - 1) * 160 + (c - 1) * 2
extern uint8_t TextAttr;   // bits 0-2 fg, 3 bright, 4-6 bg, 7 blink

// PC colour n (0-7) is ANSI colour kPcToAnsiColour[n]. The order is its own inverse, so
// ANSI colour k is likewise PC colour kPcToAnsiColour[k].
constexpr std::array<uint8_t, 8> kPcToAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};
extern bool CheckSnow;     // the snow-check switch; nothing waits for retrace on this machine
// When set, Ctrl-C or Ctrl-Break read at the keyboard end the program as SIGINT does
// (HaltOnBreak). Off at start-up: the door takes the sysop's keys as keys.
extern bool CheckBreak;
extern int LastMode;       // the video mode: 3 (80 x 25 colour)

// The window, 1-based columns and rows on the whole screen. An invalid window is ignored;
// a valid one puts the cursor at its top left.
void Window(int x1, int y1, int x2, int y2);
int WindowLeft();
int WindowTop();
int WindowRight();
int WindowBottom();

// Cursor within the window, 1-based.
int WhereX();
int WhereY();
// Moves the cursor; a column or row of 0 or beyond the window leaves it where it is.
void GotoXY(int x, int y);

void ClrScr();  // the window becomes blanks in TextAttr; cursor to its top left
void ClrEol();  // blanks from the cursor to the window's right edge; cursor stays

// Writes one byte: BEL sounds, BS moves left (not past the window's edge) without erasing,
// LF moves down (scrolling at the bottom), CR returns to column 1, anything else is drawn
// in TextAttr and the cursor moves on, to the next row after the right edge.
void ConWriteChar(uint8_t c);
void ConWrite(std::string_view s);
void ConWriteLn(std::string_view s = {});  // s, then CR LF

// A message for the sysop written through the console's ordinary output; when the screen is
// headless it also goes to stderr (as UTF-8), so that it is not lost.
void ConReportError(std::string_view message);
// Standard error leads to the caller's line (a board that runs the program on standard I/O
// with stderr on the same line): the messages that go there are written in the line's
// character set, code-page-437 bytes unless utf8, and end with CR LF.
void SetStderrIsCallerLine(bool callerLine, bool utf8);
// The same for the programs' own longer messages: they start on a row of their own, and a
// row ends at a blank rather than split a word at the window's right edge (only a word
// longer than a whole row is split).
void ConReportErrorInWords(std::string_view message);

// The cursor shape as the BIOS keeps it: start line in the high byte, end line in the low
// byte; bit 5 of the start line (kCursorOff) switches the cursor off.
constexpr uint16_t kCursorOff = 0x2000;
uint16_t BiosGetCursorShape();
void BiosSetCursorShape(uint16_t shape);

// Draws video memory on the host terminal now, if anything changed since the last time.
// Waits and exits call it, so output is shown in batches and never lags behind a wait.
void FlushScreen();
// Video memory was written directly (a saved screen put back): the next flush draws it.
void MarkScreenChanged();

// Puts the console in its start-up state.
void ResetConsole();
