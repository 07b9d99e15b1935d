// The setup program's answers asked again, as a sysop meets them: the prompt stays the
// system's own, and the row under the refused answer says what the question takes.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

// In the order the program asks. The spelling has to match the screen exactly, since each text is
// compared with a terminal row. The same index picks the entry in kGoodAnswers and is what
// Refused::question refers to.
const std::vector<std::string> kPrompts = {
    "What type of Buletin Board System do tou use (TRIBBS, PCBOARD, GAP): ",
    "Path to gap main files ( with \\ at the end) :",
    "Your BBS name: ",
    "Your name: ",
    "Locked baud rate (0 for unlocked) :",
    "Ask for key pressed after entering line (Y/N): ",
    "Do you want a log file (Y/N) :",
    "Header color (1 to 15) :",
    "Typed line color (1 to 15) :",
    "Minimun security level :",
};
// A row as the terminal shows it: trailing blanks are not there.
std::string Shown(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  // "Your name: " becomes "Your name:"; with its blank kept, the prompt would never match a row
  // where nothing has been typed yet.
  return row;
}

// One accepted answer per prompt. The two empty ones are ENTER alone at the colour questions,
// which the file must then hold as 12 and 11.
const std::vector<std::string> kGoodAnswers = {"gap", ".\\", "The Mural BBS", "Sam Sysop", "0", "Y", "Y", "", "", "0"};

struct Refused {
  const char* name;
  size_t question;  // index in kPrompts
  const char* answer;
  // Compared with the whole row, so the text must be complete.
  const char* hint;
};

class SetupHint : public ::testing::TestWithParam<Refused> {};

TEST_P(SetupHint, FollowsTheRefusedAnswerAndThePromptComesAgain) {
  const Refused& c = GetParam();
  ScratchDir dir;
  PtySession setup;
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path()));
  for (size_t i = 0; i < kPrompts.size(); ++i) {
    ASSERT_TRUE(setup.WaitUntil([&] { return setup.RowText(setup.CursorRow()).starts_with(Shown(kPrompts[i])); }))
        << kPrompts[i] << "\n" << setup.ScreenText();
    if (i == c.question) {
      // Taken before sending, because the cursor then moves on: refused answer on row, hint on row
      // + 1, repeated prompt on row + 2.
      const int row = setup.CursorRow();
      setup.Send(std::string(c.answer) + "\r");
      ASSERT_TRUE(setup.WaitUntil([&] { return setup.RowText(row + 2) == Shown(kPrompts[i]); })) << setup.ScreenText();
      EXPECT_EQ(setup.RowText(row), Shown(kPrompts[i] + c.answer));
      EXPECT_EQ(setup.RowText(row + 1), c.hint);
      EXPECT_EQ(setup.ColoursAt(1, row + 1).foreground, 12);
      EXPECT_EQ(setup.ColoursAt(1, row + 1).background, 1);
      EXPECT_EQ(setup.ColoursAt(1, row + 2).foreground, 15) << "the prompt in white again";
    }
    // Also runs after a refusal, so the repeated question gets its good answer and the loop goes
    // on to the next prompt.
    setup.Send(kGoodAnswers[i] + "\r");
  }
  ASSERT_TRUE(setup.WaitForText("Configuration sucessful... Press a key...")) << setup.ScreenText();
  setup.Send("k");
  EXPECT_EQ(setup.WaitExit(), 0);
  // The same ten lines for each case: the refused answer leaves no trace, and "gap" is stored as
  // "GAP".
  EXPECT_EQ(dir.Read("mural.cfg"),
            CrLfLines({"GAP", ".\\", "The Mural BBS", "Sam Sysop", "0", "Y", "Y", "12", "11", "0"}));
}

const Refused kRefused[] = {
    {"BoardType", 0, "Wildcat", "Accepted: GAP, PCB or PCBOARD, SF, RBBS, WC, TRIBBS, WWIV, DOOR32 (any case)."},
    {"Speed", 4, "fast", "Accepted: 0 for unlocked (ENTER alone too), or a speed from 300 to 115200."},
    {"YesNo", 5, "maybe", "Accepted: Y or N (or YES or NO), in any letter case."},
    {"EmptyYesNo", 6, "", "Accepted: Y or N (or YES or NO), in any letter case."},
    {"Colour", 7, "20", "Accepted: a colour from 1 to 15; ENTER alone takes 12."},
    {"LineColour", 8, "red", "Accepted: a colour from 1 to 15; ENTER alone takes 11."},
    {"Level", 9, "ten", "Accepted: a security level from 0 to 32767; ENTER alone takes 10."},
};

// The name becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, SetupHint, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
