// The local ANSI interpreter: what each byte sequence leaves on the console (colour, cursor,
// cells), whole and split across two writes at every byte boundary, and its sanity on junk.
#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "runtime/ansi.h"
#include "tests/fakes/fakes.h"

namespace {

// A std::string, so that + joins it to a literal. Keeping it apart also stops the hex escape from
// swallowing a following letter or digit that is itself a hex digit.
const std::string E = "\x1b";
constexpr int kDoorRows = 23;

// Prepare fills the window with dots, so in an expected row a dot is a cell left alone and a blank
// is one that was erased or written over.
std::string Dots(int n) { return std::string(static_cast<size_t>(n), '.'); }
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
// NULs show nothing: behind a sequence, they make a write long enough that the interpreter
// takes a cursor position whole, straight from the write.
std::string Nuls() { return std::string(10, '\0'); }

// One input with the state before and after it. Only the start fields steer Prepare; the rest is
// compared afterwards. An empty text matches any row, which suits cases where just the cursor and
// colour matter.
struct AnsiCase {
  const char* what;
  std::string input;
  int startX, startY;
  uint8_t startAttr;
  uint8_t attr;  // TextAttr afterwards
  int x, y;      // cursor afterwards, within the window
  int row;       // this screen row must begin with text
  std::string text;
  int attrColumn = 0;  // when not 0: the attribute of that cell on row
  uint8_t cellAttr = 0;
};

// Colours are PC attributes: 1;33;44 sets bright (8), yellow (6) and a blue background (1 in the
// high half), which makes 0x1E. Numbers are taken modulo 65536, so 65548 is row 12 and 65567 is
// colour 31; a column then keeps its low 8 bits, so 296 is column 40. The table is built from E,
// Dots, Blanks and Nuls when the program starts, so E must stay defined above it.
const AnsiCase kCases[] = {
    {"2J clears and homes", E + "[2J", 5, 5, 0x07, 0x07, 1, 1, 5, Blanks(80)},
    {"2J clears in the colour", E + "[44m" + E + "[2J", 5, 5, 0x07, 0x17, 1, 1, 23, Blanks(80), 80, 0x17},
    {"J alone does nothing", E + "[J", 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"0J does nothing", E + "[0J", 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"colours", E + "[1;33;44mX", 1, 1, 0x07, 0x1E, 2, 1, 1, "X.", 1, 0x1E},
    {"reset", E + "[1;33;44m" + E + "[0m", 1, 1, 0x07, 0x07, 1, 1, 1, Dots(80)},
    {"m without parameters is dropped", E + "[m", 1, 1, 0x1F, 0x1F, 1, 1, 1, Dots(80)},
    {"foreground keeps bright", E + "[31m", 1, 1, 0x0F, 0x0C, 1, 1, 1, "."},
    {"background keeps blink", E + "[40m", 1, 1, 0x9F, 0x8F, 1, 1, 1, "."},
    {"empty parameter resets", E + "[1;;5m", 1, 1, 0x07, 0x87, 1, 1, 1, "."},
    {"trailing semicolon resets", E + "[5;m", 1, 1, 0x1F, 0x07, 1, 1, 1, "."},
    {"every ANSI colour", E + "[30;41m" + E + "[32;43m" + E + "[34;45m" + E + "[36;47m", 1, 1, 0x07, 0x73, 1, 1, 1, "."},
    {"other colour numbers change nothing", E + "[7;38;48;2;39;49m", 1, 1, 0x1E, 0x1E, 1, 1, 1, "."},
    {"position", E + "[12;40H", 5, 5, 0x07, 0x07, 40, 12, 12, Dots(80)},
    {"row only", E + "[12H", 5, 5, 0x07, 0x07, 1, 12, 5, Dots(80)},
    {"F positions too", E + "[12;40F", 5, 5, 0x07, 0x07, 40, 12, 5, Dots(80)},
    {"H alone homes", E + "[H", 5, 5, 0x07, 0x07, 1, 1, 5, Dots(80)},
    {"F alone homes", E + "[F", 5, 5, 0x07, 0x07, 1, 1, 5, Dots(80)},
    {"zero position stays", E + "[0;0H", 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"row and empty column stays", E + "[5;H", 7, 3, 0x07, 0x07, 7, 3, 3, Dots(80)},
    {"further numbers ignored", E + "[5;12;7H", 1, 1, 0x07, 0x07, 12, 5, 1, Dots(80)},
    {"lower-case f is dropped", E + "[12;40f", 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"row below the window stays", E + "[24;1H", 5, 5, 0x07, 0x07, 5, 5, 24, ""},
    {"column past the edge stays", E + "[1;81H", 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"numbers wrap at 65536", E + "[65548H", 5, 5, 0x07, 0x07, 1, 12, 5, Dots(80)},
    {"a wrapped number clears", E + "[65538J", 5, 5, 0x07, 0x07, 1, 1, 5, Blanks(80)},
    {"a wrapped number colours", E + "[65567m", 1, 1, 0x0F, 0x0C, 1, 1, 1, "."},
    {"columns go as their low 8 bits", E + "[12;296H", 5, 5, 0x07, 0x07, 40, 12, 5, Dots(80)},
    {"up past the top stays", E + "[5A", 4, 3, 0x07, 0x07, 4, 3, 3, Dots(80)},
    {"up on row 1 stays", E + "[A", 4, 1, 0x07, 0x07, 4, 1, 1, Dots(80)},
    {"up by n", E + "[2A", 4, 5, 0x07, 0x07, 4, 3, 5, Dots(80)},
    {"up wraps to a low row", E + "[258A", 4, 5, 0x07, 0x07, 4, 3, 5, Dots(80)},
    {"down", E + "[B", 4, 5, 0x07, 0x07, 4, 6, 5, Dots(80)},
    {"down by n", E + "[17B", 4, 5, 0x07, 0x07, 4, 22, 5, Dots(80)},
    {"down out of the window stays", E + "[B", 4, 23, 0x07, 0x07, 4, 23, 23, Dots(80)},
    {"right", E + "[C", 4, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"right by n", E + "[10C", 4, 5, 0x07, 0x07, 14, 5, 5, Dots(80)},
    {"right past the edge stays", E + "[10C", 75, 5, 0x07, 0x07, 75, 5, 5, Dots(80)},
    {"left", E + "[D", 4, 5, 0x07, 0x07, 3, 5, 5, Dots(80)},
    {"left by n", E + "[3D", 4, 5, 0x07, 0x07, 1, 5, 5, Dots(80)},
    {"left past the edge stays", E + "[4D", 4, 5, 0x07, 0x07, 4, 5, 5, Dots(80)},
    {"only the first number moves", E + "[2;9C", 4, 5, 0x07, 0x07, 6, 5, 5, Dots(80)},
    {"save and restore", E + "[s" + "abc" + E + "[u", 7, 4, 0x07, 0x07, 7, 4, 4, Dots(6) + "abc."},
    {"restore without save homes", E + "[u", 7, 4, 0x07, 0x07, 1, 1, 4, Dots(80)},
    {"s and u with parameters are dropped", E + "[s" + E + "[3;4H" + E + "[1s" + E + "[1u", 7, 4, 0x07, 0x07, 4, 3, 4, Dots(80)},
    {"s with a parameter saves nothing", E + "[s" + E + "[3;4H" + E + "[1s" + E + "[u", 7, 4, 0x07, 0x07, 7, 4, 4, Dots(80)},
    {"erase to end of line", E + "[K", 5, 2, 0x1F, 0x1F, 5, 2, 2, Dots(4) + Blanks(76), 80, 0x1F},
    {"K with a parameter is dropped", E + "[2K", 5, 2, 0x07, 0x07, 5, 2, 2, Dots(80)},
    {"ESC and another byte show both", E + "X", 3, 2, 0x07, 0x07, 5, 2, 2, "..\x1bX."},
    {"ESC ESC opens a new sequence", E + E + "[K", 3, 2, 0x07, 0x07, 4, 2, 2, "..\x1b" + Blanks(77)},
    {"ESC then BS moves back without erasing", E + "\x08", 3, 2, 0x07, 0x07, 3, 2, 2, "..\x1b."},
    {"ESC then BS stops at the left edge", E + "\x08", 80, 2, 0x07, 0x07, 1, 3, 2, Dots(79) + "\x1b"},
    {"ESC then NUL, HT, FF and DEL show as glyphs",
     E + std::string(1, '\0') + E + "\x09" + E + "\x0c" + E + "\x7f", 1, 2, 0x07, 0x07, 9, 2, 2,
     std::string("\x1b\0\x1b\x09\x1b\x0c\x1b\x7f.", 9)},
    {"bracket then a semicolon drops both", E + "[;5H", 1, 2, 0x07, 0x07, 3, 2, 2, "5H."},
    {"bracket then an unknown byte", E + "[x!", 1, 2, 0x07, 0x07, 2, 2, 2, "!."},
    {"unknown final byte", E + "[3x!", 1, 2, 0x07, 0x07, 2, 2, 2, "!."},
    {"cursor report request shows nothing", E + "[6n", 1, 2, 0x07, 0x07, 1, 2, 2, Dots(80)},
    {"ESC as a final byte ends the sequence", E + "[3" + E + "!", 1, 2, 0x07, 0x07, 2, 2, 2, "!."},
    {"a full buffer still takes its last digit", E + "[" + std::string(252, '0') + "2J", 5, 5, 0x07, 0x07, 1, 1, 5, Blanks(80)},
    {"digits past a full buffer are dropped", E + "[" + std::string(253, '0') + "2J", 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"position in a long write", E + "[12;40H" + Nuls(), 5, 5, 0x07, 0x07, 40, 12, 12, Dots(80)},
    {"one-digit position in a long write", E + "[3;7H" + Nuls(), 5, 5, 0x07, 0x07, 7, 3, 3, Dots(80)},
    {"three-digit numbers in a long write", E + "[012;296F" + Nuls(), 5, 5, 0x07, 0x07, 40, 12, 5, Dots(80)},
    {"four-digit numbers in a long write", E + "[0012;0040H" + Nuls(), 5, 5, 0x07, 0x07, 40, 12, 5, Dots(80)},
    {"row and empty column in a long write", E + "[5;H" + Nuls(), 7, 3, 0x07, 0x07, 7, 3, 3, Dots(80)},
    {"empty row in a long write", E + "[;7H" + Nuls(), 1, 2, 0x07, 0x07, 3, 2, 2, "7H."},
    {"zero position in a long write", E + "[0;0H" + Nuls(), 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"lower-case f in a long write", E + "[12;40f" + Nuls(), 5, 5, 0x07, 0x07, 5, 5, 5, Dots(80)},
    {"positions in a row", E + "[2;2H" + E + "[3;3H" + E + "[4;4HX" + Nuls(), 5, 5, 0x07, 0x07, 5, 4, 4, "...X."},
    {"NUL does nothing", std::string("a\0b", 3), 1, 1, 0x07, 0x07, 3, 1, 1, "ab."},
    {"BS in column 1 does nothing", "\x08", 1, 3, 0x07, 0x07, 1, 3, 3, Dots(80)},
    {"BS blanks the cell to the left", "\x08", 10, 3, 0x1E, 0x1E, 9, 3, 3, Dots(8) + " .", 9, 0x1E},
    {"DEL rubs out like BS", "ab\x7f", 1, 3, 0x07, 0x07, 2, 3, 3, "a ."},
    {"HT from column 1", "\x09", 1, 3, 0x07, 0x07, 9, 3, 3, Blanks(8) + "."},
    {"HT from column 5", "\x09", 5, 3, 0x07, 0x07, 9, 3, 3, Dots(4) + Blanks(4) + "."},
    {"HT from column 8", "\x09", 8, 3, 0x07, 0x07, 9, 3, 3, Dots(7) + " ."},
    {"HT from column 9", "\x09", 9, 3, 0x07, 0x07, 17, 3, 3, Dots(8) + Blanks(8) + "."},
    {"HT from column 73 goes to the next row", "\x09", 73, 3, 0x07, 0x07, 1, 4, 3, Dots(72) + Blanks(8)},
    {"FF clears the window", "x\x0c", 5, 5, 0x07, 0x07, 1, 1, 5, Blanks(80)},
    {"CR LF and BEL as the console defines", "ab\r\nc\x07", 3, 2, 0x07, 0x07, 2, 3, 3, "c."},
    {"LF alone keeps the column", "ab\ncd", 1, 2, 0x07, 0x07, 5, 3, 3, "..cd."},
    {"high bytes show as glyphs", "\xfe\xb0\xdb", 1, 1, 0x07, 0x07, 4, 1, 1, "\xfe\xb0\xdb."},
};

// Adds a known starting screen to the platform fixture. The tests run many inputs inside one test
// body, where SetUp runs once, so they call Prepare themselves before each independent input.
class AnsiTest : public PlatformTest {
 protected:
  // Rows 1-23 full of dots, rows 24-25 of '#', window rows 1-23 as the door keeps it.
  void Prepare(const AnsiCase& c) {
    // Both resets are needed between cases: a sequence left open or a cursor saved by one case
    // would otherwise reach the next. The case that restores without a save expects to land at 1,1
    // and depends on this.
    ResetConsole();
    ResetAnsiState();
    for (int r = 1; r <= kScreenRows; ++r)
      for (int col = 1; col <= kScreenColumns; ++col) {
        // The cells are set directly in video memory, so the interpreter under test has no part in
        // its own starting screen. Row 24, column 1 is at 23 * 160 = 3680, the first of the '#'
        // cells.
        size_t at = static_cast<size_t>((r - 1) * 160 + (col - 1) * 2);
        Video[at] = r <= kDoorRows ? '.' : '#';
        Video[at + 1] = 0x07;
      }
    // The window is set before the cursor, since the start position counts within the window. It
    // ends at row 23, which leaves rows 24 and 25 out of reach of clearing, scrolling and cursor
    // moves.
    Window(1, 1, 80, kDoorRows);
    GotoXY(c.startX, c.startY);
    TextAttr = c.startAttr;
  }

  // Any write that escapes the window downwards replaces a '#' here. The check covers the
  // characters of the two rows, not their attributes.
  void ExpectStatusRowsUntouched() {
    EXPECT_EQ(ScreenRow(24), std::string(80, '#'));
    EXPECT_EQ(ScreenRow(25), std::string(80, '#'));
  }
};

TEST_F(AnsiTest, SequencesLeaveColourCursorAndCellsWholeOrSplit) {
  for (const AnsiCase& c : kCases) {
    // Both ends are included: a split at 0 or at the full length leaves one write empty and the
    // other whole. The four bytes of ESC [ 2 J thus give five runs, three of them cutting the
    // sequence. Each run must end in the same state, so whatever the interpreter holds between
    // writes has to be complete.
    for (size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.what) + ", split at " + std::to_string(split));
      Prepare(c);
      LocalWrite(c.input.substr(0, split));
      LocalWrite(c.input.substr(split));
      EXPECT_EQ(TextAttr, c.attr);
      EXPECT_EQ(WhereX(), c.x);
      EXPECT_EQ(WhereY(), c.y);
      // Only the beginning of the row is compared, as far as text goes. Cases that care where a
      // change stops add a dot behind it, as in "X.".
      EXPECT_EQ(ScreenRow(c.row).substr(0, c.text.size()), c.text);
      if (c.attrColumn) {
        EXPECT_EQ(AttrAt(c.attrColumn, c.row), c.cellAttr);
      }
      ExpectStatusRowsUntouched();
    }
  }
}

TEST_F(AnsiTest, ASequenceLeftOpenGoesOnInTheNextWrite) {
  // Prepare reads the two start coordinates and the start colour; the expected values are left as
  // zeros because this test checks its results itself.
  AnsiCase start{"", "", 1, 1, 0x07, 0, 0, 0, 0, ""};
  Prepare(start);
  // The cut falls inside the column number: the 4 must be kept and joined with the 0 of the next
  // write to make 40. Until the final H arrives the cursor stays where it was.
  LocalWrite(E + "[12;4");
  EXPECT_EQ(WhereX(), 1);
  LocalWrite("0H");
  EXPECT_EQ(WhereX(), 40);
  EXPECT_EQ(WhereY(), 12);
  EXPECT_EQ(ScreenRow(1), Dots(80));  // nothing of the sequence was drawn
}

TEST_F(AnsiTest, AnsiColourDigitsMapToPcColours) {
  // ANSI 0 black, 1 red, 2 green, 3 yellow/brown, 4 blue, 5 magenta, 6 cyan, 7 white/grey.
  const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The two orders differ in that red and blue trade their bits: ANSI 1 is PC 4 and ANSI 4 is PC
  // 1, and likewise 3 becomes 6 and 6 becomes 3. The other four numbers stay the same.
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    // A colour sequence changes its own half and keeps the rest of the attribute, so it starts
    // from 0 each time. Otherwise the background set for one digit would show up in the foreground
    // check of the next.
    TextAttr = 0x00;
    LocalWrite(E + "[3" + std::to_string(k) + "m");
    EXPECT_EQ(TextAttr, pc[k]);
    TextAttr = 0x00;
    LocalWrite(E + "[4" + std::to_string(k) + "m");
    EXPECT_EQ(TextAttr, pc[k] << 4);
  }
}

// BEL sounds wherever it is written as a character, in the ground state and after a lone
// ESC; inside a sequence it is a final byte and stays silent. It never moves the cursor.
TEST_F(AnsiTest, BelSoundsOnlyWhereItIsWrittenAsACharacter) {
  // The cursor starts in column 3, so x counts the characters drawn: a and b around two BELs give
  // 5, and the glyph of a lone ESC gives 4. The literal before "b" is closed early because \x07b
  // would be read as one hex escape.
  struct {
    std::string input;
    int beeps;
    int x;  // cursor column afterwards, on row 2
  } rows[] = {
      {"\x07", 1, 3},           {"a\x07\x07" "b", 2, 5},      {E + "\x07", 1, 4},
      {E + "[\x07", 0, 3},      {E + "[5\x07", 0, 3},       {E + "[1;5\x07", 0, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    AnsiCase start{"", "", 3, 2, 0x07, 0, 0, 0, 0, ""};
    Prepare(start);
    // The fake terminal counts beeps over the whole test, so each row compares the difference.
    const int before = terminal.beeps;
    LocalWrite(r.input);
    EXPECT_EQ(terminal.beeps - before, r.beeps);
    EXPECT_EQ(WhereX(), r.x);
    EXPECT_EQ(WhereY(), 2);
  }
}

// TakeNumber shortens the view it is given, so both the value and what is left are checked. From
// "65548;1H" it takes 65548 - 65536 = 12 and leaves ";1H". Without a leading digit it returns 0
// and takes nothing, so the value alone cannot tell a missing number from a written 0.
TEST(TakeNumber, ReadsLeadingDigitsWrappingAt16Bits) {
  struct {
    const char* in;
    uint16_t value;
    const char* rest;
  } rows[] = {
      {"123m", 123, "m"}, {"m", 0, "m"},           {";5m", 0, ";5m"}, {"65535H", 65535, "H"},
      {"65536H", 0, "H"}, {"65548;1H", 12, ";1H"}, {"", 0, ""},       {"007x", 7, "x"},
  };
  for (const auto& r : rows) {
    std::string_view s(r.in);
    EXPECT_EQ(TakeNumber(s), r.value) << r.in;
    EXPECT_EQ(s, r.rest) << r.in;
  }
}

// After any junk, a byte that is no digit, ";" or ESC ends whatever was open, and the
// interpreter then carries out sequences as usual; nothing was ever written outside the window.
TEST_F(AnsiTest, StaysSaneOnAnyByteStream) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string noise(1 << 20, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  std::string biased(1 << 20, '\0');  // mostly the bytes that sequences are made of
  const char alphabet[] = "\x1b[;0123456789HFABCDJKmsu\x08\x09\x0c\x7f";
  // The - 1 leaves out the literal's closing NUL.
  for (char& ch : biased) ch = alphabet[random() % (sizeof alphabet - 1)];
  // Besides the two random streams there are sequences that never end, to run far past what the
  // buffer holds, numbers beyond 16 bits, and a bare ESC and ESC [ that leave the interpreter
  // waiting when the stream stops.
  const std::string streams[] = {
      noise,
      biased,
      E + "[" + std::string(1 << 20, '7'),
      E + "[" + std::string(1 << 20, ';'),
      E + "[99999;99999H" + E + "[70000A" + E + "[65535B" + E + "[65535C" + E + "[131072D" + E + "[65538J",
      E + "[" + std::string(200, '9') + "m",
      E,
      E + "[",
  };
  for (const std::string& s : streams) {
    SCOPED_TRACE(s.substr(0, 16));
    AnsiCase start{"", "", 1, 1, 0x07, 0, 0, 0, 0, ""};
    Prepare(start);
    // Writes of 4096 bytes let the cursor be checked 256 times in a stream of 1 MiB, and cut
    // sequences at places that have nothing to do with their structure. ASSERT ends the test at
    // the first cursor outside the window, before more junk hides where it went wrong.
    for (size_t at = 0; at < s.size(); at += 4096) {
      LocalWrite(std::string_view(s).substr(at, 4096));
      ASSERT_GE(WhereX(), 1);
      ASSERT_LE(WhereX(), 80);
      ASSERT_GE(WhereY(), 1);
      ASSERT_LE(WhereY(), kDoorRows);
    }
    ExpectStatusRowsUntouched();
    // Z closes a sequence that is still open, or is simply drawn. The 0 then clears whatever
    // colour the junk left, giving 0x07; 1 makes it 0x0F, 31 makes it 0x0C and 44 makes it 0x1C.
    // "ok" fills columns 40 and 41, so the cursor ends in 42.
    LocalWrite("Z" + E + "[0;1;31;44m" + E + "[12;40H" + "ok");
    EXPECT_EQ(TextAttr, 0x1C);
    EXPECT_EQ(ScreenRow(12).substr(39, 2), "ok");
    EXPECT_EQ(WhereX(), 42);
    EXPECT_EQ(WhereY(), 12);
  }
}

// Writes of any length take the same steps as the same bytes one at a time: sequences whole
// inside a write are carried out where they lie, ones cut by the end of a write go on from
// EscapeBuffer. Screen, cursor and colour are compared after every write.
TEST_F(AnsiTest, WholeWritesMatchByteByByte) {
  std::mt19937 random(4711);
  // Complete sequences are mixed with loose openers, digits and final bytes, so that neighbours
  // join into new ones: ESC [ followed by 7 and m is a colour sequence made of three pieces. A
  // random cut can fall in any of them.
  const char* pieces[] = {"\x1b[", "\x1b[0;1;33;44m", "\x1b[12;40H", "\x1b[5;H", "\x1b[;7m", "\x1b[s", "\x1b[u", "\x1b[3A",
                          "\x1b[2J", "\x1b[K", "\x1b\x1b", "\x1bX", ";", "7", "m", "H", "text ", "\x08", "\x09", "\r\n",
                          "\x0c", "\x07", "\x7f", "\xfe"};
  std::string stream;
  while (stream.size() < 64 * 1024) {
    stream += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    // Now and then, from ground ("Z" ends any open sequence), one just as long as EscapeBuffer
    // holds, or one character longer, whose last digit counts.
    if (random() % 32 == 0) stream += "Z" + E + "[" + std::string(252 + random() % 2, '0') + "2J";
  }
  std::vector<size_t> ends;  // writes of 1 to 1000 bytes
  // Each entry is the position just past one write; min shortens the last so that it stops at the
  // end of the stream. The list is drawn once and used by both runs, which is what lets their
  // snapshots be compared by index.
  for (size_t at = 0; at < stream.size();) ends.push_back(at = std::min(stream.size(), at + 1 + random() % 1000));

  // The state after one write, with a copy of the whole screen, because Video goes on changing as
  // the run continues.
  struct Shot {
    VideoMemory video;
    uint8_t attr;
    int x, y;
  };
  AnsiCase start{"", "", 1, 1, 0x07, 0, 0, 0, 0, ""};
  // Prepare puts both runs at the same start, so the second takes nothing over from the first.
  // Either way a snapshot is taken at the end of a write from the list, not after each single
  // byte, so the two results have the same length.
  auto run = [&](bool oneByteAtATime) {
    Prepare(start);
    std::vector<Shot> shots;
    size_t from = 0;
    for (size_t end : ends) {
      if (oneByteAtATime)
        for (size_t i = from; i < end; ++i) LocalWrite(std::string_view(stream).substr(i, 1));
      else
        LocalWrite(std::string_view(stream).substr(from, end - from));
      shots.push_back({Video, TextAttr, WhereX(), WhereY()});
      from = end;
    }
    return shots;
  };
  const std::vector<Shot> whole = run(false), single = run(true);
  // Comparing after every write, and stopping at the first difference, narrows a mismatch to one
  // stretch of at most 1000 bytes. A comparison of the final screens alone could miss an error
  // that a later clear wiped out.
  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE("after the write ending at " + std::to_string(ends[i]));
    ASSERT_EQ(whole[i].attr, single[i].attr);
    ASSERT_EQ(whole[i].x, single[i].x);
    ASSERT_EQ(whole[i].y, single[i].y);
    // Comparing inside ASSERT_TRUE keeps the contents of both screens out of the failure message.
    ASSERT_TRUE(whole[i].video == single[i].video);
  }
}

}  // namespace
