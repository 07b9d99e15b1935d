// The text-file reading rules and the number syntax that every file of the system uses.
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "tests/fakes/fakes.h"

class TextFileTest : public PlatformTest {};

TEST_F(TextFileTest, LinesEndAtCrCrLfOrLoneLf) {
  WriteFile("t.txt", std::string("one\r\ntwo\rthree\nfour\n\rfive"));
  TextReader r;
  ASSERT_EQ(r.Open("T.TXT"), 0);
  ShortString s;
  const char* expected[] = {"one", "two", "three", "four", "", "five", "", ""};
  for (const char* e : expected) {
    r.ReadLine(s);
    EXPECT_EQ(s.View(), e);
  }
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.Close(), 0);
}

TEST_F(TextFileTest, CtrlZEndsTheFileAndLongLinesAreCut) {
  WriteFile("t.txt", std::string(300, 'x') + "\r\nnext\r\nend\x1A" "after\r\n");
  TextReader r;
  ASSERT_EQ(r.Open("t.txt"), 0);
  ShortString s;
  r.ReadLine(s);
  EXPECT_EQ(s.Length(), 255);
  r.ReadLine(s);
  EXPECT_EQ(s.View(), "next");
  r.ReadLine(s);
  EXPECT_EQ(s.View(), "end");
  EXPECT_TRUE(r.Eof());
  r.ReadLine(s);
  EXPECT_EQ(s.View(), "");
  EXPECT_EQ(r.Close(), 0);
}

TEST_F(TextFileTest, NumbersSkipLineEndsAndTheRestOfTheirLine) {
  WriteFile("n.txt", "  38400 BAUD,N\r\n\r\n  -$1f\r\n+12\r\n");
  TextReader r;
  ASSERT_EQ(r.Open("n.txt"), 0);
  EXPECT_EQ(r.ReadNumber(), 38400);
  EXPECT_EQ(r.ReadNumber(), -31);
  EXPECT_EQ(r.ReadNumber(), 12);
  EXPECT_EQ(r.ReadNumber(), 0);  // past the end: 0, no error
  EXPECT_EQ(r.Close(), 0);
}

TEST_F(TextFileTest, BadNumberFailsAndLaterReadsYieldNothing) {
  WriteFile("n.txt", "38400baud\r\nNAME\r\n");
  TextReader r;
  ASSERT_EQ(r.Open("n.txt"), 0);
  EXPECT_EQ(r.ReadNumber(), 0);
  ShortString s("junk");
  r.ReadLine(s);
  EXPECT_EQ(s.View(), "");
  EXPECT_EQ(r.Close(), DosError::kInvalidNumericFormat);
}

// A number that must stand on its own line: an empty or blank line fails the read, the end
// of the file does not.
TEST_F(TextFileTest, NumberOnItsLine) {
  struct Case {
    const char* file;
    int32_t value;
    int error;
  } cases[] = {
      {"  38400 BAUD\r\n", 38400, 0}, {"\t-$1f\n", -31, 0},
      {"\r\n7\r\n", 0, DosError::kInvalidNumericFormat}, {"\n7\n", 0, DosError::kInvalidNumericFormat},
      {"   \r\n7\r\n", 0, DosError::kInvalidNumericFormat}, {"", 0, 0},
      {"  ", 0, 0}, {"\x1A" "7\r\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.file)));
    WriteFile("n.txt", c.file);
    TextReader r;
    ASSERT_EQ(r.Open("n.txt"), 0);
    EXPECT_EQ(r.ReadNumberOnLine(), c.value);
    EXPECT_EQ(r.ReadNumberOnLine(), 0) << "the next line holds nothing more to give";
    EXPECT_EQ(r.Close(), c.error);
  }
}

TEST(NumberSyntax, WholeNumbers) {
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  } cases[] = {
      {"0", true, 0},          {"+7", true, 7},          {"-7", true, -7},
      {"$C", true, 12},        {"$c", true, 12},         {"-$10", true, -16},
      {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"$80000000", false, 0}, {"", false, 0},
      {"+", false, 0},         {"$", false, 0},          {"12 ", false, 0},
      {" 12", false, 0},       {"1x", false, 0},         {"00000000000000000000012", true, 12},
      {"$g", false, 0},        {"--1", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(ParseWholeNumber(c.text, v), c.valid) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(ConvertNumberText("   12"), 12);
  EXPECT_EQ(ConvertNumberText("12 "), 0);
  EXPECT_EQ(ConvertNumberText("word"), 0);
}

TEST_F(TextFileTest, NamesMatchWithoutRegardToCase) {
  ASSERT_EQ(mkdir("Bbs", 0755), 0);
  WriteFile("Bbs/Door.Sys", "COM1:\r\n");
  TextReader r;
  EXPECT_EQ(r.Open("BBS\\DOOR.SYS"), 0);
  EXPECT_EQ(r.Open("bbs/door.sys"), 0);
  EXPECT_EQ(r.Open("bbs/nothing.sys"), DosError::kFileNotFound);
  r.Close();

  TextWriter w;
  ASSERT_EQ(w.Create("bbs\\NEW.TXT"), 0);  // created under the name given, in the existing folder
  w.WriteLine("x");
  EXPECT_EQ(w.Close(), 0);
  EXPECT_EQ(ReadFile("Bbs/NEW.TXT"), "x\r\n");
}

// Two files whose names differ only in letter case are one name to DOS: every spelling,
// whether read or written, reaches the same one of them (the first in byte order).
TEST_F(TextFileTest, TwoSpellingsOfOneNameReachTheSameFile) {
  WriteFile("mural.cfg", "small\r\n");
  WriteFile("MURAL.CFG", "capitals\r\n");
  WriteFile("Mural.Cfg", "mixed\r\n");
  for (const char* name : {"mural.cfg", "MURAL.CFG", "Mural.Cfg", "mURAL.cFG"}) {
    SCOPED_TRACE(name);
    TextReader r;
    ASSERT_EQ(r.Open(name), 0);
    ShortString line;
    r.ReadLine(line);
    EXPECT_EQ(line.View(), "capitals");
  }
  TextWriter w;
  ASSERT_EQ(w.Rewrite("mural.cfg"), 0);
  w.WriteLine("new");
  EXPECT_EQ(w.Close(), 0);
  EXPECT_EQ(ReadFile("MURAL.CFG"), "new\r\n");
  EXPECT_EQ(ReadFile("mural.cfg"), "small\r\n");
  EXPECT_EQ(DosCheckWritable("mural.cfg"), 0);
}

TEST_F(TextFileTest, ReadOnlyFilesAreNotWritableEvenForRoot) {
  WriteFile("ro.txt", "x");
  chmod("ro.txt", 0444);
  EXPECT_FALSE(DosCanOpenReadWrite("RO.TXT"));
  TextWriter w;
  EXPECT_EQ(w.Create("ro.txt"), DosError::kAccessDenied);
  EXPECT_EQ(DosErase("ro.txt"), DosError::kAccessDenied);
  EXPECT_TRUE(Exists("ro.txt"));
  ASSERT_EQ(mkdir("dir", 0755), 0);
  EXPECT_FALSE(DosCanOpenReadWrite("dir"));
}

// Names as boards and sysops write them: drop-file paths with either separator, odd
// components, names that lead nowhere. Each either reaches the file or fails with the DOS
// error a caller of the layer can report.
TEST_F(TextFileTest, OddNamesReachTheFileOrFailCleanly) {
  ASSERT_EQ(mkdir("Bbs", 0755), 0);
  ASSERT_EQ(mkdir("Bbs/Node1", 0755), 0);
  WriteFile("Bbs/Node1/Door.Sys", "ok\r\n");
  WriteFile("Plain", "x");
  std::string longName(300, 'a'), veryLong;
  for (int i = 0; i < 300; ++i) veryLong += "Bbs/";
  struct Case {
    std::string name;
    int result;  // of TextReader::Open
  } cases[] = {
      {"BBS\\NODE1\\DOOR.SYS", 0},
      {"bbs/node1/door.sys", 0},
      {"BBS\\\\NODE1\\DOOR.SYS", 0},
      {".\\BBS\\.\\NODE1\\DOOR.SYS", 0},
      {"BBS\\NODE1\\..\\NODE1\\DOOR.SYS", 0},
      {scratch + "/BBS/NODE1/DOOR.SYS", 0},
      {"BBS\\NODE2\\DOOR.SYS", DosError::kFileNotFound},
      {"BBS\\NODE1\\", DosError::kAccessDenied},  // a directory is no text file
      {"BBS\\NODE1\\DOOR.SYS\\", DosError::kPathNotFound},
      {"PLAIN\\DOOR.SYS", DosError::kPathNotFound},  // a file where a directory should be
      {longName, DosError::kPathNotFound},
      {veryLong + "DOOR.SYS", DosError::kFileNotFound},  // longer than a path can be
      {"", DosError::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 60));
    TextReader r;
    EXPECT_EQ(r.Open(c.name), c.result);
    if (c.result == 0) {
      ShortString s;
      r.ReadLine(s);
      EXPECT_EQ(s.View(), "ok");
    }
  }
}
