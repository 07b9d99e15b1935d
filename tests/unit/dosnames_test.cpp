// Names in any letter case: what a lookup finds, and how seldom it reads the folder.
#include <fcntl.h>

#include <cerrno>
#include <sys/stat.h>

#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dosnames.h"
#include "platform/dos/textfile.h"
#include "tests/fakes/fakes.h"

namespace {

class DosNamesTest : public PlatformTest {
 protected:
  // A board's folder as it stands between calls: many files, changed an hour ago.
  void SetUp() override {
    PlatformTest::SetUp();
    mkdir("Files", 0755);
    for (int i = 0; i < 300; ++i) WriteFile("Files/file" + std::to_string(i) + ".txt", "x");
    WriteFile("Files/Mixed.Dat", "m");
    WriteFile("Files/UPPER.DAT", "u");
    Settle();
  }
  // The folders' last change an hour ago.
  static void Settle() {
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    for (const char* folder : {".", "Files"}) ASSERT_EQ(utimensat(AT_FDCWD, folder, times, 0), 0);
  }
  // The host path for a DOS name, or "" when DOS rejects it.
  static std::string Found(const char* dosName) {
    HostPathBuffer path;
    return HostPath(dosName, path) ? std::string(path.data()) : "";
  }
};

TEST_F(DosNamesTest, OneFolderReadAnswersEveryLookupInIt) {
  const int before = FolderReads();
  const struct {
    const char* asked;
    const char* found;
  } cases[] = {
      {"files\\MIXED.DAT", "Files/Mixed.Dat"},  // mixed case on disk: the folder is read
      {"FILES\\mixed.dat", "Files/Mixed.Dat"},
      {"Files\\upper.dat", "Files/UPPER.DAT"},
      {"Files\\FILE7.TXT", "Files/file7.txt"},
      {"Files\\Absent.Txt", "Files/Absent.Txt"},  // nowhere in any case: stays as given
      {"files\\mIXED.dAT", "Files/Mixed.Dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.asked), c.found) << c.asked;
  // "files" and "FILES" are not its spelling either: the current folder is read once too.
  EXPECT_EQ(FolderReads() - before, 2);
  const int afterFirst = FolderReads();
  for (const auto& c : cases) EXPECT_EQ(Found(c.asked), c.found) << c.asked;
  EXPECT_EQ(FolderReads(), afterFirst) << "both folders are remembered";
}

TEST_F(DosNamesTest, TheDoorsOwnChangesKeepTheMemoryTrue) {
  ASSERT_EQ(Found("Files\\NOTHING"), "Files/NOTHING");
  const int before = FolderReads();
  TextWriter w;
  ASSERT_EQ(w.Create("Files\\New.Txt"), 0);
  ASSERT_EQ(w.Close(), 0);
  EXPECT_EQ(Found("Files\\NEW.TXT"), "Files/New.Txt");
  ASSERT_EQ(DosErase("Files\\new.txt"), 0);
  EXPECT_EQ(Found("Files\\NEW.TXT"), "Files/NEW.TXT");
  EXPECT_EQ(FolderReads(), before);
}

TEST_F(DosNamesTest, AChangeBySomeoneElseIsSeen) {
  ASSERT_EQ(Found("Files\\OTHER.DAT"), "Files/OTHER.DAT");
  WriteFile("Files/Other.Dat", "o");  // at once, within the same tick of the file system's clock
  EXPECT_EQ(Found("Files\\OTHER.DAT"), "Files/Other.Dat");
  Settle();
  ASSERT_EQ(Found("Files\\OTHER.DAT"), "Files/Other.Dat");
  ASSERT_EQ(rename("Files/Other.Dat", "Files/Moved.Dat"), 0);
  EXPECT_EQ(Found("Files\\OTHER.DAT"), "Files/OTHER.DAT");
  EXPECT_EQ(Found("Files\\moved.dat"), "Files/Moved.Dat");
}

// The door's own temporary and lock files are looked for as spelled, in lower and in upper
// case, never through the folder; an interrupted folder read is made again.
TEST_F(DosNamesTest, OwnFilesNeverReadTheFolderAndAnInterruptedReadIsMadeAgain) {
  const int before = FolderReads();
  HostPathBuffer path;
  ASSERT_TRUE(HostPath("Files\\upper.dat", path, NameMatch::OwnFile));
  EXPECT_STREQ(path.data(), "Files/UPPER.DAT");
  ASSERT_TRUE(HostPath("Files\\mural.tmp", path, NameMatch::OwnFile));
  EXPECT_STREQ(path.data(), "Files/mural.tmp");
  EXPECT_EQ(FolderReads(), before);

  static int interrupted;
  interrupted = 0;
  SetFileFaultHook([](FileOp op) { return op == FileOp::ReadDirectory && interrupted++ == 0 ? EINTR : 0; });
  EXPECT_EQ(Found("FILES\\MIXED.DAT"), "Files/Mixed.Dat");
  SetFileFaultHook(nullptr);
  EXPECT_GT(interrupted, 1);
}

TEST_F(DosNamesTest, MoreMixedCaseNamesThanFitAreStillFound) {
  for (int i = 0; i < 200; ++i) WriteFile("Files/Mixed.Name." + std::to_string(i), "x");
  Settle();
  for (int i : {0, 99, 199}) {
    std::string asked = "FILES\\MIXED.NAME." + std::to_string(i);
    EXPECT_EQ(Found(asked.c_str()), "Files/Mixed.Name." + std::to_string(i));
  }
  EXPECT_EQ(Found("Files\\Mixed.Name.200"), "Files/Mixed.Name.200");
}

}  // namespace
