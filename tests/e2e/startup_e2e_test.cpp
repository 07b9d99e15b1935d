// The door's start-up as a sysop meets it: run in a terminal, with and without a
// configuration file, the local logon, a stop by signal, and a run with no terminal at all.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

const std::string kNoConfigMessage = "■ ERROR: Config file name not specified on command line!";

// A configuration for a local try-out: board GAP, unlocked, no minimum security level.
std::string LocalConfig() {
  return CrLfLines({"GAP", "C:\\GAP\\", "Test Board", "Sam Sysop", "0", "Y", "Y", "12", "11", "0"});
}

class DoorStartupE2E : public ::testing::Test {
 protected:
  ScratchDir dir;
  PtySession door;

  // A wall for the door to show once a logon gets that far (an empty file: eight empty entries).
  void SetUp() override { dir.Write("mural.txt", ""); }

  void Run(const std::vector<std::string>& args) { ASSERT_TRUE(door.Start(MURALDOOR_PATH, args, dir.Path())); }

  // After the logon the door shows the wall: ENTER alone at the line prompt, then a key to
  // return, and it ends 2.5 seconds later.
  void LeaveTheDoor() {
    ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
    door.Send(Keys::Enter);
    ASSERT_TRUE(door.WaitForText("Press a key to return to Test Board ...")) << door.ScreenText();
    door.Send("k");
    EXPECT_EQ(door.WaitExit(8000), 0);
  }

  // Once the program has ended: the terminal in its normal mode, on its normal screen, the
  // cursor shown, and the status rows 24-25 blank with the cursor at the start of row 24.
  void ExpectLeftAsDosWould() {
    EXPECT_FALSE(door.AltScreen()) << "the screen must stay in the terminal's normal screen";
    EXPECT_TRUE(door.TerminalInNormalMode());
    EXPECT_TRUE(door.CursorVisible());
    EXPECT_EQ(door.RowText(24), "");
    EXPECT_EQ(door.RowText(25), "");
    EXPECT_EQ(door.CursorRow(), 24);
    EXPECT_EQ(door.CursorColumn(), 1);
  }
};

TEST_F(DoorStartupE2E, NoArgumentsRingsTwiceAndLeavesTheMessageOnScreen) {
  Run({});
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Bells(), 2);
  // The message is still there after the end: the program did not draw on a screen of its own.
  EXPECT_EQ(door.RowText(1), kNoConfigMessage);
  ExpectLeftAsDosWould();
}

TEST_F(DoorStartupE2E, MissingConfigFileIsNamedAsTyped) {
  Run({"x.cfg"});
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.RowText(1), "■ ERROR: Unable to open file 'x.cfg'!");
  EXPECT_EQ(door.Bells(), 2);
  ExpectLeftAsDosWould();
}

TEST_F(DoorStartupE2E, LocalLogonAsksUntilANameIsGiven) {
  dir.Write("MURAL.CFG", LocalConfig());
  Run({"MURAL.CFG", "/l"});
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  EXPECT_EQ(door.RowText(1), "■ Local Logon");
  EXPECT_EQ(door.RowText(2), "■ Please enter your name:");
  EXPECT_EQ(door.CursorRow(), 2);
  EXPECT_EQ(door.CursorColumn(), 27);  // after the prompt's blank
  EXPECT_FALSE(door.AltScreen());

  door.Send(Keys::Enter);  // nothing typed: the question again, on the next row
  ASSERT_TRUE(door.WaitForText("name:\n■ Please enter your name:")) << door.ScreenText();
  EXPECT_EQ(door.CursorRow(), 3);

  door.Send("Sam Sysop");
  ASSERT_TRUE(door.WaitForText("■ Please enter your name: Sam Sysop")) << door.ScreenText();
  door.Send(Keys::Enter);
  LeaveTheDoor();
  ExpectLeftAsDosWould();
}

// A board stops the door with SIGHUP (caller gone), then SIGTERM.
class DoorStopSignal : public DoorStartupE2E, public ::testing::WithParamInterface<int> {};

TEST_P(DoorStopSignal, AtTheNamePromptEndsCleanly) {
  dir.Write("MURAL.CFG", LocalConfig());
  Run({"MURAL.CFG", "/L"});
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  door.Kill(GetParam());
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectLeftAsDosWould();
  EXPECT_EQ(door.RowText(1), "■ Local Logon") << "the last screen stays visible";
}

INSTANTIATE_TEST_SUITE_P(Signals, DoorStopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// The sysop closes the terminal window the door runs in. As the door's controlling terminal
// it sends SIGHUP; handed over without being made the door's own, it sends nothing, and the
// door has to see for itself that the terminal is gone instead of waking for it forever.
class DoorTerminalClosed : public DoorStartupE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(DoorTerminalClosed, AtTheNamePromptEndsTheDoor) {
  dir.Write("MURAL.CFG", LocalConfig());
  if (!GetParam()) door.WithoutControllingTerminal();
  Run({"MURAL.CFG", "/L"});
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  door.CloseTerminal();
  EXPECT_EQ(door.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, DoorTerminalClosed, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Controlling" : "NotControlling");
                         });

TEST_F(DoorStartupE2E, FunctionAndCursorKeysAtTheNamePromptAreNotTyped) {
  dir.Write("MURAL.CFG", LocalConfig());
  Run({"MURAL.CFG", "/L"});
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  // Keys ncurses knows, a key sequence it does not know, and Alt-D: none of them is text.
  door.Send(Keys::F(6) + std::string(Keys::Home) + std::string(Keys::Left) + "\x1b[1;5A" + Keys::AltD + "Al");
  ASSERT_TRUE(door.WaitForText("name: Al")) << door.ScreenText();
  door.Send(std::string(Keys::Backspace) + "n\r");
  LeaveTheDoor();
  EXPECT_EQ(door.RowText(2), "") << "the screen is cleared after the logon";
}

// The status area's second row does not fit: the door runs all the same, and the sysop is
// told so where the board goes on, at row 24, after the door's screen.
TEST_F(DoorStartupE2E, OnATwentyFourRowTerminalTheBoardGoesOnAtRow24AfterANote) {
  door.SetSize(24, 80);
  Run({});
  EXPECT_EQ(door.WaitExit(), 0);
  const std::string note =
      "muraldoor: the terminal was 80 columns by 24 rows, smaller than the local screen's 80 by 25: the screen was cut";
  // The note started on row 24 and wrapped once; the terminal scrolled by two rows.
  EXPECT_EQ(door.RowText(22), note.substr(0, 80)) << door.ScreenText();
  EXPECT_EQ(door.RowText(23), note.substr(80));
  EXPECT_EQ(door.RowText(24), "");
  EXPECT_EQ(door.CursorRow(), 24);
  EXPECT_EQ(door.CursorColumn(), 1);
  EXPECT_FALSE(door.AltScreen());
}

// Terminals a sysop runs the door in, each with its own way of clearing, colouring and
// switching screens.
class DoorOnTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(DoorOnTerminal, DrawsOnTheNormalScreenFromItsTopLeft) {
  ScratchDir dir;
  PtySession door;
  // The board's last lines are on the screen, wider than the door's message, and the cursor
  // below them.
  const std::string boardLine = "board " + std::string(70, '=') + "\r\n";
  door.Preload(boardLine + boardLine + boardLine + "running door...\r\n");
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {}, dir.Path(), {std::string("TERM=") + GetParam()}));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.RowText(1), kNoConfigMessage);
  EXPECT_EQ(door.ScreenText().find("board"), std::string::npos) << door.ScreenText();
  EXPECT_EQ(door.Bells(), 2);
  EXPECT_FALSE(door.AltScreen());
  EXPECT_TRUE(door.TerminalInNormalMode());
  EXPECT_EQ(door.ColoursAt(1, 1).foreground, 7);
  EXPECT_EQ(door.ColoursAt(1, 1).background, 0);
  EXPECT_EQ(door.CursorRow(), 24);
  EXPECT_EQ(door.CursorColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(Terminals, DoorOnTerminal,
                         ::testing::Values("xterm", "xterm-256color", "screen", "tmux-256color", "linux", "vt100"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(DoorWithoutTerminal, StartupMessageGoesToStderrAsUtf8) {
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, kNoConfigMessage + "\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace

// A caller on standard I/O owns the terminal the door runs on, whichever port leads there:
// the sysop's screen is not drawn there, no byte of the caller's is read as a sysop key, and
// the local logon, which needs the sysop's keyboard, is refused plainly.
class DoorCallerOnStdio : public DoorStartupE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(DoorCallerOnStdio, KeepsTheLocalScreenOffTheTerminal) {
  dir.Write("MURAL.CFG", LocalConfig());
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path(), {GetParam()}));
  EXPECT_EQ(door.WaitExit(), 0);
  // stderr is the caller's line here: the message comes in the line's character set.
  const std::string box = std::string(GetParam()).find(",utf8") != std::string::npos ? "■" : "\xFE";
  EXPECT_NE(door.Output().find(box + " ERROR: Local logon needs the local keyboard!"), std::string::npos) << door.Output();
  EXPECT_EQ(door.Output().find("\x1b"), std::string::npos) << "no screen is drawn for the sysop";
}

INSTANTIATE_TEST_SUITE_P(Ports, DoorCallerOnStdio,
                         ::testing::Values("MURAL_COM1=stdio", "MURAL_COM2=stdio", "MURAL_COM3=stdio,utf8",
                                           "MURAL_COM4=stdio,raw"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "COM" + std::string(1, info.param[9]);
                         });
