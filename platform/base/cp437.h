// Code page 437, the PC's character set, and its Unicode forms (the control-code glyphs
// ☺☻♥… included), for drawing on a Unicode terminal and for UTF-8 callers.
#pragma once

#include <cstdint>
#include <string_view>

extern const char32_t kCp437ToUnicode[256];

// For a terminal that cannot show Unicode: the nearest plain ASCII character of each glyph
// (an ASCII character stands for itself; an accented letter for its letter, a line or
// corner for - | + =, a shade or block for #).
extern const char kCp437Ascii[257];
// The letter of each glyph in a VT100's line-drawing set (the terminal's alternate character
// set: "q" the horizontal line, "l" the top left corner, "a" the shade, ...), a double line
// as the single one; a blank for a glyph the set does not have.
extern const char kCp437LineDrawing[257];

// ■ (0xFE), the small filled square that begins every start-up message and marks each
// wall entry.
constexpr std::string_view kBox = "\xFE";

// Writes c as UTF-8 into out (room for 4 bytes); returns the byte count.
int EncodeUtf8(char32_t c, char* out);
// The code-page-437 byte for a Unicode character, or -1 when it has none.
int Cp437FromUnicode(char32_t c);
