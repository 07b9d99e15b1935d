// A caller's keys end to end, through a loopback socket: the door's wall and the caller's
// screen see a terminal's keys as keys (never their bytes as text).
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
#include "tests/e2e/harness.h"

namespace {

constexpr const char* kPrompt = "Please enter your line (ENTER to abort) :";

class CallerKeysE2E : public ::testing::Test {
 protected:
  ScratchDir dir{true};
  HeadlessDoor door;

  void SetUp() override { PrepareRemoteCall(dir); }

  void Call(RemoteCaller& caller, const std::string& options) {
    ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0" + options}));
    ASSERT_TRUE(door.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << door.Stderr();
    ASSERT_TRUE(caller.Connect(door.ListeningPort()));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText() << door.Stderr();
  }

  // Each piece in its own write, a little apart, so the door reads them apart.
  static void SendApart(RemoteCaller& caller, const std::vector<std::string>& pieces) {
    for (const std::string& p : pieces) {
      caller.Send(p);
      caller.Pump(30);
    }
  }

  std::string WallEntry() {
    const std::string wall = dir.Read("mural.txt");
    const size_t wrote = wall.rfind("wrote :\r\n");
    return wrote == std::string::npos ? "" : wall.substr(wrote + 9);
  }
};

// Arrows, Home, a function key and Delete amid the text, some split over two writes; the
// arrow at "Press a key" is one key press and ends the call.
TEST_F(CallerKeysE2E, KeysAtThePromptNeverReachTheWall) {
  RemoteCaller caller(true, true);
  Call(caller, ",utf8");
  SendApart(caller, {"Wall", "\x1b[A", "s", "\x1b", "[D", "\x1bOH", "\x1b[2", "0~", "x", "\x1b[3~", "!\r"});
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  const std::string screen = caller.ScreenText();
  EXPECT_NE(screen.find("Walls!"), std::string::npos) << screen;
  for (const char* trace : {"[A", "[D", "OH", "20~", "[3~"}) EXPECT_EQ(screen.find(trace), std::string::npos) << trace;
  caller.Send("\x1b[B");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(WallEntry(), "Walls!\r\n");
}

}  // namespace
