// Names in any letter case: what a lookup finds, and how seldom it reads the folder.
#include <fcntl.h>

#include <cerrno>
#include <sys/stat.h>

#include <initializer_list>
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
  static void Settle(std::initializer_list<const char*> folders = {".", "Files"}) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    for (const char* folder : folders) ASSERT_EQ(utimensat(AT_FDCWD, folder, times, 0), 0);
  }
  // The same names in a folder with others more files beside them: several spellings of
  // some, and two sub-folders.
  void MakeFolder(const std::string& folder, int others) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const char* name : {"Mix.Ab", "Two.Ab", "TWo.ab", "tWO.aB", "BOTH.X", "both.x", "Both.X", "low.ab", "Low.Ab"})
      WriteFile(folder + "/" + name, name);
    for (const char* sub : {"Sub.D", "Dir.E", "dIR.e"}) {
      ASSERT_EQ(mkdir((folder + "/" + sub).c_str(), 0755), 0);
      WriteFile(folder + "/" + sub + "/a", sub);
    }
    for (int i = 0; i < others; ++i) WriteFile(folder + "/other" + std::to_string(i), "");
    Settle({folder.c_str()});
  }
  // Counts the lstat and stat calls made while it lives.
  struct StatCounter {
    static inline int stats = 0;
    StatCounter() {
      stats = 0;
      SetFileFaultHook([](FileOp op) {
        if (op == FileOp::Stat) ++stats;
        return 0;
      });
    }
    ~StatCounter() { SetFileFaultHook(nullptr); }
  };
  // A folder of that many names is large enough that a name of up to 7 letters is looked
  // for by an lstat of each spelling rather than in its entries, on ext4, tmpfs and btrfs.
  static constexpr int kLargeFolder = 1500;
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

// A folder small enough to be read and one so large that each spelling of a name is tried
// instead give the same answers: every spelling of a name finds it, and where several
// exist the same one wins (all capitals, all small letters, as asked, then the first in
// byte order), for a file and for a folder on the way to one.
TEST_F(DosNamesTest, ReadOrTriedSpellingBySpellingAFolderGivesTheSameAnswers) {
  MakeFolder("Small", 0);
  MakeFolder("Large", kLargeFolder);
  const struct {
    const char* asked;
    const char* found;
  } cases[] = {
      {"TWO.AB", "TWo.ab"},  // three mixed spellings: the first in byte order
      {"two.ab", "TWo.ab"},
      {"Two.AB", "TWo.ab"},
      {"tWO.aB", "tWO.aB"},  // as asked
      {"Two.Ab", "Two.Ab"},
      {"both.X", "BOTH.X"},
      {"Both.X", "BOTH.X"},
      {"LOW.AB", "low.ab"},
      {"Low.Ab", "low.ab"},
      {"SUB.D\\A", "Sub.D/a"},
      {"DIR.E\\A", "Dir.E/a"},  // a folder in two spellings: the first in byte order
      {"dir.E\\a", "Dir.E/a"},
      {"dIR.e\\a", "dIR.e/a"},  // as asked
      {"NoNe.X", "NoNe.X"},       // nowhere: stays as given
  };
  for (const char* folder : {"Small", "Large"}) {
    SCOPED_TRACE(folder);
    const int before = FolderReads();
    for (const auto& c : cases)
      EXPECT_EQ(Found((std::string(folder) + "\\" + c.asked).c_str()), std::string(folder) + "/" + c.found) << c.asked;
    // Each spelling of a name with one spelling on disk.
    for (unsigned spelling = 0; spelling < 32; ++spelling) {
      std::string asked = "mix.ab";
      for (size_t i = 0, bit = 0; i < asked.size(); ++i)
        if (asked[i] != '.' && ((spelling >> bit++) & 1)) asked[i] = static_cast<char>(asked[i] - 'a' + 'A');
      EXPECT_EQ(Found((std::string(folder) + "\\" + asked).c_str()), std::string(folder) + "/Mix.Ab") << asked;
    }
    EXPECT_EQ(FolderReads() - before, folder == std::string("Small") ? 1 : 0)
        << "the small folder is read once, the large one never";
  }
}

// In a large folder a name costs an lstat of each of its spellings at most, and the
// folder's stat: however many names the folder holds. Where that would cost more than the
// folder's entries (a long name), or an lstat fails for another reason than the name's
// absence, the entries are read.
TEST_F(DosNamesTest, ALargeFolderCostsAnLstatForEachSpellingAtMost) {
  MakeFolder("Small", 0);
  MakeFolder("Large", kLargeFolder);
  const std::string longName = "Large/" + std::string(100, 'Q');
  const struct {
    std::string path;
    std::string found;
    int stats;  // lstat and stat calls
    int reads;  // folder reads
  } cases[] = {
      {"Large/NONE.X", "Large/NONE.X", (1 << 5) + 1, 0},  // each spelling once, and the folder
      {"Large/none.x", "Large/none.x", (1 << 5) + 1, 0},
      {"Large/NoNe.X", "Large/NoNe.X", (1 << 5) + 1, 0},
      {"Large/BOTH.X", "Large/BOTH.X", 1, 0},
      {"Large/Both.X", "Large/BOTH.X", 1, 0},
      {"Large/LOW.AB", "Large/low.ab", 2, 0},
      {"Large/Low.Ab", "Large/low.ab", 2, 0},
      {"Small/NoNe.X", "Small/NoNe.X", 4, 1},  // all capitals, all small, as asked, the folder
      {"Large/ABCDEFGHIJ.KLMNOPQ", "Large/ABCDEFGHIJ.KLMNOPQ", 3, 1},  // 2^17 spellings
      {longName, longName, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ForgetFolders();  // each lookup as the first of a call
    HostPathBuffer path{};
    c.path.copy(path.data(), c.path.size());
    const int before = FolderReads();
    StatCounter counter;
    MatchPreferredSpelling(path.data(), 6, c.path.size());
    EXPECT_EQ(path.data(), c.found);
    EXPECT_EQ(StatCounter::stats, c.stats);
    EXPECT_EQ(FolderReads() - before, c.reads);
  }

  ForgetFolders();
  static int stats;
  stats = 0;
  SetFileFaultHook([](FileOp op) { return op == FileOp::Stat && ++stats == 5 ? EIO : 0; });
  const int before = FolderReads();
  EXPECT_EQ(Found("Large\\MIX.AB"), "Large/Mix.Ab");
  SetFileFaultHook(nullptr);
  EXPECT_EQ(FolderReads() - before, 1) << "a try cut short leaves the answer to the entries";
}

// Removing one of several spellings of a name forgets that one, and no other.
TEST_F(DosNamesTest, RemovingOneSpellingKeepsTheOthers) {
  MakeFolder("Small", 0);
  ASSERT_EQ(Found("Small\\TWO.AB"), "Small/TWo.ab");
  const int before = FolderReads();
  ASSERT_EQ(DosErase("Small\\tWO.aB"), 0);  // the last in byte order
  EXPECT_EQ(Found("Small\\TWO.AB"), "Small/TWo.ab");
  ASSERT_EQ(DosErase("Small\\TWo.ab"), 0);  // the first
  EXPECT_EQ(Found("Small\\TWO.AB"), "Small/Two.Ab");
  ASSERT_EQ(DosErase("Small\\Two.Ab"), 0);
  EXPECT_EQ(Found("Small\\TWO.AB"), "Small/TWO.AB");
  EXPECT_EQ(FolderReads(), before);
}

}  // namespace
