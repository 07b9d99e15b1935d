// Several nodes of a board in one door folder, end to end: calls that overlap, with the log
// off.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

constexpr const char* kNamePrompt = "Please enter your name:";
constexpr const char* kLinePrompt = "Please enter your line (ENTER to abort) :";

std::string Wall() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("Writer " + std::to_string(i) + " on 1/12/2026 at 9:00 wrote :");
    lines.push_back("Wall text number " + std::to_string(i));
  }
  return CrLfLines(lines);
}

}  // namespace

// Two local calls overlap in one folder with the log off (line 7 "N"): each node erases the
// log as it ends, and the node that ends second finds it erased already. That is done.
TEST(NodesE2E, TwoOverlappingCallsWithTheLogOffBothEndCleanly) {
  ScratchDir dir;
  dir.Write("MURAL.CFG", CrLfLines({"GAP", ".\\", "Test Board", "Sam Sysop", "0", "N", "N", "12", "11", "0"}));
  dir.Write("mural.txt", Wall());
  PtySession first, second;
  for (PtySession* node : {&first, &second}) {
    ASSERT_TRUE(node->Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path()));
    ASSERT_TRUE(node->WaitForText(kNamePrompt)) << node->ScreenText();
    node->Send("Sam Caller\r");
    ASSERT_TRUE(node->WaitForText(kLinePrompt)) << node->ScreenText();
  }
  for (PtySession* node : {&first, &second}) {
    node->Send("\r");
    EXPECT_EQ(node->WaitExit(10000), 0) << node->ScreenText();
    EXPECT_EQ(node->ScreenText().find("Unable to erase"), std::string::npos) << node->ScreenText();
    EXPECT_FALSE(dir.Exists("MURAL.LOG"));
  }
  EXPECT_EQ(dir.Read("mural.txt"), Wall());
}
