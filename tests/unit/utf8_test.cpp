// UTF-8 callers: code page 437 out with the local screen's glyphs, and the streaming decoder
// in, whole and split at every byte boundary, broken sequences giving one "?" each.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/cp437.h"
#include "platform/lines/utf8.h"

namespace {

std::string Decode(Utf8Decoder& d, const std::string& in) {
  std::string out;
  for (char c : in) {
    uint8_t got[Utf8Decoder::kMaxOut];
    int n = d.Take(static_cast<uint8_t>(c), got);
    out.append(reinterpret_cast<char*>(got), static_cast<size_t>(n));
  }
  return out;
}

struct Utf8Case {
  const char* what;
  std::string input;
  std::string cp437;
};

const Utf8Case kCases[] = {
    {"ASCII", "Hello!", "Hello!"},
    {"controls pass", "\r\x08\x7f\x1b[A", "\r\x08\x7f\x1b[A"},
    {"two-byte letters", "\xc3\xa9t\xc3\xa9", "\x82t\x82"},
    {"box drawing", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", "\xc9\xcd\xbb"},
    {"the square bullet", "\xe2\x96\xa0", "\xfe"},
    {"no-break space", "\xc2\xa0", "\xff"},
    {"a character without a cp437 form", "a\xe2\x82\xacz", "a?z"},
    {"four-byte character", "\xf0\x9f\x98\x80!", "?!"},
    {"glyphs of control codes are not controls", "\xe2\x99\xaa\xe2\x86\x90\xe2\x97\x98\xe2\x8c\x82", "????"},
    {"a stray continuation byte", "a\x80z", "a?z"},
    {"stray continuation bytes, one each", "\x80\xbf", "??"},
    {"a lead byte cut short by ASCII", "\xe2\x95z", "?z"},
    {"a lead byte cut short by a lead byte", "\xc3\xc3\xa9", "?\x82"},
    {"a lead byte cut short by CR", "\xc3\r", "?\r"},
    {"overlong two-byte", "\xc0\xaf", "??"},
    {"overlong three-byte", "\xe0\x80\xaf", "???"},
    {"surrogate", "\xed\xa0\x80", "???"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
    {"bytes UTF-8 never uses", "\xfe\xff", "??"},
    {"a valid sequence right after a broken one", "\xf0\x9f\xc3\xa9", "?\x82"},
};

TEST(Utf8Decoder, GivesCodePage437WholeOrSplit) {
  for (const Utf8Case& c : kCases) {
    for (size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
      Utf8Decoder d;
      std::string out = Decode(d, c.input.substr(0, split));
      out += Decode(d, c.input.substr(split));
      EXPECT_EQ(out, c.cp437);
    }
  }
}

TEST(Utf8Decoder, EveryGlyphGoesOutAndComesBackAsItsByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char coded[kMaxUtf8PerCp437];
    int n = Cp437ToUtf8(static_cast<uint8_t>(b), coded);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, kMaxUtf8PerCp437);
    if (b < 0x20 || b == 0x7F) {
      // The caller's terminal's own controls: sent as they are.
      EXPECT_EQ(n, 1);
      EXPECT_EQ(static_cast<uint8_t>(coded[0]), b);
      continue;
    }
    // The same glyph the local screen draws for the byte.
    char local[4];
    int m = EncodeUtf8(kCp437ToUnicode[b], local);
    EXPECT_EQ(std::string(coded, static_cast<size_t>(n)), std::string(local, static_cast<size_t>(m)));
    for (int k = 0; k < n; ++k) EXPECT_NE(static_cast<uint8_t>(coded[k]), 0xFF);  // never a telnet IAC
    Utf8Decoder d;
    EXPECT_EQ(Decode(d, std::string(coded, static_cast<size_t>(n))), std::string(1, static_cast<char>(b)));
  }
}

TEST(Utf8Decoder, RandomBytesNeverGiveMoreThanTwoPerByteAndRecover) {
  std::mt19937 random(8);
  Utf8Decoder d;
  for (int k = 0; k < 100000; ++k) {
    uint8_t got[Utf8Decoder::kMaxOut];
    int n = d.Take(static_cast<uint8_t>(random()), got);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, Utf8Decoder::kMaxOut);
  }
  // Whatever state the junk left, a line end and text come through after at most one "?".
  std::string after = Decode(d, "ok\r");
  EXPECT_TRUE(after == "ok\r" || after == "?ok\r") << after;
}

}  // namespace
