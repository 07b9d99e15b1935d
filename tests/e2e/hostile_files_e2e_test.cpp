// The door and the setup program among hostile files: a wall or configuration that is a
// device, a FIFO or a directory; links planted under the door's own names by someone who
// may create files in its folder, also when the door runs as another user than the folder's
// owner; and the wall lock held by a node that is stuck.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

const std::string kCaller = "Sam Sysop";

std::string Config() {
  return CrLfLines({"GAP", "C:\\GAP\\", "Test Board", "Sam Sysop", "0", "N", "Y", "12", "11", "0"});
}

std::vector<std::string> WallLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("Writer " + std::to_string(i) + " on 1/12/2026 at 9:00 wrote :");
    lines.push_back("Wall text number " + std::to_string(i));
  }
  return lines;
}

const std::string kOldWall = CrLfLines(WallLines());

enum class Kind { DevZero, Fifo, Directory };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::DevZero: return "DevZero";
    case Kind::Fifo: return "Fifo";
    case Kind::Directory: return "Directory";
  }
  return "";
}

void PrintTo(Kind k, std::ostream* os) { *os << KindName(k); }

// Puts something that is no regular file under path.
bool Plant(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::DevZero: return symlink("/dev/zero", path.c_str()) == 0;
    case Kind::Fifo: return mkfifo(path.c_str(), 0666) == 0;
    case Kind::Directory: return mkdir(path.c_str(), 0777) == 0;
  }
  return false;
}

class HostileFilesE2E : public ::testing::Test {
 protected:
  ScratchDir dir;
  PtySession door;

  void SetUp() override {
    dir.Write("mural.txt", kOldWall);
    dir.Write("MURAL.CFG", Config());
  }

  // Starts a local call, as the given user when one is named (root runs the tests), and gives
  // the caller's name.
  void LogOn(const std::vector<std::string>& args = {"MURAL.CFG", "/L"}, bool asOtherUser = false) {
    if (asOtherUser) {
      std::vector<std::string> wrapped = {"--reuid=" + std::to_string(kOtherUser),
                                          "--regid=" + std::to_string(kOtherGroup), "--clear-groups",
                                          MURALDOOR_PATH};
      wrapped.insert(wrapped.end(), args.begin(), args.end());
      ASSERT_TRUE(door.Start("/usr/bin/setpriv", wrapped, dir.Path()));
    } else {
      ASSERT_TRUE(door.Start(MURALDOOR_PATH, args, dir.Path()));
    }
    ASSERT_TRUE(door.WaitForText("Please enter your name:")) << door.ScreenText();
    door.Send(kCaller + "\r");
  }

  void TypeLine(const std::string& line) {
    ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
    door.Send(line + "\r");
  }

  bool WallGained(const std::string& text) {
    std::string wall = dir.Read("mural.txt");
    std::vector<std::string> lines = WallLines();
    std::string kept = CrLfLines(std::vector<std::string>(lines.begin() + 2, lines.end()));
    std::string tail = " wrote :\r\n" + text + "\r\n";
    return wall.size() > kept.size() + tail.size() && wall.rfind(kept, 0) == 0 &&
           wall.compare(wall.size() - tail.size(), tail.size(), tail) == 0;
  }
};

// ---- Files that are no regular files ----

class NoRegularFile : public HostileFilesE2E, public ::testing::WithParamInterface<Kind> {};

// A FIFO without a writer blocked the open for good, and /dev/zero was read for ever.
TEST_P(NoRegularFile, AsTheWallStopsTheDoorAtOnceWithItsDosError) {
  ASSERT_EQ(unlink(dir.File("mural.txt").c_str()), 0);
  ASSERT_TRUE(Plant(GetParam(), dir.File("mural.txt")));
  LogOn();
  ASSERT_TRUE(door.WaitForText("Unable to open file mural.txt (DOS error 5, access denied)")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(), 5);
  EXPECT_TRUE(door.TerminalInNormalMode());
}

TEST_P(NoRegularFile, AsTheConfigurationNamedOnTheCommandLineIsReportedAtStartUp) {
  std::string name = GetParam() == Kind::DevZero ? "/dev/zero" : dir.File("planted.cfg");
  if (GetParam() != Kind::DevZero) {
    ASSERT_TRUE(Plant(GetParam(), name));
  }
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {name, "/L"}, dir.Path()));
  ASSERT_TRUE(door.WaitForText("■ ERROR: Unable to open file '" + name + "'!")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(), 0) << "a start-up error, like a missing file";
  EXPECT_TRUE(door.TerminalInNormalMode());
}

TEST_P(NoRegularFile, AsTheConfigurationInTheCurrentFolderStopsTheDoor) {
  dir.Write("other.cfg", Config());
  ASSERT_EQ(unlink(dir.File("MURAL.CFG").c_str()), 0);
  ASSERT_TRUE(Plant(GetParam(), dir.File("MURAL.CFG")));
  LogOn({"other.cfg", "/L"});
  ASSERT_TRUE(door.WaitForText("MURAL.CFG in the current directory (DOS error 5,\naccess denied)")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(), 5);
  EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
}

TEST_P(NoRegularFile, AsTheDropFileIsReportedAtStartUp) {
  dir.Write("MURAL.CFG", CrLfLines({"GAP", dir.Path() + "\\", "Test Board", "Sam Sysop", "0", "N", "Y", "12", "11", "0"}));
  ASSERT_TRUE(Plant(GetParam(), dir.File("DOOR.SYS")));
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path()));
  ASSERT_TRUE(door.WaitForText("DOOR.SYS not found!")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(), 0) << "a start-up error";
  EXPECT_TRUE(door.TerminalInNormalMode());
}

TEST_P(NoRegularFile, AsTheSetupProgramsFileIsReportedAtOnce) {
  ASSERT_TRUE(Plant(GetParam(), dir.File("mural.cfg")));
  ASSERT_EQ(unlink(dir.File("MURAL.CFG").c_str()), 0);
  PtySession setup;
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path()));
  ASSERT_TRUE(setup.WaitForText("Unable to write 'mural.cfg': access denied (DOS error 5)!")) << setup.ScreenText();
  EXPECT_EQ(setup.WaitExit(), 5);
  EXPECT_TRUE(setup.TerminalInNormalMode());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoRegularFile, ::testing::Values(Kind::DevZero, Kind::Fifo, Kind::Directory),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(KindName(info.param)); });

// A wall of a terabyte without a line end (a sparse file: it takes no disk) would be read
// for minutes to find its first line's end. A board's stop signal ends that read at once.
TEST_F(HostileFilesE2E, AStopSignalEndsTheReadOfAHugeWall) {
  dir.Write("mural.txt", "");
  ASSERT_EQ(truncate(dir.File("mural.txt").c_str(), 1LL << 40), 0);
  LogOn();
  ASSERT_TRUE(WaitForOpen(door, dir.File("mural.txt"))) << door.ScreenText();
  door.Kill(SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0) << "ended like a lost carrier";
  EXPECT_TRUE(door.TerminalInNormalMode());
}

// ---- Planted links ----

struct LinkCase {
  const char* name;
  const char* planted;  // the door's name the link is planted under
  bool asOtherUser;     // the door runs as a user other than the folder's owner
  bool stickyFolder;    // the folder keeps each user's files to that user
  int exitCode;
  bool wallUpdated;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public HostileFilesE2E, public ::testing::WithParamInterface<LinkCase> {};

// The link leads to a file of the door's user outside the folder. Before, the door truncated
// it, wrote the wall into it, changed its mode and group, or created the lock file there.
TEST_P(PlantedLink, IsNeverWrittenThrough) {
  const LinkCase& c = GetParam();
  if (c.asOtherUser && geteuid() != 0) GTEST_SKIP() << "running the door as another user needs root";
  uid_t doorUser = c.asOtherUser ? kOtherUser : geteuid();
  gid_t doorGroup = c.asOtherUser ? kOtherGroup : getegid();

  // A shared door folder: every node's user may create files in it.
  ASSERT_EQ(chmod(dir.Path().c_str(), c.stickyFolder ? 01777 : 0777), 0);
  ASSERT_EQ(chmod(dir.File("mural.txt").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.File("MURAL.CFG").c_str(), 0644), 0);
  // The door's user's own file, somewhere the door may write.
  std::string home = dir.File("home"), target = home + "/precious";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  dir.Write("home/precious", "precious\r\n");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(chown(home.c_str(), doorUser, doorGroup), 0);
  ASSERT_EQ(chown(target.c_str(), doorUser, doorGroup), 0);
  // Planted by the folder's owner (the test's user), as anyone with a file in it could.
  ASSERT_EQ(symlink(target.c_str(), dir.File(c.planted).c_str()), 0);

  LogOn({"MURAL.CFG", "/L"}, c.asOtherUser);
  TypeLine("planted");
  EXPECT_EQ(door.WaitExit(8000), c.exitCode) << door.ScreenText();
  EXPECT_TRUE(door.TerminalInNormalMode());

  EXPECT_EQ(dir.Read("home/precious"), "precious\r\n");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, doorUser);
  if (c.wallUpdated) {
    EXPECT_TRUE(WallGained("planted")) << dir.Read("mural.txt");
    ASSERT_EQ(lstat(dir.File("mural.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "the wall's mode, set on the door's own file";
  } else {
    EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLink,
    ::testing::Values(
        // The door removes the link as itself and makes a fresh temp file in its place.
        LinkCase{"TempFile", "mural.tmp", false, false, 0, true},
        LinkCase{"TempFileOtherUser", "mural.tmp", true, false, 0, true},
        // In a sticky folder another user's link cannot be removed: the update fails and
        // the wall stays as it was.
        LinkCase{"TempFileOtherUserStickyFolder", "mural.tmp", true, true, 5, false},
        // The lock file is never opened through a link: the update fails, access denied.
        LinkCase{"LockFile", "mural.lck", false, false, 5, false},
        LinkCase{"LockFileOtherUser", "mural.lck", true, false, 5, false},
        LinkCase{"LockFileOtherUserStickyFolder", "mural.lck", true, true, 5, false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// ---- A stuck node ----

// Another node holds the wall lock and does not let go. The waiting door stays stoppable:
// a stop signal ends it like a lost carrier with the wall untouched, and a release lets
// its update through. (The 30-second limit itself is tested on the injected clock.)
class StuckNode : public HostileFilesE2E, public ::testing::WithParamInterface<bool> {};

TEST_P(StuckNode, HoldsTheLockWhileTheDoorWaits) {
  bool released = GetParam();
  // Close-on-exec: the door must not inherit the stuck node's hold on the lock.
  int lockFd = open(dir.File("mural.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lockFd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(lockFd, F_OFD_SETLK, &lock), 0);

  LogOn();
  TypeLine("waited");
  ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :\nwaited")) << "the echo is shown meanwhile";
  // The door has the lock file open: from then on it waits for the lock.
  ASSERT_TRUE(WaitForOpen(door, dir.File("mural.lck"))) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(0), -1) << "still waiting for the lock";
  EXPECT_EQ(door.ScreenText().find("Line added by"), std::string::npos);
  EXPECT_EQ(dir.Read("mural.txt"), kOldWall);

  if (released) {
    close(lockFd);
    ASSERT_TRUE(door.WaitForText("Line added by Sam Sysop :\nwaited")) << door.ScreenText();
    EXPECT_EQ(door.WaitExit(8000), 0);
    EXPECT_TRUE(WallGained("waited"));
  } else {
    door.Kill(SIGTERM);
    EXPECT_EQ(door.WaitExit(), 0) << "ended like a lost carrier";
    close(lockFd);
    EXPECT_EQ(dir.Read("mural.txt"), kOldWall);
    EXPECT_FALSE(dir.Exists("mural.tmp"));
  }
  EXPECT_TRUE(door.TerminalInNormalMode());
}

INSTANTIATE_TEST_SUITE_P(Ends, StuckNode, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "LockReleased" : "StopSignal");
});

}  // namespace
