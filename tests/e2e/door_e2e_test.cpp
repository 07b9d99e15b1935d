// A local caller plays the whole door in a terminal: the wall, the line, the closing box and
// the return, with the wall file and the activity log read back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

const std::string kLogHeader = "MuralBoard v1.3 - LogFile\r\n~~~~~~~~~~~~~~~   ~~~~~~~\r\n\r\n";
const std::string kRule = "--------------\r\n";
const std::string kCaller = "Sam Sysop";

std::string Config(const std::string& askForKey, const std::string& keepLog, const std::string& minLevel) {
  return CrLfLines({"GAP", "C:\\GAP\\", "Test Board", "Sam Sysop", "0", askForKey, keepLog, "12", "11", minLevel});
}

std::vector<std::string> WallLines(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) {
    lines.push_back("Writer " + std::to_string(i) + " on 1/12/2026 at 9:0" + std::to_string(i) + " wrote :");
    lines.push_back("Wall text number " + std::to_string(i));
  }
  return lines;
}

const std::string kOldWall = CrLfLines(WallLines(1, 8));

std::string AddedEntry(const std::string& unfiltered, const std::string& typed) {
  return "Original line added by " + kCaller + " : \r\n" + unfiltered + "\r\nModified line with MURAL.JKR : \r\n" +
         typed + "\r\n" + kRule;
}

class DoorE2E : public ::testing::Test {
 protected:
  ScratchDir dir;
  PtySession door;

  void SetUp() override { dir.Write("mural.txt", kOldWall); }

  // Starts a local call and gives the caller's name; the door then shows the wall.
  void LogOn(const std::vector<std::string>& args = {"MURAL.CFG", "/L"}) {
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, args, dir.Path()));
    ASSERT_TRUE(door.WaitForText("Please enter your name:")) << door.ScreenText();
    door.Send(kCaller + "\r");
  }

  void ReachLinePrompt() {
    LogOn();
    ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
  }

  // The new wall: the oldest entry gone, the caller's the newest. The header carries the
  // clock's date and time, so only its frame is compared.
  void ExpectWallGained(const std::string& text) {
    std::string wall = dir.Read("mural.txt");
    std::string kept = CrLfLines(WallLines(2, 8));
    ASSERT_EQ(wall.substr(0, kept.size()), kept);
    std::string added = wall.substr(kept.size());
    EXPECT_EQ(added.rfind(kCaller + " on ", 0), 0u) << added;
    std::string tail = " wrote :\r\n" + text + "\r\n";
    ASSERT_GE(added.size(), tail.size());
    EXPECT_EQ(added.substr(added.size() - tail.size()), tail) << added;
  }
};

TEST_F(DoorE2E, LineGoesThroughTheSubstitutionsOntoTheWallAndIntoTheLog) {
  dir.Write("MURAL.CFG", Config("N", "Y", "0"));
  dir.Write("MURAL.JKR", CrLfLines({"darn", "drat"}));
  ReachLinePrompt();

  // The title, the wall in its colours and the status area for the sysop.
  EXPECT_EQ(door.RowText(1), std::string(31, ' ') + "MuralBoard v1.3");
  EXPECT_EQ(door.ColoursAt(1, 1).background, 1);
  ASSERT_TRUE(door.WaitForText("■ Writer 8 on 1/12/2026 at 9:08 wrote :\n  Wall text number 8"))
      << door.ScreenText();
  // The status area is painted as the wait begins.
  EXPECT_TRUE(door.WaitUntil([&] {
    return door.RowText(24).find(kCaller) != std::string::npos && door.RowText(25).find("(LOCAL)") != std::string::npos;
  })) << door.ScreenText();
  EXPECT_NE(door.RowText(24).find(kCaller), std::string::npos) << door.RowText(24);
  EXPECT_NE(door.RowText(24).find("MuralBoard v1.3"), std::string::npos) << door.RowText(24);
  EXPECT_NE(door.RowText(25).find("(LOCAL)"), std::string::npos) << door.ScreenText();

  door.Send("darn good wall\r");
  ASSERT_TRUE(door.WaitForText("Line added by Sam Sysop :\ndrat good wall")) << door.ScreenText();
  ASSERT_TRUE(door.WaitForText("Returning to Test Board. Please Wait...")) << door.ScreenText();
  std::string top = "╒";
  for (int i = 0; i < 74; ++i) top += "═";
  EXPECT_EQ(door.RowText(1), top + "╕");  // the closing box on a cleared screen
  EXPECT_EQ(door.WaitExit(6000), 0);

  ExpectWallGained("drat good wall");
  EXPECT_EQ(dir.Read("MURAL.LOG"), kLogHeader + AddedEntry("darn good wall", "drat good wall"));
}

TEST_F(DoorE2E, EmptyLineLeavesTheWallAlone) {
  dir.Write("MURAL.CFG", Config("N", "Y", "0"));
  ReachLinePrompt();
  door.Send("\r");
  ASSERT_TRUE(door.WaitForText("Sam Sysop added no line...")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(6000), 0);
  EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
  EXPECT_EQ(dir.Read("MURAL.LOG"), kLogHeader + kCaller + " added no line...\r\n" + kRule);
}

TEST_F(DoorE2E, LineOf78CharactersIsCutTo76AndRubOutWorks) {
  dir.Write("MURAL.CFG", Config("N", "Y", "0"));
  ReachLinePrompt();
  std::string typed = std::string(40, 'a') + "xy" + std::string(Keys::Backspace) + std::string(Keys::Backspace) +
                      std::string(38, 'b');
  door.Send(typed + "\r");  // 78 characters once the two are rubbed out
  std::string kept = std::string(40, 'a') + std::string(36, 'b');
  ASSERT_TRUE(door.WaitForText("Line added by Sam Sysop :\n" + kept + "\n")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(6000), 0);
  ExpectWallGained(kept);
  EXPECT_EQ(dir.Read("MURAL.LOG"), kLogHeader + AddedEntry(kept, kept));
}

TEST_F(DoorE2E, ControlCharactersNeverReachTheWall) {
  dir.Write("MURAL.CFG", Config("N", "Y", "0"));
  ReachLinePrompt();
  door.Send("x\x01y\tz\x1a!\r");  // Ctrl-A, Tab and Ctrl-Z are neither taken nor echoed
  ASSERT_TRUE(door.WaitForText("Line added by Sam Sysop :\nxyz!\n")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(6000), 0);
  ExpectWallGained("xyz!");
  EXPECT_EQ(dir.Read("MURAL.LOG"), kLogHeader + AddedEntry("xyz!", "xyz!"));
}

TEST_F(DoorE2E, SysopKeysAtTheLinePrompt) {
  dir.Write("MURAL.CFG", Config("N", "Y", "0"));
  ReachLinePrompt();
  door.Send("ab");
  door.Send(Keys::F(7));  // five more minutes; the caller's line is not touched
  ASSERT_TRUE(door.WaitForText("Time Left : 65")) << door.ScreenText();
  door.Send(Keys::F(6) + Keys::F(6));
  ASSERT_TRUE(door.WaitForText("Time Left : 55")) << door.ScreenText();
  door.Send(Keys::Home);
  ASSERT_TRUE(door.WaitForText("[F9] Quit Door")) << door.ScreenText();
  door.Send(Keys::F(9));  // ends the door at once, silently: no wall entry, no log entry
  EXPECT_EQ(door.WaitExit(3000), 0);
  EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
  EXPECT_EQ(dir.Read("MURAL.LOG"), kLogHeader);
}

TEST_F(DoorE2E, CallerBelowTheMinimumIsRefused) {
  dir.Write("MURAL.CFG", Config("N", "N", "10"));  // a local caller has level 0
  dir.Write("MURAL.LOG", kLogHeader);
  LogOn();
  ASSERT_TRUE(door.WaitForText("Sorry Sam Sysop, your sysop doesn't\nallow 0 level callers in this door...\n\n"
                               "Press a key to continue..."))
      << door.ScreenText();
  door.Send("x");
  EXPECT_EQ(door.WaitExit(6000), 0);
  EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
  // Kept whatever KeepLog says.
  EXPECT_EQ(dir.Read("MURAL.LOG"), kLogHeader + kCaller + " wasn't allowed to run MuralBoard\r\n---------------\r\n");
}

TEST_F(DoorE2E, KeepLogOffErasesTheLogAndAskForKeyWaits) {
  dir.Write("MURAL.CFG", Config("Y", "N", "0"));
  dir.Write("MURAL.LOG", kLogHeader + "Earlier wasn't allowed to run MuralBoard\r\n---------------\r\n");
  ReachLinePrompt();
  door.Send("hello\r");
  ASSERT_TRUE(door.WaitForText("Press a key to return to Test Board ...")) << door.ScreenText();
  // The wall is replaced before the question; the door must then wait for the key.
  ASSERT_TRUE(door.WaitUntil([&] { return dir.Read("mural.txt") != kOldWall; })) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(500), -1) << "still waiting for the key";
  door.Send("k");
  EXPECT_EQ(door.WaitExit(6000), 0);
  ExpectWallGained("hello");
  EXPECT_FALSE(dir.Exists("MURAL.LOG"));
}

TEST_F(DoorE2E, NoMuralCfgInTheCurrentFolderStopsWithANonZeroCode) {
  // Lines 1-5 come from the file named on the command line; the door's own from MURAL.CFG here.
  dir.Write("other.cfg", Config("N", "Y", "0"));
  LogOn({"other.cfg", "/L"});
  ASSERT_TRUE(door.WaitForText("MURAL.CFG")) << door.ScreenText();
  EXPECT_NE(door.WaitExit(6000), 0);
  EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
}

}  // namespace
