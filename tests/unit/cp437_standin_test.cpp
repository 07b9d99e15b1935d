// The stand-ins of the PC's glyphs for a terminal without Unicode: every glyph has a plain
// ASCII one, and the lines and corners have their letter of the line-drawing set.
#include <gtest/gtest.h>

#include <string_view>

#include "platform/base/cp437.h"

namespace {

TEST(Cp437StandIn, EveryGlyphHasAPrintableAsciiCharacter) {
  for (int c = 0; c < 256; ++c) {
    const char standIn = kCp437Ascii[c];
    EXPECT_GE(standIn, 0x20) << c;
    EXPECT_LT(standIn, 0x7F) << c;
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(standIn, static_cast<char>(c)) << "ASCII stands for itself";
    }
  }
}

// A row of the table shifted by one would put a corner where a line belongs: the box range
// is all lines and corners, and glyphs of each kind are checked by name.
TEST(Cp437StandIn, LinesAndCornersTakeTheirLetterOfTheLineDrawingSet) {
  constexpr std::string_view kBoxLetters = "jklmnqtuvwx";
  for (int c = 0xB3; c <= 0xDA; ++c) {
    const char letter = kCp437LineDrawing[c];
    EXPECT_NE(kBoxLetters.find(letter), std::string_view::npos) << std::hex << c;
  }
  struct Known {
    unsigned char code;
    char letter, ascii;
  } known[] = {
      {0xC4, 'q', '-'}, {0xCD, 'q', '='}, {0xB3, 'x', '|'}, {0xBA, 'x', '|'}, {0xDA, 'l', '+'}, {0xD5, 'l', '+'},
      {0xC9, 'l', '+'}, {0xBF, 'k', '+'}, {0xB8, 'k', '+'}, {0xC0, 'm', '+'}, {0xD4, 'm', '+'}, {0xD9, 'j', '+'},
      {0xBE, 'j', '+'}, {0xC5, 'n', '+'}, {0xB1, 'a', '#'}, {0xDB, '0', '#'}, {0xF8, 'f', 'o'}, {0xF1, 'g', '+'},
      {0xFE, ' ', '*'}, {0x82, ' ', 'e'}, {0x9A, ' ', 'U'}, {0xE1, ' ', 'B'}, {0x00, ' ', ' '}, {0x01, ' ', 'o'},
  };
  for (const Known& k : known) {
    EXPECT_EQ(kCp437LineDrawing[k.code], k.letter) << std::hex << int(k.code);
    EXPECT_EQ(kCp437Ascii[k.code], k.ascii) << std::hex << int(k.code);
  }
}

}  // namespace
