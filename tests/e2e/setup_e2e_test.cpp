// The setup program as a sysop runs it: in a terminal, answering the ten questions, and the
// door then started on the file it wrote; also the runs where it cannot do its work.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

const std::string kBoardPrompt = "What type of Buletin Board System do tou use (TRIBBS, PCBOARD, GAP):";
const std::string kTitle = std::string(20, ' ') + "░▒▓█   MuralBoard v1.3 configuration   █▓▒░";

// A drop file of a local call (port COM0:), for a start-up that reads the drop file.
std::string LocalDoorSys() {
  std::vector<std::string> lines(38, "x");
  lines[0] = "COM0:";
  lines[1] = "0";
  lines[3] = "1";
  lines[9] = "John Caller";
  lines[14] = "50";
  lines[18] = "30";
  lines[19] = "GR";
  return CrLfLines(lines);
}

class SetupE2E : public ::testing::Test {
 protected:
  ScratchDir dir{true};
  PtySession setup;

  // Waits for the prompt, then types the answer and Enter.
  void Answer(const std::string& prompt, const std::string& answer) {
    ASSERT_TRUE(setup.WaitForText(prompt)) << setup.ScreenText();
    setup.Send(answer);
    setup.Send(Keys::Enter);
  }

  // A door start-up on the written file: true when no start-up message showed.
  // The door's question for the caller's line: it has started, read its files and shown the wall.
  static constexpr const char* kLinePrompt = "Please enter your line (ENTER to abort) :";
  static bool DoorStartsWithoutComplaint(PtySession& door) {
    std::string screen = door.ScreenText();
    return screen.find("■ ERROR") == std::string::npos && screen.find("■ Error") == std::string::npos;
  }
};

TEST_F(SetupE2E, WritesAConfigurationThatTheDoorAccepts) {
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path()));
  // The terminal may be drawn in any order: wait for the whole of what is looked at.
  ASSERT_TRUE(setup.WaitUntil([&] { return setup.RowText(1) == kTitle && setup.RowText(3) == kBoardPrompt; }))
      << setup.ScreenText();

  // The title bar fills row 1, white on light grey; the rest of the screen is blue.
  EXPECT_EQ(setup.RowText(1), kTitle);
  for (int column : {1, 21, 40, 80}) {
    EXPECT_EQ(setup.ColoursAt(column, 1).foreground, 15) << column;
    EXPECT_EQ(setup.ColoursAt(column, 1).background, 7) << column;
  }
  EXPECT_EQ(setup.RowText(2), "");
  EXPECT_EQ(setup.ColoursAt(1, 2).background, 1);
  EXPECT_EQ(setup.ColoursAt(80, 25).background, 1);
  EXPECT_EQ(setup.RowText(3), kBoardPrompt);
  EXPECT_EQ(setup.ColoursAt(1, 3).foreground, 15);
  EXPECT_EQ(setup.CursorRow(), 3);
  EXPECT_EQ(setup.CursorColumn(), static_cast<int>(kBoardPrompt.size()) + 2);

  setup.Send("Wildcat\r");  // not a board type of the door: asked again
  ASSERT_TRUE(setup.WaitUntil([&] {
    return setup.RowText(3) == kBoardPrompt + " Wildcat" && setup.RowText(5) == kBoardPrompt &&
           setup.ColoursAt(static_cast<int>(kBoardPrompt.size()) + 2, 3).foreground == 14;
  })) << setup.ScreenText();
  EXPECT_EQ(setup.ColoursAt(static_cast<int>(kBoardPrompt.size()) + 2, 3).foreground, 14) << "answers in yellow";
  EXPECT_EQ(setup.ColoursAt(static_cast<int>(kBoardPrompt.size()) + 2, 3).background, 1);
  setup.Send("gap\r");

  Answer("Path to gap main files ( with \\ at the end) :", ".\\");
  Answer("Your BBS name:", "The Mural BBS");
  Answer("Your name:", "Sam Sysop");
  Answer("Locked baud rate (0 for unlocked) :", "0");
  Answer("Ask for key pressed after entering line (Y/N):", "N");
  Answer("Do you want a log file (Y/N) :", "Y");
  Answer("Header color (1 to 15) :", "");
  Answer("Typed line color (1 to 15) :", "");
  Answer("Minimun security level :", "0");

  // The asked-again question pushed the closing line past row 24: the screen scrolled by one.
  ASSERT_TRUE(setup.WaitUntil([&] {
    return setup.RowText(25) == "Configuration sucessful... Press a key..." &&
           setup.RowText(2) == kBoardPrompt + " Wildcat" && setup.RowText(22) == "Minimun security level :0" &&
           setup.ColoursAt(16, 8).foreground == 14;
  })) << setup.ScreenText();
  EXPECT_EQ(setup.RowText(8), "Your BBS name: The Mural BBS");
  EXPECT_EQ(setup.ColoursAt(16, 8).foreground, 14);
  EXPECT_EQ(setup.RowText(9), "");
  EXPECT_EQ(setup.RowText(22), "Minimun security level :0");
  EXPECT_EQ(setup.RowText(25), "Configuration sucessful... Press a key...");
  EXPECT_EQ(setup.ColoursAt(1, 25).foreground, 12);
  EXPECT_EQ(setup.ColoursAt(1, 25).background, 1);
  // The sample installation's MURAL.CFG is the file it replaced: names match in any case.
  EXPECT_FALSE(dir.Exists("mural.cfg"));
  EXPECT_EQ(dir.Read("MURAL.CFG"),
            CrLfLines({"GAP", ".\\", "The Mural BBS", "Sam Sysop", "0", "N", "Y", "12", "11", "0"}));

  setup.Send(Keys::F(1));  // any key, a function key too
  EXPECT_EQ(setup.WaitExit(), 0);
  EXPECT_EQ(setup.RowText(1), "Thank you for using MuralBoard v1.3");
  EXPECT_EQ(setup.ColoursAt(1, 1).foreground, 7);
  EXPECT_EQ(setup.ColoursAt(1, 1).background, 0);
  EXPECT_TRUE(setup.TerminalInNormalMode());

  // The door takes the file: a local logon, ...
  {
    PtySession door;
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"mural.cfg", "/L"}, dir.Path()));
    ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
    door.Send("Sam\r");
    EXPECT_TRUE(door.WaitForText(kLinePrompt)) << door.ScreenText();
    EXPECT_TRUE(DoorStartsWithoutComplaint(door)) << door.ScreenText();
    if (door.WaitExit(1000) == -1) door.Kill(SIGTERM);
    EXPECT_EQ(door.WaitExit(), 0);
  }
  // ... and a call from the board, whose drop file lies where line 2 says.
  {
    dir.Write("DOOR.SYS", LocalDoorSys());
    PtySession door;
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path()));
    EXPECT_TRUE(door.WaitForText(kLinePrompt)) << door.ScreenText();
    EXPECT_TRUE(DoorStartsWithoutComplaint(door)) << door.ScreenText();
    if (door.WaitExit(1000) == -1) door.Kill(SIGTERM);
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

TEST_F(SetupE2E, ReadOnlyConfigurationIsReportedWithoutWaitingForAKey) {
  dir.Write("MURAL.CFG", "kept\r\n");
  ASSERT_EQ(chmod(dir.File("MURAL.CFG").c_str(), 0444), 0);
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path()));
  EXPECT_EQ(setup.WaitExit(), 5);
  EXPECT_NE(setup.ScreenText().find("■ ERROR: Unable to write 'mural.cfg': access denied (DOS error 5)!"),
            std::string::npos)
      << setup.ScreenText();
  EXPECT_TRUE(setup.TerminalInNormalMode());
  EXPECT_EQ(dir.Read("MURAL.CFG"), "kept\r\n");
}

TEST(SetupWithoutTerminal, SaysSoAndLeavesTheFileAlone) {
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(MURALSETUP_PATH, {}, dir.Path(), "GAP\r\n");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.exitCode, -1) << "it must not wait for keys that cannot come";
  EXPECT_NE(run.err.find("no terminal"), std::string::npos) << run.err;
  EXPECT_FALSE(dir.Exists("mural.cfg"));
}

}  // namespace
