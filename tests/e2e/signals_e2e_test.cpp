// Every stop signal at every stage where a program waits: the door and the setup program end
// through their exit procedure, and the terminal is left in exactly the modes it had before.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

enum class Stage { NamePrompt, LinePrompt, WallUpdate, ClosingPause, FinalKey };

struct StopCase {
  Stage stage;
  int signal;
  const char* name;
};

std::string Config(bool askForKey) {
  return CrLfLines({"GAP", "C:\\GAP\\", "Test Board", "Sam Sysop", "0", askForKey ? "Y" : "N", "Y", "12", "11", "0"});
}

class DoorStopAtEveryStage : public ::testing::TestWithParam<StopCase> {
 protected:
  ScratchDir dir;
  PtySession door;
};

TEST_P(DoorStopAtEveryStage, EndsThroughTheExitProcedureWithTheTerminalAsBefore) {
  const StopCase& c = GetParam();
  const std::string wall = CrLfLines(std::vector<std::string>(16, "old"));
  dir.Write("mural.txt", wall);
  dir.Write("MURAL.CFG", Config(c.stage != Stage::ClosingPause));
  // Another node holds the wall's lock: the door waits for it in the middle of its update.
  int lock = -1;
  if (c.stage == Stage::WallUpdate) {
    lock = open(dir.File("mural.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(lock, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(lock, F_OFD_SETLK, &whole), 0);
  }

  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path()));
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  if (c.stage != Stage::NamePrompt) {
    door.Send("Sam\r");
    ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
  }
  switch (c.stage) {
    case Stage::NamePrompt:
    case Stage::LinePrompt:
      break;
    case Stage::WallUpdate: {
      door.Send("a new line\r");
      // The lock file open: from then on the door waits for the lock, in the middle of its
      // update, nothing of the new wall written yet.
      ASSERT_TRUE(WaitForOpen(door, dir.File("mural.lck"))) << "the door never waited for the wall's lock";
      break;
    }
    case Stage::ClosingPause:
      door.Send("\r");
      ASSERT_TRUE(door.WaitForText("Returning to Test Board. Please Wait...")) << door.ScreenText();
      break;
    case Stage::FinalKey:
      door.Send("\r");
      ASSERT_TRUE(door.WaitForText("Press a key to return to Test Board ...")) << door.ScreenText();
      break;
  }

  door.Kill(c.signal);
  EXPECT_EQ(door.WaitExit(), 0) << "a stop signal is a stop like a lost carrier";
  EXPECT_TRUE(door.TerminalModesAsAtStart());
  EXPECT_TRUE(door.CursorVisible());
  EXPECT_FALSE(door.AltScreen());
  // The exit procedure ran: the status area is blank, the cursor at its start.
  EXPECT_EQ(door.RowText(24), "") << door.ScreenText();
  EXPECT_EQ(door.RowText(25), "");
  EXPECT_EQ(door.CursorRow(), 24);
  EXPECT_EQ(door.CursorColumn(), 1);
  EXPECT_EQ(dir.Read("mural.txt"), wall) << "a stop before the new wall is in place leaves the old one";
  if (lock >= 0) close(lock);
}

const StopCase kStopCases[] = {
    {Stage::NamePrompt, SIGINT, "NamePromptSIGINT"},     {Stage::NamePrompt, SIGQUIT, "NamePromptSIGQUIT"},
    {Stage::LinePrompt, SIGINT, "LinePromptSIGINT"},     {Stage::LinePrompt, SIGQUIT, "LinePromptSIGQUIT"},
    {Stage::WallUpdate, SIGINT, "WallUpdateSIGINT"},     {Stage::WallUpdate, SIGQUIT, "WallUpdateSIGQUIT"},
    {Stage::ClosingPause, SIGINT, "ClosingPauseSIGINT"}, {Stage::ClosingPause, SIGQUIT, "ClosingPauseSIGQUIT"},
    {Stage::FinalKey, SIGINT, "FinalKeySIGINT"},         {Stage::FinalKey, SIGQUIT, "FinalKeySIGQUIT"},
    {Stage::FinalKey, SIGTERM, "FinalKeySIGTERM"},       {Stage::LinePrompt, SIGHUP, "LinePromptSIGHUP"},
};

INSTANTIATE_TEST_SUITE_P(Stages, DoorStopAtEveryStage, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The setup program left at its first or last question, by a signal or by Ctrl-C typed at
// the keyboard: nothing is written, the exit code says it was broken off, the terminal is
// as it was.
struct SetupStop {
  bool lastQuestion;
  int signal;  // 0: Ctrl-C typed
  int exitCode;
  const char* name;
};

class SetupStopped : public ::testing::TestWithParam<SetupStop> {};

TEST_P(SetupStopped, WritesNothingAndLeavesTheTerminalAsBefore) {
  const SetupStop& c = GetParam();
  ScratchDir dir;
  PtySession setup;
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path()));
  ASSERT_TRUE(setup.WaitForText("What type of Buletin Board System do tou use")) << setup.ScreenText();
  if (c.lastQuestion) {
    for (const char* answer : {"GAP", "/bbs/", "The BBS", "Sam", "0", "Y", "Y", "", ""}) {
      setup.Send(answer);
      setup.Send("\r");
    }
    ASSERT_TRUE(setup.WaitForText("Minimun security level :")) << setup.ScreenText();
  }
  setup.Send("1");
  ASSERT_TRUE(setup.WaitForText(c.lastQuestion ? "Minimun security level :1\n" : "GAP): 1\n")) << setup.ScreenText();
  if (c.signal == 0)
    setup.Send("\x03");
  else
    setup.Kill(c.signal);
  EXPECT_EQ(setup.WaitExit(), c.exitCode);
  EXPECT_TRUE(setup.TerminalModesAsAtStart());
  EXPECT_TRUE(setup.CursorVisible());
  EXPECT_FALSE(dir.Exists("mural.cfg"));
}

const SetupStop kSetupStops[] = {
    {false, 0, 130, "FirstQuestionCtrlC"},      {true, 0, 130, "LastQuestionCtrlC"},
    {false, SIGINT, 130, "FirstQuestionSIGINT"}, {true, SIGQUIT, 131, "LastQuestionSIGQUIT"},
    {true, SIGTERM, 143, "LastQuestionSIGTERM"},
};

INSTANTIATE_TEST_SUITE_P(Stops, SetupStopped, ::testing::ValuesIn(kSetupStops),
                         [](const ::testing::TestParamInfo<SetupStop>& info) { return std::string(info.param.name); });

}  // namespace
