// The chat and the shell with a caller at the far end of a serial line: the caller's terminal
// (libvterm on the line's pty) and the sysop's terminal show the same chat; the terminal test
// finds a caller's ANSI terminal; the shell never gets the caller's line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

const std::string kLinePrompt = "Please enter your line (ENTER to abort) :";
const std::string kSeparator = "[ Chat Mode ]";

std::string Wall() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("Writer " + std::to_string(i) + " on 1/12/2026 at 9:0" + std::to_string(i) + " wrote :");
    lines.push_back("Wall text number " + std::to_string(i));
  }
  return CrLfLines(lines);
}

class RemoteChatE2E : public ::testing::Test {
 protected:
  ScratchDir dir;
  PtySession door;    // the sysop's terminal
  PtySession caller;  // the caller's terminal, on the line

  // A caller on COM1 at 38400 bps, whose terminal (libvterm) speaks UTF-8; ansi: what the drop
  // file says of it.
  void Start(bool ansi, const std::string& comspec = "/bin/sh") {
    ASSERT_TRUE(caller.OpenLine());
    std::vector<std::string> doorSys = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Ruth Calloway",
                                        "Duluth, MN", "218-555-0142", "218-555-0199", "BOWLINE", "50", "212",
                                        "12/21/26", "3540", "59", ansi ? "GR" : "NG"};
    dir.Write("DOOR.SYS", CrLfLines(doorSys));
    dir.Write("MURAL.CFG", CrLfLines({"GAP", ".\\", "Test Board", "Sam Sysop", "0", "N", "Y", "12", "11", "0"}));
    dir.Write("mural.txt", Wall());
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(),
                           {"MURAL_COM1=" + caller.LinePath() + ",utf8", "COMSPEC=" + comspec, "PS1=sysop-shell> "}));
    ASSERT_TRUE(caller.WaitForText(kLinePrompt, 10000)) << caller.ScreenText();
    ASSERT_TRUE(door.WaitForText(kLinePrompt)) << door.ScreenText();
  }

  // Both screens, until cond holds on each.
  void BothShow(const std::function<bool(PtySession&)>& cond) {
    ASSERT_TRUE(door.WaitUntil([&] { caller.Pump(0); return cond(door); }, 10000)) << door.ScreenText();
    ASSERT_TRUE(caller.WaitUntil([&] { door.Pump(0); return cond(caller); }, 10000)) << caller.ScreenText();
  }
};

TEST_F(RemoteChatE2E, SplitChatOnBothScreens) {
  Start(true);
  door.Send(Keys::F(10));
  BothShow([](PtySession& s) { return s.RowText(11).find(kSeparator) != std::string::npos; });
  door.Send("hello caller");
  caller.Send("hello sysop");
  BothShow([](PtySession& s) { return s.RowText(1) == "hello caller" && s.RowText(12) == "hello sysop"; });
  EXPECT_EQ(door.ColoursAt(1, 1).foreground, 15);
  EXPECT_EQ(caller.ColoursAt(1, 1).foreground, 15);
  EXPECT_EQ(door.ColoursAt(1, 12).foreground, 11);
  EXPECT_EQ(caller.ColoursAt(1, 12).foreground, 11);
  door.Send("\x1b");
  BothShow([](PtySession& s) {
    return s.ScreenText().find(kSeparator) == std::string::npos && s.ScreenText().find(kLinePrompt) != std::string::npos;
  });
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
}

// A drop file that says no ANSI: the caller's terminal answers the request, so the chat is
// the split one all the same.
TEST_F(RemoteChatE2E, CallerFoundByAskingGetsTheSplitChat) {
  Start(false);
  door.Send(Keys::F(10));
  // The caller's terminal reads the request, and answers it.
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.Output().find("\x1b[6n") != std::string::npos; }))
      << caller.ScreenText();
  BothShow([](PtySession& s) { return s.RowText(11).find(kSeparator) != std::string::npos; });
  door.Send("\x1b");
  BothShow([](PtySession& s) { return s.ScreenText().find(kSeparator) == std::string::npos; });
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
}

// The caller sees the two lines and waits; the shell holds no descriptor of the line; what the
// caller typed meanwhile is read when the door is back.
TEST_F(RemoteChatE2E, ShellWhileTheCallerWaits) {
  Start(true);
  door.Send(Keys::AltD);
  ASSERT_TRUE(caller.WaitForText("Your sysop has dropped to DOS.....")) << caller.ScreenText();
  ASSERT_TRUE(door.WaitForText("sysop-shell>")) << door.ScreenText();
  door.Send("ls -l /proc/self/fd | grep -c '" + caller.LinePath() + "'; echo E\"\"ND\r");
  ASSERT_TRUE(door.WaitForText("\nEND")) << door.ScreenText();
  EXPECT_NE(door.ScreenText().find("\n0\nEND"), std::string::npos) << door.ScreenText();
  caller.Send("typed in the wait");
  door.Send("exit\r");
  BothShow([](PtySession& s) { return s.ScreenText().find(kLinePrompt) != std::string::npos; });
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_NE(dir.Read("mural.txt").find("typed in the wait"), std::string::npos);
}

}  // namespace
