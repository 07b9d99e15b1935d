// The card on the IRQ that the sysop names on the command line, end to end: the built door on a
// loopback telnet socket started as "muraldoor MURAL.CFG <irq>", and the caller's keys reach
// the wall through that interrupt. IRQ 2 comes through the slave's IRQ 9 as on an AT; IRQ 9
// is the driver's own handler on the slave.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
#include "tests/e2e/harness.h"

namespace {

constexpr const char* kPrompt = "Please enter your line (ENTER to abort) :";

class IrqE2E : public ::testing::TestWithParam<const char*> {
 protected:
  ScratchDir dir{true};
  void SetUp() override { PrepareRemoteCall(dir); }
};

TEST_P(IrqE2E, TheCallersKeysReachTheWall) {
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", GetParam()}, dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0"}));
  ASSERT_TRUE(door.WaitForText("Waiting for a caller on 127.0.0.1:")) << door.ScreenText();
  int port = ListeningPortIn(door.ScreenText());
  ASSERT_GT(port, 0);
  RemoteCaller caller;
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  const std::string line = std::string("Typed through IRQ ") + GetParam();
  caller.Send(line + "\r");
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText() << door.ScreenText();
  caller.Send("x");
  EXPECT_EQ(door.WaitExit(10000), 0);
  EXPECT_NE(dir.Read("mural.txt").find(line), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Irqs, IrqE2E, ::testing::Values("2", "9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string("Irq") + info.param; });

}  // namespace
