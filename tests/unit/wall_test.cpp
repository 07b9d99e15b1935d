// The wall: what callers see of "mural.txt", and what an update leaves in it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "door/settings.h"
#include "door/wall.h"
#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/filelock.h"
#include "runtime/caller.h"
#include "tests/fakes/fakes.h"
#include "tests/unit/planted_link.h"

namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A wall of n lines "H1", "T1", "H2", "T2", ...
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(std::string(i % 2 ? "T" : "H").append(std::to_string(i / 2 + 1)));
  return lines;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

class WallTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    CallerInfo.UserName = "SAMPLE CALLER";
    DoorSettings.HeaderColor = 12;
    DoorSettings.LineColor = 11;
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    PlatformTest::TearDown();
  }
  std::string header = "SAMPLE CALLER on 22/12/2026 at 14:30 wrote :";
};

// ---- ShowWall ----

TEST_F(WallTest, ShowsEightEntriesInTheirColours) {
  WriteFile("mural.txt", Lines(Numbered(16)));
  ShowWall();
  EXPECT_EQ(Trimmed(ScreenRow(1)), "");
  for (int entry = 1; entry <= 8; ++entry) {
    int row = entry * 2;
    EXPECT_EQ(Trimmed(ScreenRow(row)), "\xFE H" + std::to_string(entry));
    EXPECT_EQ(Trimmed(ScreenRow(row + 1)), "  T" + std::to_string(entry));
    EXPECT_EQ(AttrAt(1, row), 14) << "the box is yellow on black";
    EXPECT_EQ(AttrAt(3, row), 12) << "header in HeaderColor";
    EXPECT_EQ(AttrAt(3, row + 1), 11) << "text in LineColor";
  }
  EXPECT_EQ(Trimmed(ScreenRow(18)), "");
}

TEST_F(WallTest, ShortLongAndEmptyWallsShowSixteenLines) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> rows;  // screen rows 2-17
  };
  std::vector<std::string> tenLines;
  for (int i = 0; i < 16; ++i) tenLines.push_back(i >= 10 ? (i % 2 ? "  " : "\xFE ") : (i % 2 ? "  T" : "\xFE H") + std::to_string(i / 2 + 1));
  std::vector<std::string> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back((i % 2 ? "  T" : "\xFE H") + std::to_string(i / 2 + 1));
  std::vector<std::string> empty;
  for (int i = 0; i < 16; ++i) empty.push_back(i % 2 ? "" : "\xFE");
  for (std::string& r : tenLines) r = Trimmed(r);
  const Case cases[] = {
      {"sixteen empty lines", Lines(std::vector<std::string>(16, "")), empty},
      {"ten lines", Lines(Numbered(10)), tenLines},
      {"twenty lines", Lines(Numbered(20)), sixteen},
      {"ctrl-z ends the file", Lines(Numbered(10)) + "\x1A" + Lines(Numbered(6)), tenLines},
      {"lines ended by LF alone", "H1\nT1\nH2\nT2\nH3\nT3\nH4\nT4\nH5\nT5\n", tenLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetConsole();
    WriteFile("mural.txt", c.file);
    ShowWall();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Trimmed(ScreenRow(i + 2)), c.rows[static_cast<size_t>(i)]) << "row " << i + 2;
    EXPECT_EQ(Trimmed(ScreenRow(18)), "");
  }
}

TEST_F(WallTest, ShowingAMissingWallStopsTheDoor) {
  EXPECT_EQ(RunToEnd([] { ShowWall(); }), DosError::kFileNotFound);
  EXPECT_FALSE(Exists("mural.txt")) << "the door does not create a wall";
  EXPECT_NE(ScreenRow(1).find("mural.txt"), std::string::npos);
}

TEST_F(WallTest, TheWallIsFoundInAnyLetterCase) {
  WriteFile("MURAL.TXT", Lines(Numbered(16)));
  ShowWall();
  EXPECT_EQ(Trimmed(ScreenRow(2)), "\xFE H1");
  AddToWall("new");
  EXPECT_FALSE(Exists("mural.txt")) << "the wall keeps the name it has on disk";
  std::vector<std::string> all = Numbered(16);
  std::vector<std::string> expected(all.begin() + 2, all.end());
  expected.push_back(header);
  expected.push_back("new");
  EXPECT_EQ(ReadFile("MURAL.TXT"), Lines(expected));
}

// ---- AddToWall ----

TEST_F(WallTest, AnUpdateLeavesExactlySixteenLines) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> kept;  // the fourteen lines that stay
  };
  std::vector<std::string> sixteen = Numbered(16), ten = Numbered(10);
  std::vector<std::string> fromSixteen(sixteen.begin() + 2, sixteen.end());
  std::vector<std::string> fromTen(ten.begin() + 2, ten.end());
  fromTen.resize(14);
  const Case cases[] = {
      {"sixteen empty lines", Lines(std::vector<std::string>(16, "")), std::vector<std::string>(14, "")},
      {"sixteen lines", Lines(Numbered(16)), fromSixteen},
      {"ten lines", Lines(Numbered(10)), fromTen},
      {"twenty lines", Lines(Numbered(20)), fromSixteen},
      {"empty file", "", std::vector<std::string>(14, "")},
      {"ctrl-z after ten lines", Lines(Numbered(10)) + "\x1A" + Lines(Numbered(6)), fromTen},
      {"lines ended by LF alone", "H1\nT1\nH2\nT2\nH3\nT3\nH4\nT4\nH5\nT5\n", fromTen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("mural.txt", c.before);
    AddToWall("Hello wall");
    std::vector<std::string> expected = c.kept;
    expected.push_back(header);
    expected.push_back("Hello wall");
    EXPECT_EQ(ReadFile("mural.txt"), Lines(expected));
    EXPECT_FALSE(Exists("mural.tmp"));
  }
}

TEST_F(WallTest, AnEmptiedLineIsAddedUnderANormalHeader) {
  WriteFile("mural.txt", Lines(Numbered(16)));
  AddToWall("");
  std::string wall = ReadFile("mural.txt");
  EXPECT_EQ(wall.substr(wall.size() - header.size() - 6), "\r\n" + header + "\r\n\r\n");
}

TEST_F(WallTest, HeaderDateAndTimeForms) {
  struct Case {
    uint16_t year, month, day, hour, minute;
    const char* expected;
  };
  const Case cases[] = {
      {2026, 3, 7, 0, 7, "SAMPLE CALLER on 7/3/2026 at 0:07 wrote :"},
      {2026, 3, 7, 9, 5, "SAMPLE CALLER on 7/3/2026 at 9:05 wrote :"},
      {2026, 12, 25, 14, 30, "SAMPLE CALLER on 25/12/2026 at 14:30 wrote :"},
      {1999, 1, 1, 23, 59, "SAMPLE CALLER on 1/1/1999 at 23:59 wrote :"},
      {2026, 10, 31, 10, 0, "SAMPLE CALLER on 31/10/2026 at 10:00 wrote :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    clock.Set(c.year, c.month, c.day, c.hour, c.minute, 59);
    WriteFile("mural.txt", Lines(Numbered(16)));
    AddToWall("x");
    std::string wall = ReadFile("mural.txt");
    std::string tail = std::string(c.expected) + "\r\nx\r\n";
    ASSERT_GE(wall.size(), tail.size());
    EXPECT_EQ(wall.substr(wall.size() - tail.size()), tail);
  }
}

// A clock whose first reading is just before midnight and every later one just after.
class MidnightClock final : public ClockHost {
 public:
  DosDateTime Now() override {
    DosDateTime t;
    t.year = 2026;
    t.month = 12;
    if (readings++ == 0) {
      t.day = 24, t.hour = 23, t.minute = 59, t.second = 59, t.hundredths = 99;
    } else {
      t.day = 25, t.hour = 0, t.minute = 0;
    }
    return t;
  }
  uint64_t MonotonicMs() override { return 0; }
  void Sleep(uint64_t, const int*, int) override {}
  int readings = 0;
};

TEST_F(WallTest, MidnightBetweenTheClockReadsGivesOneConsistentMoment) {
  MidnightClock midnight;
  SetClockHost(&midnight);
  WriteFile("mural.txt", Lines(Numbered(16)));
  AddToWall("x");
  SetClockHost(&clock);
  std::string wall = ReadFile("mural.txt");
  EXPECT_NE(wall.find("SAMPLE CALLER on 25/12/2026 at 0:00 wrote :\r\nx\r\n"), std::string::npos) << wall;
}

TEST_F(WallTest, LongNamesAndLinesAreCutAt255) {
  CallerInfo.UserName = ShortString(std::string(250, 'N'));
  WriteFile("mural.txt", Lines(Numbered(15)).append(300, 'L').append("\r\n"));
  AddToWall(ShortString(std::string(255, 'x')));
  std::string wall = ReadFile("mural.txt");
  EXPECT_NE(wall.find(std::string(255, 'L') + "\r\n"), std::string::npos) << "an old line keeps its first 255 characters";
  // The header is at most 255 characters: the name is cut so that its date, time and ending stay.
  size_t end = wall.find(" wrote :\r\n" + std::string(255, 'x'));
  ASSERT_NE(end, std::string::npos) << wall;
  size_t start = wall.rfind("\r\n", end) + 2;
  EXPECT_EQ(end + 8 - start, 255u);
  EXPECT_EQ(wall.substr(start, 200), std::string(200, 'N'));
  EXPECT_NE(wall.substr(start, end - start).find("N on 2"), std::string::npos);
  EXPECT_EQ(wall.substr(wall.size() - 257), std::string(255, 'x') + "\r\n");
}

// ---- Failures: the old wall stays, the door stops with a DOS error ----

class WallFailureTest : public WallTest {
 protected:
  void ExpectOldWall() { EXPECT_EQ(ReadFile("mural.txt"), old); }
  std::string old = Lines(Numbered(16));
};

TEST_F(WallFailureTest, ReadOnlyWallIsKeptAndTheTempFileStaysBehind) {
  WriteFile("mural.txt", old);
  chmod("mural.txt", 0444);
  EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), DosError::kAccessDenied);
  ExpectOldWall();
  ASSERT_TRUE(Exists("mural.tmp"));
  std::string temp = ReadFile("mural.tmp");
  EXPECT_EQ(temp.substr(temp.size() - 5), "new\r\n") << "the temp file was written completely";
  EXPECT_NE(ScreenRow(1).find("mural.txt"), std::string::npos) << "the sysop is told which file";
}

// The real door ends without unwinding, so what the temp file's writer still held never
// reaches the disk; a stop in a test (which unwinds) must leave exactly the same files.
TEST_F(WallFailureTest, ReadErrorOfTheOldWallLeavesTheTempFileAsTheRealExitDoes) {
  WriteFile("mural.txt", old);
  SetFileFaultHook([](FileOp op) { return op == FileOp::Read ? EIO : 0; });
  int code = RunToEnd([] { AddToWall("new"); });
  SetFileFaultHook(nullptr);
  EXPECT_GT(code, 0);
  ExpectOldWall();
  ASSERT_TRUE(Exists("mural.tmp"));
  EXPECT_EQ(ReadFile("mural.tmp"), "") << "the writer's buffer is dropped, not written on the way out";
}

TEST_F(WallFailureTest, MissingWallIsNotCreated) {
  EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), DosError::kFileNotFound);
  EXPECT_FALSE(Exists("mural.txt"));
}

TEST_F(WallFailureTest, TempFileThatCannotBeCreated) {
  WriteFile("mural.txt", old);
  mkdir("MURAL.TMP", 0755);  // any letter case is the same name
  EXPECT_NE(RunToEnd([] { AddToWall("new"); }), 0);
  ExpectOldWall();
}

TEST_F(WallFailureTest, LockFileThatCannotBeOpened) {
  WriteFile("mural.txt", old);
  mkdir("mural.lck", 0755);
  EXPECT_NE(RunToEnd([] { AddToWall("new"); }), 0);
  ExpectOldWall();
  EXPECT_FALSE(Exists("mural.tmp")) << "nothing is touched without the lock";
}

// Fails the first operation of the given kind with the given error, or every one of them
// when faultEvery is set.
FileOp faultOp;
int faultError;
bool faultEvery = false;
int faultsMade = 0;
int FailFirst(FileOp op) {
  if (op != faultOp || faultError == 0) return 0;
  int e = faultError;
  ++faultsMade;
  if (!faultEvery) faultError = 0;
  return e;
}

TEST_F(WallFailureTest, InjectedFaultsKeepTheOldWall) {
  struct Case {
    const char* name;
    FileOp op;
    int error;
    int exitCode;
    bool every = false;
  };
  const Case cases[] = {
      {"disk full while writing", FileOp::Write, ENOSPC, DosError::kDiskWriteError},
      {"disk full at the sync", FileOp::Sync, ENOSPC, DosError::kDiskWriteError},
      // Every close: closing what was only read (the old wall, a folder) loses nothing.
      {"write error at the close", FileOp::Close, EIO, DosError::kDiskWriteError, true},
      {"read error in the old wall", FileOp::Read, EIO, DosError::kDiskReadError},
      {"rename refused", FileOp::Rename, EACCES, DosError::kAccessDenied},
      {"lock refused", FileOp::Lock, ENOLCK, DosError::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("mural.txt", old);
    faultOp = c.op;
    faultError = c.error;
    faultEvery = c.every;
    faultsMade = 0;
    SetFileFaultHook(FailFirst);
    EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), c.exitCode);
    SetFileFaultHook(nullptr);
    faultEvery = false;
    EXPECT_GT(faultsMade, 0) << "the fault was reached";
    ExpectOldWall();
  }
}

// The stop signals interrupt system calls (their handlers have no SA_RESTART); a call that
// a signal interrupted is made again, and the update goes through as if nothing happened.
TEST_F(WallTest, AnInterruptedCallAtAnyStepIsMadeAgain) {
  const FileOp ops[] = {FileOp::Open,   FileOp::Lock,  FileOp::Read, FileOp::Write,
                        FileOp::Sync,   FileOp::Close, FileOp::Rename, FileOp::SyncDirectory,
                        FileOp::Stat,   FileOp::Mode};
  for (FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    WriteFile("mural.txt", Lines(Numbered(16)));
    faultOp = op;
    faultError = EINTR;
    SetFileFaultHook(FailFirst);
    EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), -1) << "no stop";
    SetFileFaultHook(nullptr);
    EXPECT_EQ(faultError, 0) << "the call was interrupted";
    std::vector<std::string> expected = Numbered(16);
    expected.erase(expected.begin(), expected.begin() + 2);
    expected.push_back(header);
    expected.push_back("new");
    EXPECT_EQ(ReadFile("mural.txt"), Lines(expected));
    EXPECT_FALSE(Exists("mural.tmp"));
  }
}

TEST_F(WallFailureTest, ADirectoryThatCannotBeSyncedAfterTheRenameIsReported) {
  WriteFile("mural.txt", old);
  faultOp = FileOp::SyncDirectory;
  faultError = EIO;
  SetFileFaultHook(FailFirst);
  EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), DosError::kDiskWriteError);
  EXPECT_EQ(faultError, 0) << "the directory was synced";
  std::string renamed = ReadFile("mural.txt");
  EXPECT_EQ(renamed.substr(renamed.size() - 5), "new\r\n") << "the directory is synced after the rename";
  faultError = EINVAL;  // a file system that cannot sync directories at all
  EXPECT_EQ(RunToEnd([] { AddToWall("newer"); }), -1);
  std::string wall = ReadFile("mural.txt");
  EXPECT_EQ(wall.substr(wall.size() - 7), "newer\r\n");
}

TEST_F(WallTest, TheNewWallKeepsTheOldWallsPermissionsAndGroup) {
  constexpr gid_t kBoardGroup = 4242;  // the nodes' users share the wall through its group
  WriteFile("mural.txt", Lines(Numbered(16)));
  chmod("mural.txt", 0660);
  bool canChangeGroup = chown("mural.txt", static_cast<uid_t>(-1), kBoardGroup) == 0;
  AddToWall("new");
  struct stat st {};
  ASSERT_EQ(stat("mural.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  if (canChangeGroup) {
    EXPECT_EQ(st.st_gid, kBoardGroup);
  }
}

// ---- The lock ----

// Nodes whose doors run as different users share the wall through its group or other bits;
// the lock file that the first update creates must let them in as well, whatever the umask.
TEST_F(WallTest, ANewLockFileIsSharedLikeTheWall) {
  constexpr gid_t kBoardGroup = 4242;
  WriteFile("mural.txt", Lines(Numbered(16)));
  chmod("mural.txt", 0664);
  bool canChangeGroup = chown("mural.txt", static_cast<uid_t>(-1), kBoardGroup) == 0;
  mode_t oldMask = umask(077);
  AddToWall("new");
  umask(oldMask);
  struct stat st {};
  ASSERT_EQ(stat("mural.lck", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  if (canChangeGroup) {
    EXPECT_EQ(st.st_gid, kBoardGroup);
  }

  // A lock file that is already there keeps what the sysop gave it.
  chmod("mural.lck", 0600);
  AddToWall("newer");
  ASSERT_EQ(stat("mural.lck", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WallTest, ClosingAnotherDescriptorOfTheLockFileKeepsTheLock) {
  FileLock lock;
  ASSERT_EQ(lock.Acquire("mural.lck"), 0);
  close(open("mural.lck", O_RDWR));  // would drop an ordinary process lock
  int fd = open("mural.lck", O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &probe), -1) << "another open of the file must not get the lock";
  lock.Release();
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &probe), 0) << "released: free again";
  close(fd);
}

// A name from a drop file may hold control codes (PCBOARD.SYS copies its bytes as they are):
// none of them reaches the wall, which keeps its sixteen lines through later updates.
TEST_F(WallTest, ControlCharactersOfTheNameStayOffTheWall) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {std::string("ANN\nLEE"), "ANNLEE"},
      {std::string("ANN\rLEE"), "ANNLEE"},
      {std::string("ANN\x1A" "LEE"), "ANNLEE"},
      {std::string("\x1B[2JANN"), "[2JANN"},
      {std::string("ANN\0\0", 5), "ANN"},
      {std::string("ANN\x7F\x80"), "ANN\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    WriteFile("mural.txt", Lines(Numbered(16)));
    CallerInfo.UserName = ShortString(std::string_view(c.name));
    AddToWall("first");
    CallerInfo.UserName = "NEXT CALLER";
    AddToWall("second");
    std::vector<std::string> expected = Numbered(16);
    expected.erase(expected.begin(), expected.begin() + 4);
    expected.push_back(c.shown + " on 22/12/2026 at 14:30 wrote :");
    expected.push_back("first");
    expected.push_back("NEXT CALLER on 22/12/2026 at 14:30 wrote :");
    expected.push_back("second");
    EXPECT_EQ(ReadFile("mural.txt"), Lines(expected));
  }
}

// Whatever hands the wall a line, its control characters stay off the wall.
TEST_F(WallTest, ControlCharactersOfTheLineStayOffTheWall) {
  WriteFile("mural.txt", Lines(Numbered(16)));
  AddToWall(ShortString(std::string_view("\x1B[2Jone\x07\r\ntwo\x1A\x7F\x08!")));
  std::vector<std::string> expected = Numbered(16);
  expected.erase(expected.begin(), expected.begin() + 2);
  expected.push_back(header);
  expected.push_back("[2Jonetwo!");
  EXPECT_EQ(ReadFile("mural.txt"), Lines(expected));
}

// ---- Hostile files ----

// Someone who may create files in the door's folder plants mural.tmp or mural.lck as a link
// to a file of the door's user, or to a name where nothing is yet.
TEST_F(WallFailureTest, APlantedLinkIsNeverWrittenThrough) {
  struct Case {
    const char* planted;
    bool updated;  // the wall takes the new line
  } cases[] = {
      {"mural.tmp", true},   // the link goes; a fresh temp file is made in its place
      {"MURAL.TMP", true},   // any letter case is the same name
      {"mural.lck", false},  // the lock is not taken through it: no update
  };
  for (const Case& c : cases) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.planted) + (dangling ? " to nothing" : " to a file"));
      WriteFile("mural.txt", old);
      chmod("mural.txt", 0666);
      PlantedLink link;
      link.Plant(c.planted, dangling);
      int code = RunToEnd([] { AddToWall("new"); });
      if (c.updated) {
        EXPECT_EQ(code, -1);
        std::string wall = ReadFile("mural.txt");
        EXPECT_EQ(wall.substr(wall.size() - 5), "new\r\n");
        struct stat st {};
        ASSERT_EQ(lstat("mural.txt", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the new wall is the door's own file, not the link";
        EXPECT_EQ(st.st_mode & 0777, 0666u);
      } else {
        EXPECT_EQ(code, DosError::kAccessDenied);
        ExpectOldWall();
        EXPECT_NE(ScreenRow(1).find("mural.lck"), std::string::npos);
      }
      link.ExpectTargetUntouched();
      unlink(c.planted);
      unlink("mural.lck");
      ResetConsole();
    }
  }
}

// A wall that is a device, a FIFO or a directory is reported like one that cannot be opened,
// at once: a FIFO without a writer would block the open, /dev/zero would be read for ever.
TEST_F(WallFailureTest, AWallThatIsNoRegularFileStopsTheDoorAtOnce) {
  struct Case {
    const char* name;
    void (*plant)();
  } cases[] = {
      {"/dev/zero", [] { ASSERT_EQ(symlink("/dev/zero", "mural.txt"), 0); }},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("mural.txt", 0666), 0); }},
      {"a directory", [] { ASSERT_EQ(mkdir("mural.txt", 0777), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    alarm(20);  // a hang fails the test instead of stopping it for good
    EXPECT_EQ(RunToEnd([] { ShowWall(); }), DosError::kAccessDenied);
    EXPECT_NE(ScreenRow(1).find("mural.txt"), std::string::npos);
    EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), DosError::kAccessDenied);
    alarm(0);
    struct stat st {};
    ASSERT_EQ(lstat("mural.txt", &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "left as it was";
    if (S_ISDIR(st.st_mode)) {
      rmdir("mural.txt");
    } else {
      unlink("mural.txt");
    }
    unlink("mural.tmp");
    ResetConsole();
  }
}

// Another node holds the lock and never lets go (stuck, or killed in a way that keeps the
// lock file's description alive elsewhere). Past the limit the door says the wall is busy and
// stops with a DOS error; the wall stays as it was. The clock is the fake one: no real wait.
int releaseAtTry = 0;
FileLock* stuckNode = nullptr;
int ReleaseAtTry(FileOp op) {
  if (op == FileOp::Lock && --releaseAtTry == 0) stuckNode->Release();
  return 0;
}

TEST_F(WallFailureTest, TheLockOfAStuckNodeIsWaitedForThirtySecondsAtMost) {
  WriteFile("mural.txt", old);
  FileLock stuck;
  ASSERT_EQ(stuck.Acquire("mural.lck"), 0);
  EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), DosError::kLockViolation);
  EXPECT_GE(clock.MonotonicMs(), kLockWaitLimitMs);
  EXPECT_LT(clock.MonotonicMs(), kLockWaitLimitMs + 1000);
  ExpectOldWall();
  EXPECT_FALSE(Exists("mural.tmp")) << "nothing is touched without the lock";
  EXPECT_NE(ScreenRow(1).find("The wall is busy"), std::string::npos) << ScreenRow(1);

  // A holder that lets go before the limit: the update goes through.
  clock.Set(2026, 12, 22, 14, 30, 0);
  releaseAtTry = 12;
  stuckNode = &stuck;
  SetFileFaultHook(ReleaseAtTry);
  EXPECT_EQ(RunToEnd([] { AddToWall("new"); }), -1);
  SetFileFaultHook(nullptr);
  EXPECT_LT(clock.MonotonicMs(), kLockWaitLimitMs);
  std::string wall = ReadFile("mural.txt");
  EXPECT_EQ(wall.substr(wall.size() - 5), "new\r\n");
}
