// Several nodes of a board in one door folder, end to end: calls that overlap, with the log
// off, and a caller who hangs up while another node holds the wall's lock.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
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

// Another node in the middle of its update: it holds the wall's lock until it goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~LockHolder() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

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

// The caller types a line and hangs up while another node holds the lock: the door notices
// at once, as it does in every other wait, instead of at the end of the lock's time limit,
// and ends as for a lost carrier (exit 0, the wall untouched).
TEST(NodesE2E, AHangUpDuringTheWaitForTheWallLockEndsTheCall) {
  ScratchDir dir(true);
  PrepareRemoteCall(dir);
  const std::string wall = dir.Read("mural.txt");
  LockHolder other(dir.File("mural.lck"));
  ASSERT_TRUE(other.Held());

  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0"}));
  ASSERT_TRUE(door.WaitForText("Waiting for a caller on 127.0.0.1:")) << door.ScreenText();
  RemoteCaller caller(true, true);
  ASSERT_TRUE(caller.Connect(ListeningPortIn(door.ScreenText())));
  ASSERT_TRUE(caller.WaitForText(kLinePrompt)) << caller.ScreenText();
  caller.Send("Gone before the wall was free\r");
  ASSERT_TRUE(WaitForOpen(door, dir.File("mural.lck"))) << "the door waits for the lock";
  caller.HangUp();
  // Well inside the lock's time limit of 30 s, after which the door would give up anyway.
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_EQ(dir.Read("mural.txt"), wall);
}
