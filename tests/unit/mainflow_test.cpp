// The door's main flow: what the caller sees, the activity log, refusals and file failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "door/mainflow.h"
#include "door/settings.h"
#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"

namespace {

const std::string kHeader = "MuralBoard v1.3 - LogFile\r\n~~~~~~~~~~~~~~~   ~~~~~~~\r\n\r\n";
const std::string kOldLog = kHeader + "Joe wasn't allowed to run MuralBoard\r\n---------------\r\n";
const std::string kRule = "--------------\r\n";

bool exitProcedureRan = false;

// Sixteen lines: the header and the text of eight entries, oldest first.
std::string OldWall(int firstEntry = 1) {
  std::string wall;
  for (int i = firstEntry; i <= 8; ++i) wall += "Writer " + std::to_string(i) + "\r\nText " + std::to_string(i) + "\r\n";
  return wall;
}

// The wall after Jane Doe's line: the oldest entry gone, hers the newest.
std::string NewWall(const std::string& text) {
  return OldWall(2) + "Jane Doe on 22/12/2026 at 14:30 wrote :\r\n" + text + "\r\n";
}

class MainFlowTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Window(1, 1, 80, 23);
    StartTime = {14, 30, 0};
    CallerInfo.UserName = "Jane Doe";
    CallerInfo.BbsName = "Test BBS";
    CallerInfo.SecurityLevel = 10;
    // The caller is on a plain terminal, so the wire carries exactly the door's text.
    CallerInfo.BaudRate = 2400;
    CallerInfo.AnsiMode = false;
    exitProcedureRan = false;
    SetExitProc([] { exitProcedureRan = true; });
    WriteFile("mural.txt", OldWall());
  }

  void Config(const std::string& askForKey, const std::string& keepLog, const std::string& minLevel) {
    WriteFile("MURAL.CFG", "GAP\r\nC:\\BBS\\\r\nTest BBS\r\nSysop\r\n0\r\n" + askForKey + "\r\n" + keepLog +
                               "\r\n12\r\n11\r\n" + minLevel + "\r\n");
  }

  // Another run of the door in the same test: no log, the old wall, a fresh screen.
  void StartAgain() {
    unlink("MURAL.LOG");
    WriteFile("mural.txt", OldWall());
    ResetConsole();
    Window(1, 1, 80, 23);
  }

  bool LocalWindowBlank() const {
    for (int row = 1; row <= 23; ++row)
      if (ScreenRow(row) != std::string(80, ' ')) return false;
    return true;
  }

  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row)
      if (ScreenRow(row).find(text) != std::string::npos) return true;
    return false;
  }
};

struct LogCase {
  const char* name;
  const char* keepLog;
  int16_t level;  // the minimum is 10
  std::string oldLog;  // empty: no log yet
  std::string typed;   // the line, then a key for a refusal
  std::string expectedLog;  // empty: no log afterwards
  std::string wallText;  // what the new entry says
  bool wallChanged;
  std::string substitutions = "";  // MURAL.JKR, when not empty
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogTest : public MainFlowTest, public testing::WithParamInterface<LogCase> {};

TEST_P(LogTest, EachOutcomeAppendsItsEntry) {
  const LogCase& c = GetParam();
  Config("N", c.keepLog, "10");
  CallerInfo.SecurityLevel = c.level;
  if (!c.oldLog.empty()) WriteFile("MURAL.LOG", c.oldLog);
  if (!c.substitutions.empty()) WriteFile("MURAL.JKR", c.substitutions);
  LineReceive(c.typed);
  EXPECT_EQ(RunToEnd(DoorMain), 0);
  EXPECT_TRUE(exitProcedureRan);
  if (c.expectedLog.empty()) {
    EXPECT_FALSE(Exists("MURAL.LOG"));
  } else {
    EXPECT_EQ(ReadFile("MURAL.LOG"), c.expectedLog);
  }
  EXPECT_EQ(ReadFile("mural.txt"), c.wallChanged ? NewWall(c.wallText) : OldWall());
}

std::string Added(const std::string& unfiltered, const std::string& typed) {
  return "Original line added by Jane Doe : \r\n" + unfiltered + "\r\nModified line with MURAL.JKR : \r\n" + typed +
         "\r\n" + kRule;
}

const std::string kRefusal = "Jane Doe wasn't allowed to run MuralBoard\r\n---------------\r\n";
const std::string k77 = std::string(77, 'a');
const std::string k76 = std::string(76, 'a');

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LogTest,
    testing::Values(
        LogCase{"LineAddedToNewLog", "Y", 10, "", "Hello wall\r", kHeader + Added("Hello wall", "Hello wall"),
                "Hello wall", true},
        LogCase{"LineAddedToOldLog", "Y", 10, kOldLog, "Hi\r", kOldLog + Added("Hi", "Hi"), "Hi", true},
        LogCase{"NoLine", "Y", 10, "", "\r", kHeader + "Jane Doe added no line...\r\n" + kRule, "", false},
        LogCase{"LineOf77StaysWhole", "Y", 10, "", k77 + "\r", kHeader + Added(k77, k77), k77, true},
        LogCase{"LineOf78IsCutTo76", "Y", 10, "", k77 + "b\r", kHeader + Added(k76, k76), k76, true},
        LogCase{"NoControlCharacters", "Y", 10, "", "\x1b[5mhi\x1a!\x7f?\r", kHeader + Added("hi?", "hi?"),
                "hi?", true},
        LogCase{"Substituted", "Y", 10, "", "darn it\r", kHeader + Added("darn it", "drat it"), "drat it", true,
                "darn\r\ndrat\r\n"},
        // The wall still gets the emptied entry; screen and log say no line was added.
        LogCase{"SubstitutedToNothing", "Y", 10, "", "darn\r", kHeader + "Jane Doe added no line...\r\n" + kRule, "",
                true, "darn\r\n\r\n"},
        LogCase{"KeepLogOffErasesOldLog", "N", 10, kOldLog, "Hi\r", "", "Hi", true},
        LogCase{"KeepLogOffLeavesNoNewLog", "N", 10, "", "\r", "", "", false},
        LogCase{"RefusedOneBelowTheMinimum", "Y", 9, "", "x", kHeader + kRefusal, "", false},
        LogCase{"RefusalKeptWithKeepLogOff", "N", 9, kOldLog, "x", kOldLog + kRefusal, "", false},
        // The log is opened before the settings are read: a new one gets its header anyway.
        LogCase{"RefusalStartsANewLogWithKeepLogOff", "N", 9, "", "x", kHeader + kRefusal, "", false}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

const std::string kBoxTop = "\xD5" + std::string(74, '\xCD') + "\xB8\r\n";
const std::string kBoxSide = "\xB3" + std::string(74, ' ') + "\xB3\r\n";
const std::string kBoxTitle = "\xB3" + std::string(29, ' ') + "MuralBoard v1.3" + std::string(30, ' ') + "\xB3\r\n";
const std::string kBoxBottom = "\xD4" + std::string(74, '\xCD') + "\xBE\r\n";
const std::string kBox = kBoxTop + kBoxSide + kBoxTitle + kBoxSide + kBoxBottom + "\r\n";

TEST_F(MainFlowTest, CallerSeesTitlePromptClosingBoxAndReturnMessage) {
  struct Case {
    std::string typed;
    std::string result;
  } cases[] = {
      {"Hi there\r", "Line added by Jane Doe : \r\nHi there\r\n"},
      {"\r", "Jane Doe added no line...\r\n"},
  };
  for (const Case& c : cases) {
    Config("N", "Y", "10");
    ClearSentToLine();
    clock.Set(2026, 12, 22, 14, 30, 0);
    LineReceive(c.typed);
    EXPECT_EQ(RunToEnd(DoorMain), 0);
    std::string_view sent = SentToLine();
    std::string title = std::string(31, ' ') + "MuralBoard v1.3" + std::string(32, ' ') + "\r\n";
    size_t at = sent.find(title);
    EXPECT_NE(at, std::string_view::npos);
    size_t prompt = sent.find("\r\nPlease enter your line (ENTER to abort) : \r\n" + c.typed + "\n", at);
    EXPECT_NE(prompt, std::string_view::npos);
    // The caller's screen is cleared last (a form feed on a plain terminal).
    std::string closing = kBox + c.result + "\r\n\r\n\r\n\r\n\r\nReturning to Test BBS. Please Wait...\x0C";
    ASSERT_GE(sent.size(), closing.size());
    EXPECT_EQ(sent.substr(sent.size() - closing.size()), closing) << sent;
    EXPECT_GE(clock.MonotonicMs(), 2500u);  // the return message stays 2.5 seconds
    EXPECT_EQ(CallerInfo.DoorName.View(), "MuralBoard v1.3");
  }
}

// The fake clock, keeping a copy of the local screen as it stands at given moments.
class ScreenShotClock final : public ClockHost {
 public:
  ScreenShotClock(FakeClock& inner, std::vector<uint64_t> atMs) : inner_(inner), atMs_(std::move(atMs)) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    inner_.Sleep(deadlineMs, fds, count);
    while (shots.size() < atMs_.size() && inner_.MonotonicMs() >= atMs_[shots.size()]) shots.push_back(Video);
  }
  std::vector<VideoMemory> shots;

 private:
  FakeClock& inner_;
  std::vector<uint64_t> atMs_;
};

// An ANSI caller at the local keyboard: every text in its colour (attribute = fg | bg << 4).
TEST_F(MainFlowTest, EachTextIsShownInItsColours) {
  struct Text {
    size_t shot;
    int column, row;
    std::string text;
    uint8_t attr;
  };
  struct Case {
    const char* name;
    int16_t level;
    std::vector<std::pair<uint64_t, std::string>> keys;
    std::vector<uint64_t> shotsAtMs;
    std::vector<Text> texts;
  };
  const std::string prompt = "Please enter your line (ENTER to abort) : ";
  const Case cases[] = {
      {"admitted",
       10,
       {{3000, "Hi\r"}, {10000, "k"}},
       {1000, 5000},
       {
           {0, 1, 1, std::string(31, ' ') + "MuralBoard v1.3" + std::string(32, ' '), 0x1F},
           {0, 1, 3, "\xFE ", 0x0E},
           {0, 3, 3, "Writer 1", 12},
           {0, 1, 4, "  Text 1", 11},
           {0, 1, 20, prompt, 0x0F},
           {1, 1, 1, "\xD5" + std::string(74, '\xCD') + "\xB8", 0x1F},
           {1, 1, 3, "\xB3" + std::string(29, ' '), 0x1F},
           {1, 31, 3, "MuralBoard v1.3", 0x1E},
           {1, 46, 3, std::string(30, ' ') + "\xB3", 0x1F},
           {1, 1, 5, "\xD4" + std::string(74, '\xCD') + "\xBE", 0x1F},
           {1, 1, 7, "Line added by Jane Doe : ", 0x0F},
           {1, 1, 8, "Hi", 0x0A},
           {1, 1, 14, "Press a key to return to Test BBS ...", 0x0F},
       }},
      {"refused",
       9,
       {{3000, "x"}},
       {1000},
       {
           {0, 1, 3, "Sorry Jane Doe, your sysop doesn't", 0x0F},
           {0, 1, 4, "allow 9 level callers in this door...", 0x0F},
           {0, 1, 6, "Press a key to continue...", 0x0E},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetConsole();
    Window(1, 1, 80, 23);
    clock.Set(2026, 12, 22, 14, 30, 0);
    WriteFile("mural.txt", OldWall());
    Config("Y", "Y", "10");
    CallerInfo.BaudRate = 0;
    CallerInfo.AnsiMode = true;
    CallerInfo.SecurityLevel = c.level;
    for (const auto& [atMs, keys] : c.keys) terminal.TypeAt(atMs, keys);
    ScreenShotClock shots(clock, c.shotsAtMs);
    SetClockHost(&shots);
    EXPECT_EQ(RunToEnd(DoorMain), 0);
    SetClockHost(&clock);
    ASSERT_EQ(shots.shots.size(), c.shotsAtMs.size());
    for (const Text& t : c.texts) {
      const VideoMemory& v = shots.shots[t.shot];
      for (size_t i = 0; i < t.text.size(); ++i) {
        size_t cell = static_cast<size_t>((t.row - 1) * 160 + (t.column - 1 + static_cast<int>(i)) * 2);
        EXPECT_EQ(v[cell], static_cast<uint8_t>(t.text[i])) << t.text << " at column " << t.column + static_cast<int>(i);
        EXPECT_EQ(v[cell + 1], t.attr) << t.text << " at column " << t.column + static_cast<int>(i);
      }
    }
  }
}

TEST_F(MainFlowTest, AskForKeyWaitsForAKeyBeforeTheReturn) {
  Config("Y", "Y", "10");
  LineReceive("Hi\r");
  terminal.TypeAt(10000, "k");
  EXPECT_EQ(RunToEnd(DoorMain), 0);
  EXPECT_NE(SentToLine().find("\r\nPress a key to return to Test BBS ...\r\n"), std::string_view::npos);
  EXPECT_GE(clock.MonotonicMs(), 12500u);
  EXPECT_EQ(ReadFile("MURAL.LOG"), kHeader + Added("Hi", "Hi"));
}

TEST_F(MainFlowTest, RefusalTellsTheCallerAndClearsOnlyTheLocalWindow) {
  struct Case {
    int16_t level;
    const char* minLevel;
    const char* shown;
  } cases[] = {{9, "10", "9"}, {-5, "0", "-5"}, {0, "$7FFF", "0"}};
  for (const Case& c : cases) {
    Config("N", "Y", c.minLevel);
    ClearSentToLine();
    clock.Set(2026, 12, 22, 14, 30, 0);
    CallerInfo.SecurityLevel = c.level;
    LineReceive("x");
    EXPECT_EQ(RunToEnd(DoorMain), 0);
    std::string expected = "\r\nSorry Jane Doe, your sysop doesn't\r\nallow " + std::string(c.shown) +
                           " level callers in this door...\r\n\r\nPress a key to continue...\r\n";
    std::string_view sent = SentToLine();
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(sent.substr(sent.size() - expected.size()), expected);  // nothing after it
    EXPECT_TRUE(LocalWindowBlank());
    EXPECT_GE(clock.MonotonicMs(), 2500u);
    ResetConsole();
    Window(1, 1, 80, 23);
  }
}

TEST_F(MainFlowTest, EqualLevelIsAdmitted) {
  Config("N", "Y", "-3");
  CallerInfo.SecurityLevel = -3;
  LineReceive("\r");
  EXPECT_EQ(RunToEnd(DoorMain), 0);
  EXPECT_EQ(ReadFile("MURAL.LOG"), kHeader + "Jane Doe added no line...\r\n" + kRule);
}

// Three minutes without a key end the call in each of the door's waits; what the log and
// the wall hold then depends on the wait.
TEST_F(MainFlowTest, CallEndedWhileWaiting) {
  struct Case {
    const char* name;
    const char* askForKey;
    const char* keepLog;
    int16_t level;  // the minimum is 10
    std::string typed;
    std::string expectedLog;  // empty: no log afterwards
    bool wallChanged;
  } cases[] = {
      {"while typing the line", "N", "Y", 10, "half a li", kHeader, false},
      {"at the refusal's key: no refusal entry yet", "N", "Y", 9, "", kHeader, false},
      {"at the return key: wall and log are written", "Y", "Y", 10, "Hi\r", kHeader + Added("Hi", "Hi"), true},
      {"at the return key: the log is already erased", "Y", "N", 10, "Hi\r", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAgain();
    ClearSentToLine();
    clock.Set(2026, 12, 22, 14, 30, 0);
    Config(c.askForKey, c.keepLog, "10");
    CallerInfo.SecurityLevel = c.level;
    LineReceive(c.typed);
    EXPECT_EQ(RunToEnd(DoorMain), 0);
    EXPECT_NE(SentToLine().find("Keyboard input time has expired!"), std::string_view::npos);
    if (c.expectedLog.empty()) {
      EXPECT_FALSE(Exists("MURAL.LOG"));
    } else {
      EXPECT_EQ(ReadFile("MURAL.LOG"), c.expectedLog);
    }
    EXPECT_EQ(ReadFile("mural.txt"), c.wallChanged ? NewWall("Hi") : OldWall());
  }
}

// Another node's door appends to the log that this door has just created (its refused
// caller is quicker than ours). Both entries stay: this door's goes after the other's.
int AppendOtherNodesEntry(FileOp op) {
  static bool done = false;
  if (op != FileOp::Read || done) return 0;  // the first read is MURAL.CFG, after the log's creation
  done = true;
  const std::string entry = "Joe wasn't allowed to run MuralBoard\r\n---------------\r\n";
  int fd = open("MURAL.LOG", O_WRONLY | O_APPEND);
  if (fd < 0) return 0;
  if (write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) return EIO;
  close(fd);
  return 0;
}

TEST_F(MainFlowTest, ANewLogKeepsAnotherNodesEntryWrittenMeanwhile) {
  Config("N", "Y", "10");
  LineReceive("Hi\r");
  SetFileFaultHook(AppendOtherNodesEntry);
  EXPECT_EQ(RunToEnd(DoorMain), 0);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(ReadFile("MURAL.LOG"), kOldLog + Added("Hi", "Hi"));
}

// A name from the drop file may hold control codes (PCBOARD.SYS copies its bytes): none of
// them goes into the log, so no entry is split, no rule line forged, nothing replayed.
TEST_F(MainFlowTest, ControlCharactersOfTheNameStayOutOfTheLog) {
  struct Case {
    const char* name;
    int16_t level;  // the minimum is 10
    std::string typed;
    std::string entry;
  } cases[] = {
      {"refused", 9, "x", "Jane-----Doe[1m wasn't allowed to run MuralBoard\r\n---------------\r\n"},
      {"no line", 10, "\r", "Jane-----Doe[1m added no line...\r\n" + kRule},
      {"line added", 10, "Hi\r",
       "Original line added by Jane-----Doe[1m : \r\nHi\r\nModified line with MURAL.JKR : \r\nHi\r\n" + kRule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAgain();
    Config("N", "Y", "10");
    CallerInfo.UserName = ShortString(std::string_view("Jane\r\n-----\r\nDoe\x1B[1m\x07\x08"));
    CallerInfo.SecurityLevel = c.level;
    LineReceive(c.typed);
    EXPECT_EQ(RunToEnd(DoorMain), 0);
    EXPECT_EQ(ReadFile("MURAL.LOG"), kHeader + c.entry);
    while (ComCharReady()) ComReadChar();
  }
}

TEST_F(MainFlowTest, OwnFileFailuresStopTheDoorWithANonZeroCode) {
  enum class Fault {
    NoConfig,
    BadLine10,
    ConfigIsADevice,
    ConfigIsAFifo,
    ConfigIsADirectory,
    ReadOnlyLog,
    LogOnFullDisk,
    LogHeaderOnFullDisk,
    LogIsAPlantedLink,
  };
  struct Case {
    Fault fault;
    int exitCode;  // 0: any code but 0
    const char* shown;
    bool newLog;  // the log was opened, with its header, before the settings failed
    bool noLog = false;  // there is no log afterwards
    const char* meaning = nullptr;  // the error's number and what it means, as the message ends
  } cases[] = {
      {Fault::NoConfig, DosError::kFileNotFound, "MURAL.CFG", true, false, "(DOS error 2, file not found)"},
      {Fault::BadLine10, DosError::kInvalidNumericFormat, "MURAL.CFG", true, false,
       "(DOS error 106, invalid numeric format)"},
      // Reported like a file that cannot be opened, at once: /dev/zero would be read for
      // ever, and a FIFO without a writer would block the open.
      {Fault::ConfigIsADevice, DosError::kAccessDenied, "MURAL.CFG", true},
      {Fault::ConfigIsAFifo, DosError::kAccessDenied, "MURAL.CFG", true},
      {Fault::ConfigIsADirectory, DosError::kAccessDenied, "MURAL.CFG", true},
      {Fault::ReadOnlyLog, DosError::kAccessDenied, "MURAL.LOG", false, false, "(DOS error 5, access denied)"},
      {Fault::LogOnFullDisk, 0, "MURAL.LOG", false},
      // The log never exists without its whole header.
      {Fault::LogHeaderOnFullDisk, DosError::kDiskWriteError, "MURAL.LOG", false, true},
      {Fault::LogIsAPlantedLink, DosError::kAccessDenied, "MURAL.LOG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    unlink("MURAL.CFG");
    rmdir("MURAL.CFG");
    StartAgain();
    exitProcedureRan = false;
    SetExitProc([] { exitProcedureRan = true; });
    switch (c.fault) {
      case Fault::NoConfig:
        break;
      case Fault::BadLine10:
        Config("N", "Y", "ten");
        break;
      case Fault::ReadOnlyLog:
        Config("N", "Y", "10");
        WriteFile("MURAL.LOG", kOldLog);
        chmod("MURAL.LOG", 0444);
        break;
      case Fault::ConfigIsADevice:
        ASSERT_EQ(symlink("/dev/zero", "MURAL.CFG"), 0);
        break;
      case Fault::ConfigIsAFifo:
        ASSERT_EQ(mkfifo("MURAL.CFG", 0666), 0);
        break;
      case Fault::ConfigIsADirectory:
        ASSERT_EQ(mkdir("MURAL.CFG", 0777), 0);
        break;
      case Fault::LogOnFullDisk:
        Config("N", "Y", "10");
        ASSERT_EQ(symlink("/dev/full", "MURAL.LOG"), 0);
        break;
      case Fault::LogHeaderOnFullDisk:
        Config("N", "Y", "10");
        SetFileFaultHook([](FileOp op) { return op == FileOp::Write ? ENOSPC : 0; });
        break;
      case Fault::LogIsAPlantedLink:
        Config("N", "Y", "10");
        WriteFile("target", "precious");
        ASSERT_EQ(symlink("target", "MURAL.LOG"), 0);
        break;
    }
    LineReceive("Hi\r");
    alarm(20);  // a blocked open fails the test instead of hanging it
    int code = RunToEnd(DoorMain);
    alarm(0);
    SetFileFaultHook(nullptr);
    if (c.exitCode != 0) {
      EXPECT_EQ(code, c.exitCode);
    }
    EXPECT_GT(code, 0);
    EXPECT_TRUE(exitProcedureRan);
    EXPECT_TRUE(ScreenShows(c.shown));
    // The message's rows, joined: no row is longer than the screen, and no word is split.
    std::string message;
    for (int row = 1; row <= 23; ++row) {
      std::string text = ScreenRow(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (message.empty() && text.find("\xFE ERROR:") == std::string::npos) continue;
      if (text.empty()) break;
      message += (message.empty() ? "" : " ") + text;
    }
    if (c.meaning != nullptr) {
      EXPECT_EQ(message.substr(message.size() - std::string(c.meaning).size()), c.meaning) << message;
    }
    if (c.newLog) {
      EXPECT_EQ(ReadFile("MURAL.LOG"), kHeader);
    }
    if (c.noLog) {
      EXPECT_FALSE(Exists("MURAL.LOG"));
    }
    if (c.fault == Fault::LogIsAPlantedLink) {
      EXPECT_EQ(ReadFile("target"), "precious") << "nothing is appended through the link";
    }
    while (ComCharReady()) ComReadChar();
  }
}

}  // namespace
