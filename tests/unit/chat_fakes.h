// Fakes for the chat and shell tests: the caller's terminal at the far end of the line,
// and the programs that the sysop's shell would run.
#pragma once

#include <vterm.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/terminal/console.h"
#include "platform/base/cp437.h"
#include "platform/dos/program.h"
#include "runtime/caller.h"
#include "runtime/output.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/memory_line.h"

// The caller's terminal: an 80 x 25 libvterm with the PC's character set.
class CallerTerminal {
 public:
  CallerTerminal() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &CallerTerminal::OnOutput, this);
    state_ = vterm_obtain_state(vt_);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_state_set_bold_highbright(state_, 1);
  }
  ~CallerTerminal() { vterm_free(vt_); }
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;

  // Shows what the door has sent since the last time.
  void Take() {
    TestLine().Flush();  // what the line still holds has been sent by now
    for (char c : SentToLine()) {
      char utf8[4];
      int n = 1;
      utf8[0] = c;
      if (static_cast<uint8_t>(c) >= 0x80) n = EncodeUtf8(kCp437ToUnicode[static_cast<uint8_t>(c)], utf8);
      vterm_input_write(vt_, utf8, static_cast<size_t>(n));
      // As on a BBS caller's (ANSI.SYS) terminal, clearing the screen also homes the cursor.
      last4_ = last4_.substr(1) + c;
      if (last4_ == "\x1b[2J") vterm_input_write(vt_, "\x1b[H", 3);
    }
    wire += SentToLine();
    ClearSentToLine();
  }

  void Reset() {
    vterm_screen_reset(screen_, 1);
    wire.clear();
  }

  std::string Row(int row) const {
    std::string s;
    for (int column = 0; column < 80; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
      uint32_t ch = cell.chars[0];
      int pc = ch < 0x80 ? static_cast<int>(ch) : Cp437FromUnicode(ch);
      s += ch == 0 ? ' ' : static_cast<char>(pc < 0 ? '?' : pc);
    }
    return s;
  }

  // PC colour number of the cell's foreground.
  int Foreground(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return 7;
    static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int idx = cell.fg.indexed.idx;
    return kPc[idx & 7] | (idx & 8);
  }

  int CursorColumn() const { return Cursor().col + 1; }
  int CursorRow() const { return Cursor().row + 1; }

  bool answers = true;  // a terminal that answers the cursor position request
  std::string wire;     // every byte it was sent

 private:
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos;
  }
  static void OnOutput(const char* bytes, size_t len, void* user) {
    if (static_cast<CallerTerminal*>(user)->answers) LineReceive(std::string_view(bytes, len));
  }

  std::string last4_ = "    ";
  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// Records each program the door runs, and runs body meanwhile (what the sysop does in it).
class FakePrograms final : public ProgramHost {
 public:
  void Run(const char* path) override {
    runs.emplace_back(path);
    if (body) body();
  }
  std::vector<std::string> runs;
  std::function<void()> body;
};

// The door's screen before a chat or a shell, on both screens: a line in yellow on blue, one
// in red, and the cursor at column 20, row 9 in light green. ExpectBack checks that both
// screens show it again (a repaint leaves out columns 79-80 of row 23), with the cursor and
// the colour where they were.
class DoorScreenBefore {
 public:
  explicit DoorScreenBefore(CallerTerminal& caller) : caller_(caller) {
    DoorSetColor(14, 1);
    DoorWrite("The wall, in yellow on blue");
    DoorGotoXY(5, 7);
    DoorSetColor(12, 0);
    DoorWrite("red text");
    DoorGotoXY(20, 9);
    DoorSetColor(10, 0);
    caller.Take();
    caller.wire.clear();
    video_ = Video;
    attr_ = TextAttr;
    for (int row = 1; row <= 23; ++row) callerRows_[row] = caller.Row(row);
  }

  void ExpectBack() const {
    caller_.Take();
    for (int row = 1; row <= 23; ++row) {
      SCOPED_TRACE(testing::Message() << "row " << row);
      const size_t cells = row < 23 ? 80 : 78;
      for (size_t c = 0; c < cells; ++c) {
        const size_t at = static_cast<size_t>((row - 1) * 160) + c * 2;
        EXPECT_EQ(Video[at], video_[at]) << "column " << c + 1;
        EXPECT_EQ(Video[at + 1], video_[at + 1]) << "column " << c + 1;
      }
      EXPECT_EQ(caller_.Row(row).substr(0, cells), callerRows_[row].substr(0, cells));
    }
    EXPECT_EQ(caller_.Foreground(1, 1), 14);
    EXPECT_EQ(caller_.Foreground(5, 7), 12);
    EXPECT_EQ(WhereX(), 20);
    EXPECT_EQ(WhereY(), 9);
    EXPECT_EQ(caller_.CursorColumn(), 20);
    EXPECT_EQ(caller_.CursorRow(), 9);
    EXPECT_EQ(TextAttr, attr_);
  }

 private:
  CallerTerminal& caller_;
  VideoMemory video_{};
  uint8_t attr_ = 0;
  std::string callerRows_[24];
};

// A remote call of an ANSI caller at 2400 bps, in the door's window, started at the fake
// clock's time.
class RemoteCallTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Window(1, 1, 80, 23);
    StartTime = {14, 30, 0};
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiMode = true;
    CallerInfo.UserName = "Ann Example";
    CallerInfo.DoorName = "MuralBoard v1.3";
  }
};
