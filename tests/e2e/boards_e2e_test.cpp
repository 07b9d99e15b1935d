// The door started by each board type on the board's own drop file, as a sysop sets it up:
// the shipped sample of every board, a local call. The status area names the caller with
// the level the drop file gave, and a caller below the minimum is turned away by name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

struct BoardSample {
  const char* type;    // line 1 of MURAL.CFG, as sysops write it
  const char* folder;  // under examples/boards/
  const char* name;    // the caller in the sample
  int level;
  const char* file;    // the drop file, as the messages name it
};

const BoardSample kSamples[] = {
    {"GAP", "GAP", "Ruth Calloway", 50, "DOOR.SYS"},
    {"rbbs", "RBBS", "WALTER KOWALSKI", 30, "DORINFO1.DEF"},
    {"WC", "WC", "JUNE PARK", 20, "CALLINFO.BBS"},
    {"SF", "SF", "Marcus Bell", 40, "SFDOORS.DAT"},
    {"PCB", "PCB", "HELEN MARSH", 70, "PCBOARD.SYS"},
    {"WWIV", "WWIV", "Dana Whitfield", 60, "CHAIN.TXT"},
    {"TriBBS", "TRIBBS", "Otto Reyes", 25, "TRIBBS.SYS"},
    {"DOOR32", "DOOR32", "Lena Ostrova", 60, "DOOR32.SYS"},
};

std::ostream& operator<<(std::ostream& out, const BoardSample& b) { return out << b.type; }

std::string Wall() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("CALLER " + std::to_string(i) + " on 21/12/2026 at 20:0" + std::to_string(i) + " wrote :");
    lines.push_back("Line number " + std::to_string(i));
  }
  return CrLfLines(lines);
}

class BoardE2E : public ::testing::TestWithParam<BoardSample> {
 protected:
  ScratchDir dir{true};
  PtySession door;

  // The door folder: the samples beside it, its configuration and its wall.
  void Install(int minimumLevel) {
    const BoardSample& b = GetParam();
    std::string path = dir.Path() + "/boards/" + b.folder + "/";
    dir.Write("MURAL.CFG", CrLfLines({b.type, path, "The Night Owl", "Ann Sysop", "0", "N", "Y", "12", "11",
                                      std::to_string(minimumLevel)}));
    dir.Write("mural.txt", Wall());
    // MURAL_COM1 from the environment of the test run must not turn a local call remote.
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1="}));
  }
};

TEST_P(BoardE2E, StatusAreaShowsTheCallerFromTheDropFile) {
  const BoardSample& b = GetParam();
  Install(10);
  std::string level = "Security Level: " + std::to_string(b.level);
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.RowText(24).find(b.name) != std::string::npos && door.RowText(25).find(level) != std::string::npos;
  })) << door.ScreenText();
  EXPECT_NE(door.RowText(25).find("(LOCAL)"), std::string::npos) << door.RowText(25);

  ASSERT_TRUE(door.WaitForText("Please enter your line")) << door.ScreenText();
  door.Send(Keys::Enter);  // no line: the wall stays as it was
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_EQ(dir.Read("mural.txt"), Wall());
}

TEST_P(BoardE2E, CallerBelowTheMinimumIsRefusedByName) {
  const BoardSample& b = GetParam();
  Install(b.level + 1);
  ASSERT_TRUE(door.WaitForText("Press a key to continue...")) << door.ScreenText();
  std::string screen = door.ScreenText();
  EXPECT_NE(screen.find(std::string("Sorry ") + b.name + ", your sysop doesn't"), std::string::npos) << screen;
  EXPECT_NE(screen.find("allow " + std::to_string(b.level) + " level callers in this door..."), std::string::npos)
      << screen;
  door.Send(" ");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_NE(dir.Read("MURAL.LOG").find(std::string(b.name) + " wasn't allowed to run MuralBoard"), std::string::npos);
}

TEST_P(BoardE2E, MissingDropFileIsNamedAndTheDoorStops) {
  // Line 2 names a folder, relative to the door's own, in which the board wrote nothing.
  const BoardSample& b = GetParam();
  ASSERT_EQ(mkdir(dir.File("node7").c_str(), 0755), 0);
  dir.Write("MURAL.CFG", CrLfLines({b.type, "node7", "The Night Owl", "Ann Sysop", "0", "N", "Y", "12", "11", "10"}));
  dir.Write("mural.txt", Wall());
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1="}));
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_EQ(door.RowText(1), std::string("■ ERROR: NODE7\\") + b.file + " not found!") << door.ScreenText();
  EXPECT_EQ(door.Bells(), 2);
  EXPECT_EQ(dir.Read("mural.txt"), Wall());
  EXPECT_FALSE(dir.Exists("MURAL.LOG")) << "the door's logic never ran";
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, BoardE2E, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<BoardSample>& info) { return std::string(info.param.folder); });

}  // namespace
