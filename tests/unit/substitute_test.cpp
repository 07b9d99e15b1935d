// The sysop's substitution list "MURAL.JKR" applied to a caller's line.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "door/substitute.h"
#include "platform/dos/dos.h"
#include "tests/fakes/fakes.h"

// Writes pairs of search and replacement lines to a file, runs one line through ApplySubstitutions
// and compares what comes back. The file has to be written before Apply, and the table test
// rewrites it for each case. Later tests cover the length limit, a long list, and a file that is
// missing, read-only or fails on open or read.
class SubstituteTest : public PlatformTest {
 protected:
  // The hook is cleared here and not at the end of a test, so it goes even when a fatal assertion
  // ends the test early.
  void TearDown() override {
    SetFileFaultHook(nullptr);
    PlatformTest::TearDown();
  }
  std::string Apply(const std::string& line) {
    ShortString s(line);
    ApplySubstitutions(s);
    return std::string(s.View());
  }
};

TEST_F(SubstituteTest, PairsApplyInFileOrderToTheFirstOccurrence) {
  const std::string line75 = std::string(70, 'a') + " word";  // 75 characters
  struct Case {
    const char* name;
    std::string jkr;
    std::string line;
    std::string expected;
  };
  // In "chained pairs", "my cat" becomes "my dog house" and then "my dog kennel". For the limits,
  // 71 characters stay in front of "word": 71 + 11 = 82 is cut to 76, which leaves "repla", while
  // 71 + 6 = 77 is kept.
  const Case cases[] = {
      {"only the first occurrence", "darn\r\nheck\r\n", "darn it, darn it all", "heck it, darn it all"},
      {"letter case counts", "DARN\r\nheck\r\n", "darn it", "darn it"},
      {"blanks belong to the search text", " it\r\n!\r\n", "darn it all", "darn! all"},
      {"longer result over 77 keeps 76", "word\r\nreplacement\r\n", line75, std::string(70, 'a') + " repla"},
      {"result of exactly 77 stays whole", "word\r\nwordxx\r\n", line75, line75 + "xx"},
      {"empty replacement removes the text", "bad \r\n\r\n", "a bad line", "a line"},
      {"a replacement may empty the line", "everything\r\n\r\n", "everything", ""},
      {"trailing empty pair changes nothing", "x\r\ny\r\n\r\n\r\n", "axb", "ayb"},
      {"empty search text puts its replacement in front", "\r\n>> \r\n", "hello", ">> hello"},
      {"one-line file removes its text", "spam", "eggs spam eggs", "eggs  eggs"},
      {"odd last line has an empty replacement", "a\r\nb\r\nspam\r\n", "a spam", "b "},
      {"chained pairs", "cat\r\ndog house\r\nhouse\r\nkennel\r\n", "my cat", "my dog kennel"},
      {"no pair is applied twice", "a\r\naa\r\n", "a", "aa"},
      {"later pairs see the replaced text", "x\r\nyz\r\nyz\r\nQ\r\n", "x x", "Q x"},
      {"empty line finds no empty search text", "e\r\n\r\n\r\nfront\r\n", "e", ""},
      {"lines ended by LF alone", "darn\nheck\n", "darn", "heck"},
      {"ctrl-z ends the list", "a\r\nb\r\n\x1A" "b\r\nc\r\n", "a", "b"},
      {"not found: unchanged", "zzz\r\nyyy\r\n", "hello", "hello"},
      // Control characters never reach the wall: a replacement's are left out.
      {"escape and bell in a replacement", "hi\r\n\x1B[5m\x07HI\x1B[0m\r\n", "hi there", "[5mHI[0m there"},
      {"tab and backspace in a replacement", "a\r\n\tb\x08\x7F\r\n", "a", "b"},
      {"a replacement of control characters only removes", "x\r\n\x1B\x07\r\n", "axb", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("MURAL.JKR", c.jkr);
    EXPECT_EQ(Apply(c.line), c.expected);
  }
}

TEST_F(SubstituteTest, EveryReplacementIsCutToTheLimit) {
  // The first pair makes 80 characters, cut to 76; the second then finds the cut text.
  WriteFile("mural.jkr", "x\r\n" + std::string(10, 'y') + "\r\n" + std::string(70, 'a') + "yyyyyy\r\nEND\r\n");
  // A single cut after the last pair would give "ENDyyyy" here: the second search text is 76
  // characters long and would leave four of the ten y's behind.
  EXPECT_EQ(Apply(std::string(70, 'a') + "x"), "END");
}

TEST_F(SubstituteTest, MissingOrReadOnlyFileChangesNothing) {
  EXPECT_EQ(Apply("darn it"), "darn it");
  WriteFile("mural.jkr", "darn\r\nheck\r\n");
  chmod("mural.jkr", 0444);
  EXPECT_EQ(Apply("darn it"), "darn it");
}

// Pair i turns "w" + i into "w" + (i + 1), so each pair finds only what the one before it wrote.
// If pair 300 were lost, the line would stay at "w300".
TEST_F(SubstituteTest, ManyPairsAreReadOneAtATime) {
  std::string jkr;
  for (int i = 0; i < 5000; ++i) {
    jkr += 'w';
    jkr += std::to_string(i);
    jkr += "\r\nw";
    jkr += std::to_string(i + 1);
    jkr += "\r\n";
  }
  WriteFile("MURAL.JKR", jkr);
  EXPECT_EQ(Apply("w0"), "w5000");
}

FileOp failOp;
// Returning 0 lets the operation go ahead; an errno value makes it fail. Changing failOp disarms
// the hook, so it must be set again before the next run.
int FailOnce(FileOp op) {
  if (op != failOp) return 0;
  failOp = FileOp::SyncDirectory;  // not used by the substitutions: fails only once
  return EIO;
}

TEST_F(SubstituteTest, AFileThatCannotBeReadStopsTheDoor) {
  WriteFile("MURAL.JKR", "darn\r\nheck\r\n");
  failOp = FileOp::Open;
  SetFileFaultHook(FailOnce);
  // Unlike a missing file, one that fails to open with EIO must end the run. Any non-zero code
  // will do here, but the read failure below must give its own code.
  EXPECT_NE(RunToEnd([&] { Apply("darn"); }), 0);
  failOp = FileOp::Read;
  EXPECT_EQ(RunToEnd([&] { Apply("darn"); }), DosError::kDiskReadError);
}
