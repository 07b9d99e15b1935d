// The local logon's name prompt as a sysop leaves it: F9, the door's quit key at every wait,
// and Ctrl-C end the door cleanly there too; the call's other keys wait for the call.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

std::string LocalConfig() {
  return CrLfLines({"GAP", "C:\\GAP\\", "Test Board", "Sam Sysop", "0", "Y", "Y", "12", "11", "0"});
}

struct LeavingKey {
  const char* name;
  std::string keys;  // typed at the prompt, after a part of a name
};

class NamePromptE2E : public ::testing::TestWithParam<LeavingKey> {
 protected:
  ScratchDir dir;
  PtySession door;

  void StartAtThePrompt() {
    dir.Write("MURAL.CFG", LocalConfig());
    dir.Write("mural.txt", "");
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path()));
    ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  }
};

TEST_P(NamePromptE2E, EndsTheDoorWithExitZeroAndTheTerminalRestored) {
  StartAtThePrompt();
  door.Send("Sam");
  ASSERT_TRUE(door.WaitForText("name: Sam")) << door.ScreenText();
  door.Send(GetParam().keys);
  EXPECT_EQ(door.WaitExit(5000), 0) << door.ScreenText();
  EXPECT_TRUE(door.TerminalModesAsAtStart());
  EXPECT_TRUE(door.CursorVisible());
  EXPECT_FALSE(door.AltScreen());
  EXPECT_EQ(door.RowText(24), "");
  EXPECT_EQ(door.RowText(25), "");
  // No call began: no log was made, the wall is as it was.
  EXPECT_FALSE(dir.Exists("MURAL.LOG"));
  EXPECT_EQ(dir.Read("mural.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, NamePromptE2E,
                         ::testing::Values(LeavingKey{"F9", Keys::F(9)}, LeavingKey{"CtrlC", "\x03"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The keys that act inside a call (chat, shell, more time) do nothing before it: the prompt
// takes the name that follows them.
TEST_F(NamePromptE2E, OtherFunctionKeysAreIgnored) {
  StartAtThePrompt();
  door.Send(Keys::F(10));
  door.Send(Keys::AltD);
  door.Send(Keys::F(7));
  door.Send("Sam");
  door.Send(Keys::Enter);
  ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
  door.Send(Keys::F(9));
  EXPECT_EQ(door.WaitExit(5000), 0);
}

}  // namespace

namespace {

// A terminal smaller than the door's screen is named before the call begins, at the prompt,
// in words; one large enough gets no note.
struct TerminalSize {
  const char* name;
  int rows, columns;
  const char* note;  // empty: none
};

class SmallTerminalE2E : public ::testing::TestWithParam<TerminalSize> {};

TEST_P(SmallTerminalE2E, IsNamedAtTheNamePrompt) {
  const TerminalSize& size = GetParam();
  ScratchDir dir;
  dir.Write("MURAL.CFG", LocalConfig());
  dir.Write("mural.txt", "");
  PtySession door;
  door.SetSize(size.rows, size.columns);
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path()));
  ASSERT_TRUE(door.WaitForText("Please enter your name:")) << door.ScreenText();
  std::string screen = door.ScreenText();
  // The note's words may be split over two rows, never inside a word.
  std::string joined;
  for (char c : screen) joined += c == '\n' ? ' ' : c;
  if (size.note[0] == '\0') {
    EXPECT_EQ(screen.find("needs 80 x 25"), std::string::npos) << screen;
  } else {
    EXPECT_NE(joined.find(size.note), std::string::npos) << screen;
    EXPECT_NE(joined.find("Make the window 80 x 25 to see all of it."), std::string::npos) << screen;
  }
  door.Send(Keys::F(9));
  EXPECT_EQ(door.WaitExit(5000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallTerminalE2E,
    ::testing::Values(
        TerminalSize{"Rows24", 24, 80,
                     "This terminal is 80 x 24, and the door needs 80 x 25: the status area's bottom row "
                     "(security level, time left) will not show."},
        TerminalSize{"Columns70", 25, 70, "This terminal is 70 x 25, and the door needs 80 x 25: the screen will be cut."},
        TerminalSize{"Full", 25, 80, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
