// UTF-8 callers: code page 437 goes out as UTF-8 with the local screen's glyph table, and
// UTF-8 comes in as code page 437, one character at a time as the bytes arrive.
#pragma once

#include <cstdint>

// Longest UTF-8 form of one code-page-437 byte (every glyph lies in the first plane).
constexpr int kMaxUtf8PerCp437 = 3;

// The UTF-8 bytes for the code-page-437 byte b, into out; returns their count. Control codes
// (below 32, and 127) stay as they are: they are the caller's terminal's controls (ESC
// sequences, CR LF, BS), not text.
int Cp437ToUtf8(uint8_t b, char* out);

// A streaming decoder. A character without a code-page-437 form, and every broken sequence
// (a stray continuation byte, a lead byte cut short, an overlong form, a surrogate, a code
// point past U+10FFFF), gives one "?", as the longest valid start of it counts as one.
class Utf8Decoder {
 public:
  // Most bytes one input byte can give: the "?" of a sequence it breaks, and itself.
  static constexpr int kMaxOut = 2;

  void Reset() { *this = Utf8Decoder(); }
  // Takes one byte; writes the code-page-437 bytes it completes into out and returns how many.
  int Take(uint8_t b, uint8_t* out);

 private:
  uint32_t code_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  uint8_t lower_ = 0x80, upper_ = 0xBF;  // range of the next continuation byte
};
