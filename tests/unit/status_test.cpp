// The status area on rows 24-25, the minute counters, the hidden cursor while painting, and
// the screen-memory copies and repaint.
#include <array>
#include <cstring>
#include <string>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/startup.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"

namespace {

// An 80-column row of blanks with each text placed at its column.
std::string Row(std::initializer_list<std::pair<int, std::string>> items) {
  std::string row(80, ' ');
  for (const auto& [column, text] : items) row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

class StatusTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Started at 14:30:00, the fake clock's time.
    StartTime = {14, 30, 0};
    HelpShown = false;
    SavedCursorShape = 0xFFFF;
    Window(1, 1, 80, 23);
    CallerInfo.UserName = "Ann Example";
    CallerInfo.DoorName = "MuralBoard v1.3";
    CallerInfo.SecurityLevel = 110;
    CallerInfo.MinutesLeft = 60;
  }
};

TEST_F(StatusTest, NormalFormAtItsColumns) {
  clock.Advance(125'000);  // 2 minutes on
  StatusLine(true);
  EXPECT_EQ(ScreenRow(24), Row({{2, "Ann Example "}, {33, "MuralBoard v1.3"}, {66, "Time On  :   2"}}));
  EXPECT_EQ(ScreenRow(25),
            Row({{2, "Security Level: 110"}, {33, "[HOME] For Help"}, {52, "(LOCAL)"}, {66, "Time Left : 58"}}));
  for (int row : {24, 25})
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(AttrAt(column, row), 0x70) << column << "," << row;
}

TEST_F(StatusTest, HelpForm) {
  HelpShown = true;
  StatusLine(true);
  EXPECT_EQ(ScreenRow(24), Row({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
  EXPECT_EQ(ScreenRow(25), Row({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));
}

TEST_F(StatusTest, SpeedAndDoorNameAreCentred) {
  struct {
    int32_t baud;
    const char* door;
    int speedColumn;
    std::string speed;
    int doorColumn;
  } rows[] = {
      {0, "MuralBoard v1.3", 52, "(LOCAL)", 33}, {2400, "MuralBoard v1.3!", 52, "(2400)", 32},
      {38400, "Door", 52, "(38400)", 38},        {115200, "D", 51, "(115200)", 40},
      {300, "", 53, "(300)", 40},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.speed);
    CallerInfo.BaudRate = r.baud;
    CallerInfo.DoorName = r.door;
    StatusLine(true);
    std::string row25 = ScreenRow(25), row24 = ScreenRow(24);
    EXPECT_EQ(row25.substr(static_cast<size_t>(r.speedColumn - 2), r.speed.size() + 2), " " + r.speed + " ");
    std::string door = r.door;
    EXPECT_EQ(row24.substr(static_cast<size_t>(r.doorColumn - 2), door.size() + 2), " " + door + " ");
  }
}

// A four-character time left ends in column 80 of the last row; the area never scrolls, so
// both rows keep their items after every repaint. Nor does a name long enough to reach the
// area's last cell, or one that holds a line feed, move it.
TEST_F(StatusTest, TheAreaNeverScrolls) {
  const std::string first = Row({{2, "Ann Example "}, {33, "MuralBoard v1.3"}, {66, "Time On  :   0"}});
  for (int16_t minutesLeft : {1000, -100, 9999}) {
    SCOPED_TRACE(minutesLeft);
    CallerInfo.MinutesLeft = minutesLeft;
    std::string second = Row({{2, "Security Level: 110"},
                              {33, "[HOME] For Help"},
                              {52, "(LOCAL)"},
                              {66, "Time Left :" + std::to_string(minutesLeft)}});
    for (bool clear : {true, false, false}) {
      GotoXY(7, 8);
      StatusLine(clear);
      EXPECT_EQ(ScreenRow(24), first);
      EXPECT_EQ(ScreenRow(25), second);
      EXPECT_EQ(AttrAt(80, 25), 0x70);
      EXPECT_EQ(WhereX(), 7);
      EXPECT_EQ(WhereY(), 8);
    }
  }
  CallerInfo.MinutesLeft = 60;
  for (const std::string& name : {std::string(200, 'N'), std::string(100, 'N') + "\n\nL"}) {
    CallerInfo.UserName = name.c_str();
    StatusLine(true);
    std::string start(32, 'N');
    start[0] = ' ';
    EXPECT_EQ(ScreenRow(24).substr(0, 32), start);
    EXPECT_EQ(ScreenRow(25).substr(65, 14), "Time Left : 60");
  }
}

TEST_F(StatusTest, LongCountersAreNeverCut) {
  clock.Advance(1000LL * 60'000);  // 1000 minutes on: ends in column 80 of row 24, no scroll
  CallerInfo.MinutesLeft = 1010;
  StatusLine(true);
  EXPECT_EQ(ScreenRow(24).substr(65), "Time On  : 1000");
  EXPECT_EQ(ScreenRow(25).substr(65, 14), "Time Left : 10");
}

TEST_F(StatusTest, RepaintWithoutClearLeavesLongerOldTextAndOneCallIsLikeTwo) {
  CallerInfo.UserName = "A much longer name";
  StatusLine(true);
  CallerInfo.UserName = "Bo";
  StatusLine(false);
  const std::string once24 = ScreenRow(24), once25 = ScreenRow(25);
  EXPECT_EQ(once24.substr(0, 20), " Bo uch longer name ");
  StatusLine(false);
  EXPECT_EQ(ScreenRow(24), once24);
  EXPECT_EQ(ScreenRow(25), once25);
}

// Whatever form is painted, the door's cursor, colour, window and cursor shape come back,
// and the host terminal is never shown the area half painted or the cursor hidden.
TEST_F(StatusTest, CursorColourAndShapeUnchanged) {
  for (bool help : {false, true})
    for (bool clear : {true, false}) {
      SCOPED_TRACE(std::to_string(help) + std::to_string(clear));
      HelpShown = help;
      BiosSetCursorShape(0x0607);
      GotoXY(17, 9);
      TextAttr = 0x9E;
      FlushScreen();
      const int presents = terminal.presents;
      StatusLine(clear);
      EXPECT_EQ(terminal.presents, presents);
      EXPECT_EQ(WhereX(), 17);
      EXPECT_EQ(WhereY(), 9);
      EXPECT_EQ(TextAttr, 0x9E);
      EXPECT_EQ(BiosGetCursorShape(), 0x0607);
      EXPECT_EQ(WindowTop(), 1);
      EXPECT_EQ(WindowBottom(), 23);
      FlushScreen();
      EXPECT_TRUE(terminal.lastCursorVisible);
    }
}

TEST_F(StatusTest, CursorShapeIsReadOnceAndHiddenWithBit5) {
  BiosSetCursorShape(0x0D0E);
  HideCursor();
  EXPECT_EQ(BiosGetCursorShape(), 0x2000);
  EXPECT_EQ(SavedCursorShape, 0x0D0E);
  BiosSetCursorShape(0x0607);  // never read again
  RestoreCursor();
  EXPECT_EQ(BiosGetCursorShape(), 0x0D0E);

  SavedCursorShape = 0xFFFF;  // a restore before any hide saves first
  BiosSetCursorShape(0x0405);
  RestoreCursor();
  EXPECT_EQ(SavedCursorShape, 0x0405);
  EXPECT_EQ(BiosGetCursorShape(), 0x0405);
}

TEST_F(StatusTest, MinutesCountAcrossMidnight) {
  clock.Set(2026, 12, 22, 23, 59, 30);
  StartTime = {23, 59, 30};
  CallerInfo.MinutesLeft = 10;
  struct {
    int afterSeconds;
    int16_t on;
  } rows[] = {{0, 0}, {29, 0}, {59, 0}, {60, 1}, {119, 1}, {120, 2}, {3600, 60}, {86399, 1439}};
  int elapsed = 0;
  for (const auto& r : rows) {
    clock.Advance(static_cast<uint64_t>(r.afterSeconds - elapsed) * 1000);
    elapsed = r.afterSeconds;
    EXPECT_EQ(MinutesOn(), r.on) << r.afterSeconds;
    EXPECT_EQ(TimeLeft(), 10 - r.on) << r.afterSeconds;
  }
}

// The minutes count elapsed time: a step of the wall clock ten minutes into a call moves
// neither the minutes on nor the time left.
TEST_F(StatusTest, ClockStepsLeaveTheMinutesAlone) {
  const struct {
    const char* name;
    int64_t step;
  } steps[] = {{"summer time ends", -3600}, {"clock set back 10 s", -10}, {"summer time starts", 3600}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    clock.Set(2026, 12, 22, 14, 30, 0);
    StartMark = MonotonicSeconds();
    clock.Advance(600'000);
    clock.StepWallClock(s.step);
    EXPECT_EQ(MinutesOn(), 10);
    EXPECT_EQ(TimeLeft(), 50);
    clock.Advance(59'000);
    EXPECT_EQ(MinutesOn(), 10);
    clock.Advance(1'000);
    EXPECT_EQ(MinutesOn(), 11);
  }
}

// A screen of distinct cells: character and attribute from the position.
void FillPattern() {
  for (size_t i = 0; i < Video.size(); i += 2) {
    Video[i] = static_cast<uint8_t>(i / 2 * 7);
    Video[i + 1] = static_cast<uint8_t>(i / 2 * 13 + 1);
  }
}

TEST_F(StatusTest, SaveAndRestoreCopyWholeRows) {
  for (bool snow : {false, true}) {
    SCOPED_TRACE(snow);
    CheckSnow = snow;
    FillPattern();
    const VideoMemory original = Video;
    std::array<uint8_t, 4000> whole{};
    ScreenSave(1, 1, 80, 25, whole.data());
    EXPECT_EQ(std::memcmp(whole.data(), original.data(), whole.size()), 0);
    Video.fill(0);
    ScreenRestore(1, 1, 80, 25, whole.data());
    EXPECT_EQ(Video, original);

    std::array<uint8_t, 700> part;
    part.fill(0xAA);
    ScreenSave(1, 7, 80, 10, part.data());
    EXPECT_EQ(std::memcmp(part.data(), &original[6 * 160], 640), 0);
    for (size_t i = 640; i < part.size(); ++i) ASSERT_EQ(part[i], 0xAA) << i;
  }
}

TEST_F(StatusTest, RectanglesArePackedRowAfterRow) {
  FillPattern();
  const VideoMemory original = Video;
  std::array<uint8_t, 11 * 3 * 2> box{};
  ScreenSave(10, 3, 20, 5, box.data());
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(std::memcmp(&box[static_cast<size_t>(r * 22)], &original[static_cast<size_t>((2 + r) * 160 + 9 * 2)], 22), 0);

  Video.fill(0);
  ScreenRestore(10, 3, 20, 5, box.data());
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      size_t at = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
      bool inside = column >= 10 && column <= 20 && row >= 3 && row <= 5;
      ASSERT_EQ(Video[at], inside ? original[at] : 0) << column << "," << row;
      ASSERT_EQ(Video[at + 1], inside ? original[at + 1] : 0) << column << "," << row;
    }
}

TEST_F(StatusTest, RectanglesOffTheScreenCopyNothing) {
  FillPattern();
  const VideoMemory original = Video;
  std::array<uint8_t, 4000> buffer;
  buffer.fill(0x55);
  const int bad[][4] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {20, 1, 10, 2}, {1, 5, 80, 4}};
  for (const auto& b : bad) {
    ScreenSave(b[0], b[1], b[2], b[3], buffer.data());
    ScreenRestore(b[0], b[1], b[2], b[3], buffer.data());
  }
  for (uint8_t byte : buffer) ASSERT_EQ(byte, 0x55);
  EXPECT_EQ(Video, original);
}

TEST_F(StatusTest, RestoredScreenReachesTheHostTerminal) {
  std::array<uint8_t, 4000> buffer{};
  ScreenSave(1, 1, 80, 25, buffer.data());
  FlushScreen();
  const int presents = terminal.presents;
  ScreenRestore(1, 1, 80, 25, buffer.data());
  FlushScreen();
  EXPECT_EQ(terminal.presents, presents + 1);
}

// For a plain caller the repaint is the clear, the characters of rows 1-22 and of row 23 up to
// column 78, and a blank rubbed out again: no colour, no cursor move.
TEST_F(StatusTest, RepaintForAPlainCaller) {
  CallerInfo.BaudRate = 2400;
  CallerInfo.AnsiMode = false;
  std::array<uint8_t, 4000> buffer{};
  for (size_t i = 0; i < buffer.size(); i += 2) {
    buffer[i] = static_cast<uint8_t>('A' + i / 2 % 26);
    buffer[i + 1] = 0x1E;
  }
  ClearSentToLine();
  RepaintScreen(buffer.data(), 5, 5, 7, 0);
  std::string expected = "\x0c";
  for (int i = 0; i < 22 * 80 + 78; ++i) expected += static_cast<char>(buffer[static_cast<size_t>(i) * 2]);
  expected += " \x08";
  EXPECT_EQ(std::string(SentToLine()), expected);
  EXPECT_EQ(ScreenRow(23).substr(0, 78), expected.substr(1 + 22 * 80, 78));
  EXPECT_EQ(AttrAt(40, 10), 0x07);  // no colour for a plain caller
  EXPECT_EQ(WhereX(), 79);          // no cursor move either
  EXPECT_EQ(WhereY(), 23);
}

TEST_F(StatusTest, RepaintSendsAColourOnlyWhenItChanges) {
  CallerInfo.BaudRate = 2400;
  std::array<uint8_t, 4000> buffer{};
  for (size_t i = 0; i < buffer.size(); i += 2) {
    buffer[i] = 'x';
    buffer[i + 1] = i < 160 ? 0x00 : 0x4F;  // row 1 in the last attribute's start value
  }
  ClearSentToLine();
  RepaintScreen(buffer.data(), 1, 1, 7, 0);
  std::string expected = AnsiColorCode(0x07).CStr() + std::string("\x1b[2J\x1b[H") + std::string(80, 'x') +
                         AnsiColorCode(0x4F).CStr() + std::string(21 * 80 + 78, 'x') + AnsiColorCode(0x07).CStr() +
                         " \x08\x1b[1;1H";
  EXPECT_EQ(std::string(SentToLine()), expected);
  EXPECT_EQ(AttrAt(1, 2), 0x4F);
}

}  // namespace

namespace {

// Start-up paints the grey bar for the first time; every end of the program blanks it again.
TEST_F(StatusTest, StartUpPaintsTheAreaAndTheEndBlanksIt) {
  WriteFile("mural.cfg", "GAP\r\nC:\\BBS\r\nThe Board\r\nThe Sysop\r\n0\r\n");
  const char* argv[] = {"muraldoor", "MURAL.CFG", "/l"};
  SetArguments(3, argv);
  CallerInfo = CallerRecord{};
  CallerInfo.DoorName = "MuralBoard v1.3";
  terminal.Type("Sam Local\r");
  DoorStartup();
  EXPECT_EQ(ScreenRow(24).substr(0, 11), " Sam Local ");
  EXPECT_EQ(ScreenRow(25).substr(50, 9), " (LOCAL) ");
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(AttrAt(column, 24), 0x70) << column;
  EXPECT_EQ(WindowTop(), 1);
  EXPECT_EQ(WindowBottom(), 23);
  EXPECT_EQ(BiosGetCursorShape(), SavedCursorShape);  // shown again after the paint

  EXPECT_EQ(RunToEnd([] { Halt(0); }), 0);
  for (int row : {24, 25}) {
    EXPECT_EQ(ScreenRow(row), std::string(80, ' '));
    EXPECT_EQ(AttrAt(1, row), 0x07);
  }
}

}  // namespace
