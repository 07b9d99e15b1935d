// A sysop's terminal whose TERM this machine does not know (kitty, foot, ghostty over ssh),
// an unset TERM, and TERM=dumb on a real terminal: both programs draw with a terminfo entry
// that is installed, and say once on stderr, when they end, which one and why.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

struct TermCase {
  const char* env;    // the TERM setting; "TERM" alone unsets it
  const char* cause;  // what the note says of it
  const char* name;
};

const TermCase kTermCases[] = {
    {"TERM=xterm-kitty-not-installed", "the terminal type 'xterm-kitty-not-installed' (TERM) is unknown here: it has no terminfo entry",
     "Unknown"},
    {"TERM", "TERM is not set", "Unset"},
    {"TERM=dumb", "the terminal type 'dumb' (TERM) cannot place the cursor", "Dumb"},
};

std::string Note(const char* program, const TermCase& c) {
  return std::string(program) + ": " + c.cause + "; the local screen was drawn as xterm-256color";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ProgramsOnAnyTerminal : public ::testing::TestWithParam<TermCase> {};

TEST_P(ProgramsOnAnyTerminal, TheDoorTakesALocalLogonAndSaysWhichTerminalItDrewAs) {
  ScratchDir dir(true);
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path(), {GetParam().env}));
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText() << door.Output();
  door.Send("Sam\r");
  // The wall's prompt and the status area are drawn.
  EXPECT_TRUE(door.WaitUntil([&] {
    return door.ScreenText().find("Please enter your line (ENTER to abort) :") != std::string::npos &&
           door.RowText(25).find(" Security Level: 0") == 0;
  })) << door.ScreenText();
  door.Kill(SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(door.TerminalModesAsAtStart());
  EXPECT_EQ(Count(door.Output(), Note("muraldoor", GetParam())), 1u) << door.Output();
  EXPECT_EQ(door.Output().find("Local logon needs the local keyboard"), std::string::npos);
}

TEST_P(ProgramsOnAnyTerminal, TheSetupProgramAsksItsQuestionsAndSaysWhichTerminalItDrewAs) {
  ScratchDir dir;
  PtySession setup;
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path(), {GetParam().env}));
  ASSERT_TRUE(setup.WaitForText("What type of Buletin Board System do tou use")) << setup.ScreenText() << setup.Output();
  EXPECT_EQ(setup.ColoursAt(1, 3).background, 1) << "drawn in colour";
  setup.Send("\x03");
  EXPECT_EQ(setup.WaitExit(), 130);
  EXPECT_TRUE(setup.TerminalModesAsAtStart());
  EXPECT_EQ(Count(setup.Output(), Note("muralsetup", GetParam())), 1u) << setup.Output();
  EXPECT_FALSE(dir.Exists("mural.cfg"));
}

INSTANTIATE_TEST_SUITE_P(Terms, ProgramsOnAnyTerminal, ::testing::ValuesIn(kTermCases),
                         [](const ::testing::TestParamInfo<TermCase>& info) { return std::string(info.param.name); });

}  // namespace
