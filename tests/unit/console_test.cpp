// The console: a window that confines writing, wrapping and scrolling; the four control
// characters that act (BEL, BS, LF, CR); clearing; and the typed line with its echo.
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

// A window of 10 columns (11-20) and 3 rows (3-5), on a screen filled with dots, so that
// anything written outside the window shows.
constexpr int kLeft = 11, kTop = 3, kRight = 20, kBottom = 5;

class ConsoleTest : public PlatformTest {
 protected:
  // A fresh start for the next row of a table.
  void Fresh() {
    TearDown();
    terminal = FakeTerminal();
    clock = FakeClock();
    SetUp();
  }

  void DottedScreenAndWindow() {
    for (size_t i = 0; i < Video.size(); i += 2) {
      Video[i] = '.';
      Video[i + 1] = 0x07;
    }
    Window(kLeft, kTop, kRight, kBottom);
  }

  // A whole screen row whose window part (columns 11-20) holds inside.
  static std::string RowWith(const std::string& inside) {
    std::string window = inside + std::string(10 - inside.size(), '.');
    return std::string(10, '.') + window + std::string(60, '.');
  }
};

TEST_F(ConsoleTest, WritingStaysInTheWindow) {
  struct Case {
    const char* what;
    int x, y;  // start, within the window
    std::string bytes;
    std::vector<std::string> rows;  // window rows 1-3, each padded with the dots around it
    int whereX, whereY;
    int beeps;
  } cases[] = {
      {"wraps at the right edge", 1, 1, "abcdefghijKL", {"abcdefghij", "KL", ""}, 3, 2, 0},
      {"the tenth character moves the cursor on at once", 1, 1, "abcdefghij", {"abcdefghij", "", ""}, 1, 2, 0},
      {"LF scrolls the window at its bottom row", 1, 1, "1\r\n2\r\n3\r\n4",
       {"2", "3", "4         "}, 2, 3, 0},
      {"a wrap on the bottom row scrolls", 1, 3, "abcdefghij", {"", "abcdefghij", "          "}, 1, 3, 0},
      {"BS moves left without erasing", 1, 1, "abc\b\bX", {"aXc", "", ""}, 3, 1, 0},
      {"BS stops at the left edge", 2, 1, "\b\b\bZ", {"Z", "", ""}, 2, 1, 0},
      {"LF moves down in the same column", 1, 1, "ab\ncd", {"ab", "..cd", ""}, 5, 2, 0},
      {"CR returns to the window's first column", 1, 2, "abc\rX", {"", "Xbc", ""}, 2, 2, 0},
      {"BEL sounds and takes no cell", 1, 1, "a\x07" "b\x07", {"ab", "", ""}, 3, 1, 2},
      {"other control bytes are drawn", 1, 1, std::string("\x1B\x00\x1A\x0C\x09", 5), {std::string("\x1B\x00\x1A\x0C\x09", 5), "", ""}, 6, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    DottedScreenAndWindow();
    GotoXY(c.x, c.y);
    ConWrite(c.bytes);
    for (int r = 1; r <= 25; ++r) {
      bool inWindow = r >= kTop && r <= kBottom;
      std::string expected = inWindow ? RowWith(c.rows[static_cast<size_t>(r - kTop)]) : std::string(80, '.');
      EXPECT_EQ(ScreenRow(r), expected) << "row " << r;
    }
    EXPECT_EQ(WhereX(), c.whereX);
    EXPECT_EQ(WhereY(), c.whereY);
    EXPECT_EQ(terminal.beeps, c.beeps);
  }
}

// A window as wide as the screen scrolls its rows as one block: the rows above and below it
// stay, and each row moves up whole.
TEST_F(ConsoleTest, AWindowAsWideAsTheScreenScrollsOnlyItsRows) {
  DottedScreenAndWindow();
  Window(1, 2, kScreenColumns, 24);
  for (int row = 1; row <= 23; ++row) {
    GotoXY(1, row);
    ConWrite(std::string(kScreenColumns, static_cast<char>('A' + row - 1)));
  }
  // The last write filled the bottom row and moved on: the window has scrolled once.
  ConWrite("xy");
  EXPECT_EQ(ScreenRow(1), std::string(80, '.'));
  EXPECT_EQ(ScreenRow(2), std::string(80, 'B'));
  EXPECT_EQ(ScreenRow(22), std::string(80, 'V'));
  EXPECT_EQ(ScreenRow(23), std::string(80, 'W'));
  EXPECT_EQ(ScreenRow(24), "xy" + std::string(78, ' '));
  EXPECT_EQ(ScreenRow(25), std::string(80, '.'));
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 23);
}

TEST_F(ConsoleTest, ScrolledInRowAndClearingTakeTextAttr) {
  DottedScreenAndWindow();
  TextAttr = 0x1E;
  GotoXY(1, 3);
  ConWrite("\n");
  for (int c = kLeft; c <= kRight; ++c) EXPECT_EQ(AttrAt(c, kBottom), 0x1E) << c;
  EXPECT_EQ(AttrAt(kLeft - 1, kBottom), 0x07);

  TextAttr = 0x4F;
  GotoXY(4, 2);
  ClrEol();
  EXPECT_EQ(ScreenRow(kTop + 1), RowWith("...       "));
  EXPECT_EQ(AttrAt(kLeft + 2, kTop + 1), 0x07);
  EXPECT_EQ(AttrAt(kLeft + 3, kTop + 1), 0x4F);
  EXPECT_EQ(AttrAt(kRight, kTop + 1), 0x4F);
  EXPECT_EQ(WhereX(), 4) << "ClrEol leaves the cursor";

  ClrScr();
  for (int r = kTop; r <= kBottom; ++r) EXPECT_EQ(ScreenRow(r), RowWith("          ")) << r;
  EXPECT_EQ(AttrAt(kLeft, kTop), 0x4F);
  EXPECT_EQ(ScreenRow(kTop - 1), std::string(80, '.'));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(ConsoleTest, InvalidWindowsAndPositionsAreIgnored) {
  Window(kLeft, kTop, kRight, kBottom);
  GotoXY(3, 2);
  struct Case {
    int x1, y1, x2, y2;
  } windows[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {5, 1, 4, 25}, {1, 6, 80, 5}};
  for (const Case& w : windows) {
    Window(w.x1, w.y1, w.x2, w.y2);
    EXPECT_EQ(WindowLeft(), kLeft);
    EXPECT_EQ(WindowTop(), kTop);
    EXPECT_EQ(WindowRight(), kRight);
    EXPECT_EQ(WindowBottom(), kBottom);
  }
  struct Position {
    int x, y;
  } positions[] = {{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-1, 2}};
  for (const Position& p : positions) {
    GotoXY(p.x, p.y);
    EXPECT_EQ(WhereX(), 3) << p.x << "," << p.y;
    EXPECT_EQ(WhereY(), 2) << p.x << "," << p.y;
  }
  GotoXY(10, 3);
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 3);

  Window(1, 1, 80, 25);
  EXPECT_EQ(WhereX(), 1) << "a valid window puts the cursor at its top left";
  EXPECT_EQ(WhereY(), 1);
}

// The programs' own messages end a row at a blank instead of splitting a word at the window's
// edge, start on a row of their own, and leave the cursor at the start of the next row.
TEST_F(ConsoleTest, MessagesInWordsBreakAtBlanks) {
  struct Case {
    const char* what;
    const char* before;  // written first, on the window's first row
    const char* message;
    std::vector<std::string> rows;  // the window's three rows afterwards
    int cursorRow;
  } cases[] = {
      {"a word that would cross the edge goes down whole", "", "\x07\x07one two three",
       {"one two", "three", ""}, 3},
      {"a word that ends at the edge stays; no blank starts the next row", "", "abcde fghi jk",
       {"abcde fghi", "jk", ""}, 3},
      {"a row already begun: the message starts below it", "x", "abc", {"x", "abc", ""}, 3},
      {"a word longer than a row is split", "", "abcdefghijklm no", {"abcdefghij", "klm no", ""}, 3},
      {"a message that fills its row exactly", "", "0123456789", {"0123456789", "", ""}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    DottedScreenAndWindow();
    ClrScr();
    ConWrite(c.before);
    ConReportErrorInWords(c.message);
    for (int r = 0; r < 3; ++r) {
      std::string row = ScreenRow(kTop + r).substr(kLeft - 1, 10);
      EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.rows[static_cast<size_t>(r)]) << "row " << r + 1;
    }
    EXPECT_EQ(WhereY(), c.cursorRow);
    EXPECT_EQ(WhereX(), 1);
  }
}

TEST_F(ConsoleTest, TypedLineIsEditedAndEchoed) {
  struct Case {
    const char* what;
    std::string keys;   // up to and with the Enter
    std::string line;   // what ConReadLn gives
    std::string shown;  // row 1 afterwards
  } cases[] = {
      {"plain", "Sam\r", "Sam", "Sam"},
      {"BS rubs out", "Sax\bm\r", "Sam", "Sam"},
      {"DEL rubs out like BS", "Sax\x7Fm\r", "Sam", "Sam"},
      {"BS on an empty line does nothing", "\b\bA\r", "A", "A"},
      {"control keys are not taken", "A\x1B\x01\x09\x0A" "B\r", "AB", "AB"},
      {"code-page-437 letters are taken", "\x84\x94\r", "\x84\x94", "\x84\x94"},
      {"an empty line", "\r", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    terminal.Type(c.keys);
    ShortString line("old");
    ConReadLn(line);
    EXPECT_EQ(line.View(), c.line);
    EXPECT_EQ(ScreenRow(1), c.shown + std::string(80 - c.shown.size(), ' '));
    EXPECT_EQ(WhereX(), 1) << "Enter moves to the next line";
    EXPECT_EQ(WhereY(), 2);
  }
}

TEST_F(ConsoleTest, TypedLineSkipsFunctionKeysAndStopsAt255Characters) {
  terminal.Type("A");
  terminal.TypeScanAt(0, Scan::F1);
  terminal.Type("B\r");
  ShortString line;
  ConReadLn(line);
  EXPECT_EQ(line.View(), "AB") << "the scan code is not taken as a character";

  for (int i = 0; i < 10; ++i) terminal.Type(std::string(30, 'x'));  // as the keyboard buffer takes them
  terminal.Type("\r");
  ConReadLn(line);
  EXPECT_EQ(line.View(), std::string(255, 'x'));
  EXPECT_FALSE(KeyPressed()) << "the keys past the limit are read and dropped";
}

}  // namespace
