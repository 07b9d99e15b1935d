#include "platform/lines/utf8.h"

#include "platform/base/cp437.h"

int Cp437ToUtf8(uint8_t b, char* out) {
  if (b < 0x20 || b == 0x7F) {
    out[0] = static_cast<char>(b);
    return 1;
  }
  return EncodeUtf8(kCp437ToUnicode[b], out);
}

namespace {

constexpr uint8_t kUnknown = '?';

// A whole character from a multi-byte sequence. Only the forms of bytes 128-255 count: the
// glyphs that code page 437 shows for control codes (a note for CR, an arrow for ESC) would
// reach the door as those controls, not as the character the caller typed.
uint8_t FromUnicode(uint32_t code) {
  int b = Cp437FromUnicode(static_cast<char32_t>(code));
  return b >= 0x80 ? static_cast<uint8_t>(b) : kUnknown;
}

}  // namespace

int Utf8Decoder::Take(uint8_t b, uint8_t* out) {
  if (needed_ > 0) {
    if (b >= lower_ && b <= upper_) {
      code_ = (code_ << 6) | (b & 0x3Fu);
      lower_ = 0x80;
      upper_ = 0xBF;
      if (--needed_ > 0) return 0;
      out[0] = FromUnicode(code_);
      return 1;
    }
    // The sequence breaks here: one "?" for it, and b starts afresh.
    Reset();
    out[0] = kUnknown;
    return 1 + Take(b, out + 1);
  }
  if (b < 0x80) {
    out[0] = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    needed_ = 1;
    code_ = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    needed_ = 2;
    code_ = b & 0x0Fu;
    if (b == 0xE0) lower_ = 0xA0;  // shorter forms are overlong
    if (b == 0xED) upper_ = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    needed_ = 3;
    code_ = b & 0x07u;
    if (b == 0xF0) lower_ = 0x90;
    if (b == 0xF4) upper_ = 0x8F;  // past U+10FFFF
  } else {
    out[0] = kUnknown;  // a continuation byte without a lead, or a byte UTF-8 never uses
    return 1;
  }
  return 0;
}
