// Door output: the bytes each operation puts on the line for ANSI and plain callers, the
// colour encoding, and that what a caller's terminal shows is what the sysop's screen shows.
#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/console.h"
#include "runtime/ansi.h"
#include "runtime/caller.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"

namespace {

// A std::string rather than a literal, so that E + "[2J" concatenates. It must stay defined above
// kWire, which is built from it at start-up: within one source file such objects are initialised
// in order of definition.
const std::string E = "\x1b";
constexpr int kDoorRows = 23;

class OutputTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Rows 1-23 full of dots and the status rows full of '#', window rows 1-23.
    for (size_t at = 0; at < Video.size(); at += 2) {
      // A row takes 160 bytes, 80 cells of a character and then its attribute, so offsets below 23
      // * 160 = 3680 belong to the door's rows and the rest to status rows 24 and 25.
      Video[at] = at < static_cast<size_t>(kDoorRows * 160) ? '.' : '#';
      Video[at + 1] = 0x07;
    }
    Window(1, 1, 80, kDoorRows);
    CallerInfo.DoorName = "MuralBoard v1.3";
    CallerInfo.UserName = "Ann Example";
    StartTime = {14, 30, 0};  // the fake clock's time
  }
  std::string Sent() const { return std::string(SentToLine()); }
};

struct WireCase {
  const char* what;
  bool ansi;
  int32_t baud;
  uint8_t startAttr;
  // A plain function pointer takes only lambdas without captures, so whatever a case varies has to
  // be a field that the test sets before the call.
  void (*op)();
  std::string sent;
  uint8_t attr;
  // Columns count from 1, which leaves 0 free to mean that neither x nor y is checked.
  int x = 0, y = 0;     // when x is not 0: the cursor afterwards
  std::string row1{};  // when not empty: how screen row 1 begins afterwards
};

// Attributes hold the background in the high four bits: colour 14 on 1 is 1 << 4 | 14 = 0x1E. A
// background of 8 or more sets the blink bit, so 12 on 8 gives 0x8C, sent as 5 (blink), 1
// (bright), 31 and 40. A plain caller's colour change must leave TextAttr alone too, or the sysop
// would see colours that the caller does not. Text containing a NUL needs the explicit length,
// since a literal would end there.
const WireCase kWire[] = {
    {"a local call sends nothing", true, 0, 0x07, [] { DoorWrite("Hi"); }, "", 0x07, 3, 1, "Hi."},
    {"a local colour change sends nothing", true, 0, 0x07, [] { DoorSetColor(14, 1); }, "", 0x1E},
    {"text goes to both", true, 2400, 0x07, [] { DoorWrite("Hi"); }, "Hi", 0x07, 3, 1, "Hi."},
    {"bytes go unchanged", false, 2400, 0x07, [] { SendString(std::string("a\0\xff\r", 4)); },
     std::string("a\0\xff\r", 4), 0x07, 1, 1, "."},
    {"plain caller: no colour", false, 2400, 0x07, [] { DoorSetColor(14, 1); }, "", 0x07},
    {"plain caller: form feed clears", false, 2400, 0x07, [] { DoorClearScreen(); }, "\x0c", 0x07, 1, 1,
     std::string(80, ' ')},
    {"plain caller: no cursor moves", false, 2400, 0x07, [] { DoorGotoXY(1, 23); }, "", 0x07, 1, 1},
    {"plain caller: line end in the current colour", false, 2400, 0x1E, [] { DoorWriteLn("Hi"); }, "Hi\r\n",
     0x1E, 1, 2},
    {"plain caller: sequences in the text still work", false, 2400, 0x07, [] { DoorWrite("\x1b[1;31mX"); },
     "\x1b[1;31mX", 0x0C, 2, 1, "X."},
    {"ANSI clear homes the cursor", true, 2400, 0x07, [] { DoorClearScreen(); }, E + "[2J" + E + "[H", 0x07, 1, 1, std::string(80, ' ')},
    {"row first, column second", true, 2400, 0x07, [] { DoorGotoXY(1, 23); }, E + "[23;1H", 0x07, 1, 23},
    {"position in decimal", true, 2400, 0x07, [] { DoorGotoXY(40, 12); }, E + "[12;40H", 0x07, 40, 12},
    {"blink from a bright background", true, 2400, 0x07, [] { DoorSetColor(12, 8); }, E + "[0;5;1;31;40m",
     0x8C},
    {"line end in grey, colour back after", true, 2400, 0x1F, [] { DoorWriteLn(""); },
     E + "[0;37;40m\r\n" + E + "[0;1;37;44m", 0x1F, 1, 2},
    {"blink comes back after the line end", true, 2400, 0x9C, [] { DoorWriteLn(""); },
     E + "[0;37;40m\r\n" + E + "[0;5;1;31;44m", 0x9C, 1, 2},
    {"text, line end, colour", true, 2400, 0x07, [] { DoorWriteLn("Hi"); },
     "Hi" + E + "[0;37;40m\r\n" + E + "[0;37;40m", 0x07, 1, 2, "Hi."},
    {"the colour that the text sets comes back", true, 2400, 0x07, [] { DoorWriteLn("\x1b[1;31mHi"); },
     E + "[1;31mHi" + E + "[0;37;40m\r\n" + E + "[0;1;31;40m", 0x0C, 1, 2, "Hi."},
};

TEST_F(OutputTest, WhatGoesOnTheLine) {
  for (const WireCase& c : kWire) {
    SCOPED_TRACE(c.what);
    ClearSentToLine();
    GotoXY(1, 1);
    // Set directly, not through DoorSetColor, so that the starting colour adds no bytes to those
    // being compared.
    TextAttr = c.startAttr;
    CallerInfo.AnsiMode = c.ansi;
    CallerInfo.BaudRate = c.baud;
    c.op();
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(TextAttr, c.attr);
    if (c.x) {
      EXPECT_EQ(WhereX(), c.x);
      EXPECT_EQ(WhereY(), c.y);
    }
    if (!c.row1.empty()) {
      // Only the beginning is compared. The dot in "Hi." shows that the cell after the text was
      // left alone, while 80 spaces cover the whole row.
      EXPECT_EQ(ScreenRow(1).substr(0, c.row1.size()), c.row1);
    }
    // Put the dots back for the next case.
    for (size_t at = 0; at < static_cast<size_t>(kDoorRows * 160); at += 2) Video[at] = '.', Video[at + 1] = 0x07;
  }
}

// The sequence starts with 0 to drop earlier attributes, then has 5 for bit 7, 1 for bit 3, the
// foreground and the background. PC and ANSI number the colours differently: 0x6B is bright cyan
// (3, sent as 36) on brown (6, sent as 43). Bits above the low byte are ignored, so 0x107 gives
// the same code as 0x07.
TEST(AnsiColorCode, BuildsTheSequence) {
  struct {
    uint16_t attr;
    std::string code;
  } rows[] = {
      {0x07, E + "[0;37;40m"},     {0x1E, E + "[0;1;33;44m"},   {0x8C, E + "[0;5;1;31;40m"},
      {0x00, E + "[0;30;40m"},     {0xFF, E + "[0;5;1;37;47m"}, {0x70, E + "[0;30;47m"},
      {0x6B, E + "[0;1;36;43m"},   {0x52, E + "[0;32;45m"},     {0x107, E + "[0;37;40m"},
  };
  for (const auto& r : rows) EXPECT_EQ(AnsiColorCode(r.attr).View(), r.code) << std::hex << r.attr;
}

// The local interpreter turns every colour sequence back into the very attribute, whatever
// colour was in force before.
TEST_F(OutputTest, ColourSequencesSetExactlyTheirAttribute) {
  // 0x8F and 0xFF start with bright and blink on, so an interpreter that ignored the leading 0
  // would carry those bits into the next colour.
  for (int before : {0x00, 0x07, 0x8F, 0xFF}) {
    for (int attr = 0; attr < 256; ++attr) {
      TextAttr = static_cast<uint8_t>(before);
      LocalWrite(AnsiColorCode(static_cast<uint16_t>(attr)));
      ASSERT_EQ(TextAttr, attr) << "from " << before;
    }
  }
  for (int16_t fg = 0; fg < 16; ++fg)
    for (int16_t bg = 0; bg < 16; ++bg) {
      LocalSetColor(fg, bg);
      ASSERT_EQ(TextAttr, fg | bg << 4);
    }
  EXPECT_EQ(ScreenRow(1), std::string(80, '.'));  // nothing of the sequences was drawn
}

// Splitting TextAttr and setting it again must lose nothing, blink included: 0x9C comes apart as
// 12 and 9, and 9 << 4 | 12 is 0x9C again. The full sequence is expected even though the colour in
// force is already the one asked for.
TEST_F(OutputTest, SavedColourComesBackExactly) {
  CallerInfo.BaudRate = 2400;
  for (int attr = 0; attr < 256; ++attr) {
    TextAttr = static_cast<uint8_t>(attr);
    int16_t fg = DoorForeground(), bg = DoorBackground();
    EXPECT_LE(fg, 15);
    EXPECT_LE(bg, 15);
    ClearSentToLine();
    DoorSetColor(fg, bg);
    ASSERT_EQ(TextAttr, attr);
    ASSERT_EQ(Sent(), AnsiColorCode(static_cast<uint16_t>(attr)).View());
  }
}

TEST_F(OutputTest, ClearScreenPaintsTheStatusAreaWithoutBlankingIt) {
  CallerInfo.BaudRate = 0;
  GotoXY(10, 10);
  DoorClearScreen();
  EXPECT_EQ(ScreenRow(kDoorRows), std::string(80, ' '));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(ScreenRow(25).substr(51, 7), "(LOCAL)");
  // substr counts from 0, so this is columns 33 to 47, the 15 characters of the door name given in
  // SetUp.
  EXPECT_EQ(ScreenRow(24).substr(32, 15), "MuralBoard v1.3");
  EXPECT_EQ(ScreenRow(25)[0], '#');  // painted over, not cleared first
}

// The caller's terminal: libvterm with the one habit of ANSI-BBS terminals that a VT100 lacks,
// erasing the screen also homes the cursor, as the PC console does.
class CallerTerminal {
 public:
  CallerTerminal() : vt_(vterm_new(25, 80)) {
    // With UTF-8 off, a byte of 0x80 or above is a character by itself and not part of a longer
    // one.
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~CallerTerminal() { vterm_free(vt_); }
  // The destructor frees vt_, so a copy would free the same terminal twice.
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Cuts the bytes after each clear and puts a cursor-home there: "a", clear, "b" goes in as "a"
  // with the clear, then home, then "b". A clear split between two calls would not be found, so
  // the tests pass everything sent in one call.
  void Feed(std::string_view bytes) {
    const std::string_view clear = "\x1b[2J";
    for (size_t at; (at = bytes.find(clear)) != std::string_view::npos;) {
      Write(bytes.substr(0, at + clear.size()));
      Write("\x1b[H");
      bytes.remove_prefix(at + clear.size());
    }
    Write(bytes);
  }

  // Character and PC attribute of the cell at column, row (1-based).
  std::pair<uint8_t, uint8_t> Cell(int column, int row) const {
    // libvterm counts from 0 and takes the row first. A cell that holds no character reads as 0
    // and is taken as a space, which is what a cleared cell holds in video memory.
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    uint8_t ch = cell.chars[0] == 0 ? ' ' : static_cast<uint8_t>(cell.chars[0]);
    int attr = PcColour(cell.fg, 7) | PcColour(cell.bg, 0) << 4;
    if (cell.attrs.bold) attr |= 0x08;
    if (cell.attrs.blink) attr |= 0x80;
    return {ch, static_cast<uint8_t>(attr)};
  }

  std::pair<int, int> Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
  }

 private:
  void Write(std::string_view b) { vterm_input_write(vt_, b.data(), b.size()); }

  // ANSI colour index back to the PC colour; the terminal's default colours are grey on black.
  static int PcColour(const VTermColor& c, int byDefault) {
    // PC and ANSI colours swap the red and blue bits: ANSI 1 (red) is PC 4, ANSI 3 (yellow) is PC
    // 6, while 0, 2, 5 and 7 stay as they are.
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Tested before the index, because a default colour need not be an indexed one.
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return byDefault;
    if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 7) return 0xFF;  // never a PC colour
    return kPc[c.indexed.idx];
  }

  VTerm* vt_;
  // Belongs to vt_ and goes with it in vterm_free, so it is not freed separately.
  VTermScreen* screen_;
};

class SameScreenTest : public OutputTest {
 protected:
  // A baud rate other than 0 makes the door operations send. The line is cleared last, so a test's
  // bytes start from nothing.
  void SetUp() override {
    OutputTest::SetUp();
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiMode = true;
    ClearSentToLine();
  }

  // Compares character, attribute and final cursor position. Rows 24 and 25 are left out, as the
  // status area is on the sysop's screen only. A failed ASSERT leaves just this helper, and the
  // calling test goes on.
  void ExpectSameRows(const CallerTerminal& caller) {
    for (int row = 1; row <= kDoorRows; ++row)
      for (int column = 1; column <= kScreenColumns; ++column) {
        auto [ch, attr] = caller.Cell(column, row);
        SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
        ASSERT_EQ(ch, static_cast<uint8_t>(ScreenRow(row)[static_cast<size_t>(column - 1)]));
        ASSERT_EQ(attr, AttrAt(column, row));
      }
    EXPECT_EQ(caller.Cursor(), std::make_pair(WhereX(), WhereY()));
  }
};

void PaintColouredScreen() {
  // The colour comes before the clear so that erased cells are grey on black on both sides. The
  // clear itself is needed because the local screen starts full of dots and the caller's terminal
  // starts blank.
  DoorSetColor(7, 0);
  DoorClearScreen();
  DoorSetColor(15, 1);
  DoorWriteLn("  MuralBoard, the wall  ");
  DoorSetColor(14, 4);
  DoorWrite("Yellow on red");
  DoorSetColor(10, 0);
  DoorWriteLn(" then light green");
  DoorWriteLn("a plain line");
  DoorSetColor(12, 9);
  DoorWrite("blinking light red on blue");
  DoorGotoXY(30, 10);
  DoorSetColor(11, 5);
  DoorWrite("at column 30, row 10");
  DoorGotoXY(1, 20);
  for (int16_t fg = 0; fg < 16; ++fg) {
    // Foreground and background add up to 15, giving attributes 0xF0, 0xE1 and so on to 0x0F; the
    // first eight pairs blink.
    DoorSetColor(fg, static_cast<int16_t>(15 - fg));
    DoorWrite("##");
  }
  DoorSetColor(7, 0);
  DoorWrite("\x1b[1;36mraw sequences\x1b[0m in the text");
  // Columns 75 to 80 take "wraps " and the remaining 16 characters run on to row 23, ending well
  // before its last column, so nothing scrolls.
  DoorGotoXY(75, 22);
  DoorSetColor(13, 2);
  DoorWrite("wraps around to row 23");
  DoorSetColor(6, 3);
}

TEST_F(SameScreenTest, DoorOperationsShowTheSameOnBothScreens) {
  CallerTerminal caller;
  PaintColouredScreen();
  caller.Feed(SentToLine());
  ExpectSameRows(caller);
}

TEST_F(SameScreenTest, RepaintAfterChatShowsTheSavedScreenOnBoth) {
  CallerTerminal caller;
  PaintColouredScreen();
  static VideoMemory saved;
  // Must come before the chat text, which overwrites the same video memory.
  ScreenSave(1, 1, 80, 25, saved.data());

  // Something else takes the screen meanwhile, on both sides.
  DoorSetColor(15, 0);
  DoorClearScreen();
  DoorWriteLn("chat text in white");
  DoorSetColor(1, 3);
  DoorWrite("more");

  // The last four arguments are the cursor's column and row and the colour to leave in force: 14
  // on 1 is the 0x1E checked below.
  RepaintScreen(saved.data(), 10, 5, 14, 1);
  // The terminal receives the first painting, the chat and the repaint in the order sent, so chat
  // text that the repaint failed to cover would show as a difference.
  caller.Feed(SentToLine());
  ExpectSameRows(caller);
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 5);
  EXPECT_EQ(TextAttr, 0x1E);
  // The sysop's screen is the saved one again, but for the two cells never sent.
  for (int row = 1; row <= kDoorRows; ++row)
    for (int column = 1; column <= (row < kDoorRows ? 80 : 78); ++column) {
      size_t at = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
      ASSERT_EQ(Video[at], saved[at]) << column << "," << row;
      ASSERT_EQ(Video[at + 1], saved[at + 1]) << column << "," << row;
    }
}

}  // namespace
