// The activity log rotated under a running door, as logrotate does it: renamed (nocreate),
// or copied and cut (copytruncate), while a caller is at the line prompt. Nothing of a call
// is lost, no byte is written where the cut log has none, and the next call goes on in
// MURAL.LOG.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kHeader = CrLfLines({"MuralBoard v1.3 - LogFile", "~~~~~~~~~~~~~~~   ~~~~~~~", ""});

std::string Entry(const std::string& name, const std::string& line) {
  return CrLfLines({"Original line added by " + name + " : ", line, "Modified line with MURAL.JKR : ", line,
                    "--------------"});
}

// One local call that adds line; during it, at the line prompt, rotate runs.
void Call(ScratchDir& dir, const std::string& name, const std::string& line, const std::function<void()>& rotate) {
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path()));
  ASSERT_TRUE(door.WaitForText("■ Please enter your name:")) << door.ScreenText();
  door.Send(name + "\r");
  ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
  if (rotate) rotate();
  door.Send(line + "\r");
  ASSERT_TRUE(door.WaitForText("Press a key to return to")) << door.ScreenText();
  door.Send("k");
  EXPECT_EQ(door.WaitExit(8000), 0);
}

struct Rotation {
  const char* name;
  void (*rotate)(const ScratchDir& dir);
  std::string rotated;  // MURAL.LOG.1 after both calls
  std::string current;  // MURAL.LOG after both calls
};

const std::string kEarlier = kHeader + Entry("Ann", "from last week");

class LogRotation : public ::testing::TestWithParam<Rotation> {};

TEST_P(LogRotation, LosesNothingOfACallInProgress) {
  const Rotation& r = GetParam();
  ScratchDir dir(true);
  dir.Write("MURAL.LOG", kEarlier);
  Call(dir, "Bob", "during the rotation", [&] { r.rotate(dir); });
  Call(dir, "Cyd", "after it", nullptr);
  EXPECT_EQ(dir.Read("MURAL.LOG.1"), r.rotated);
  EXPECT_EQ(dir.Read("MURAL.LOG"), r.current);
  EXPECT_EQ(dir.Read("MURAL.LOG").find('\0'), std::string::npos) << "no hole where the cut log had bytes";
}

const Rotation kRotations[] = {
    // The door holds the renamed file: its entry goes there; the next call makes a new log.
    {"RenameNocreate", [](const ScratchDir& d) { fs::rename(d.File("MURAL.LOG"), d.File("MURAL.LOG.1")); },
     kEarlier + Entry("Bob", "during the rotation"), kHeader + Entry("Cyd", "after it")},
    // An empty log that logrotate made ("create") is given the header by the next call.
    {"RenameCreate",
     [](const ScratchDir& d) {
       fs::rename(d.File("MURAL.LOG"), d.File("MURAL.LOG.1"));
       d.Write("MURAL.LOG", "");
     },
     kEarlier + Entry("Bob", "during the rotation"), kHeader + Entry("Cyd", "after it")},
    // The door appends to the cut log where it ends now: the log goes on without its header.
    {"CopyTruncate",
     [](const ScratchDir& d) {
       fs::copy_file(d.File("MURAL.LOG"), d.File("MURAL.LOG.1"));
       fs::resize_file(d.File("MURAL.LOG"), 0);
     },
     kEarlier, Entry("Bob", "during the rotation") + Entry("Cyd", "after it")},
};

INSTANTIATE_TEST_SUITE_P(Ways, LogRotation, ::testing::ValuesIn(kRotations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
