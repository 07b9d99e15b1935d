// The door's start-up and shut-down: the command line, lines 1-5 of the configuration file,
// the local logon, the stops with their messages, and what shut-down leaves on the screen.
#include <sys/stat.h>

#include <cerrno>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/startup.h"
#include "runtime/stops.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"

namespace {

// A DOOR.SYS of a local call (COM0:), so that no serial port is involved.
std::string DoorSys() {
  std::vector<std::string> lines(38, "x");
  lines[0] = "COM0:";
  lines[1] = "0";
  lines[3] = "1";
  lines[9] = "John Q Caller";
  lines[14] = "50";
  lines[18] = "30";
  lines[19] = "GR";
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Fills up to the next multiple of 80 so that a message can be compared with a whole screen row:
// the 13 characters of "\xFE Local Logon" get 67 blanks. A text of exactly 80 characters would
// gain a full extra row, so it suits only messages shorter than one row.
std::string Padded(const std::string& s) { return s + std::string(80 - s.size() % 80, ' '); }

const std::string kBells = "\x07\x07";

// Drives start-up through its real inputs, which are arguments, files in the scratch folder and
// typed keys, and then reads the fake screen and the global caller record. A test sets up files,
// arguments and keys before it calls Start.
class StartupTest : public PlatformTest {
 protected:
  void Arguments(const std::vector<std::string>& args) {
    // Assigning drops the arguments of an earlier row. Slot 0 is the program name, so the first
    // element of args becomes argument 1, the configuration file, and the second is the one that
    // may hold /L or an IRQ.
    argv_ = {"muraldoor"};
    for (const std::string& a : args) argv_.push_back(a.c_str());
    SetArguments(static_cast<int>(argv_.size()), argv_.data());
  }

  // A configuration for a board whose drop file lies in "bbs" below the scratch folder.
  void Board(const std::string& config) {
    WriteFile("MURAL.CFG", config);
    mkdir("bbs", 0755);
    WriteFile("bbs/DOOR.SYS", DoorSys());
  }

  // A fresh start for the next row of a table.
  void Fresh() {
    // The old row is torn down before its fakes are overwritten, and set up again only on the new
    // ones, so bells, sleeps and typed keys count from zero. LocalLogon is reset by hand;
    // otherwise a row with /L would turn the next row into a local logon.
    TearDown();
    terminal = FakeTerminal();
    clock = FakeClock();
    LocalLogon = false;
    SetUp();
  }

  // Gives the exit code when start-up halts the program, and -1 when DoorStartup simply returns.
  // So 0 means a stop with a message and -1 means that the door would go on.
  int Start() { return RunToEnd([] { DoorStartup(); }); }

  // Screen rows from row, joined (a long message wraps over several).
  std::string Rows(int from, int count) const {
    // Rows are joined with nothing between them, so a message that wraps at column 80 can still be
    // searched or compared as one string.
    std::string s;
    for (int r = from; r < from + count; ++r) s += ScreenRow(r);
    return s;
  }

  // ScreenRow and AttrAt take rows of the whole screen, but WhereY counts from the top of the
  // window: with the window on rows 24-25, a value of 1 is row 24.
  void ExpectStatusAreaBlank() {
    for (int r = 24; r <= 25; ++r) {
      EXPECT_EQ(ScreenRow(r), std::string(80, ' ')) << r;
      // A failed ASSERT returns from this helper only. One wrong cell is reported instead of up to
      // 160, the window checks below are skipped, and the calling test runs on.
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(AttrAt(c, r), 0x07) << c << "," << r;
    }
    EXPECT_EQ(WindowTop(), 24);
    EXPECT_EQ(WindowBottom(), 25);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(WhereY(), 1) << "the cursor is left at row 24";
  }

  std::vector<const char*> argv_;
};

const std::string kGoodConfig = "GAP\r\nbbs\r\nThe Wall BBS\r\nSam Sysop\r\n0\r\nY\r\nY\r\n12\r\n11\r\n0\r\n";

TEST_F(StartupTest, EachFailureStopsWithItsMessageInOrderOfChecking) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string config;  // empty: no MURAL.CFG
    std::string message;
  } cases[] = {
      {"no argument", {}, kGoodConfig, "\xFE ERROR: Config file name not specified on command line!"},
      {"missing file, name unchanged", {"Nope.Cfg", "/L"}, "", "\xFE ERROR: Unable to open file 'Nope.Cfg'!"},
      {"a directory is no configuration file", {"bbs"}, kGoodConfig, "\xFE ERROR: Unable to open file 'bbs'!"},
      {"line 5 not a number", {"mural.cfg"}, "GAP\r\nbbs\r\nB\r\nS\r\nfast\r\n",
       "\xFE Error in configuration file 'mural.cfg'!"},
      {"line 5 a number run into letters", {"MURAL.CFG"}, "GAP\r\nbbs\r\nB\r\nS\r\n38400baud\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"line 5 too big for 32 bits", {"MURAL.CFG"}, "GAP\r\nbbs\r\nB\r\nS\r\n2147483648\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"empty line 5: the number is looked for on line 6", {"MURAL.CFG"}, "GAP\r\nbbs\r\nB\r\nS\r\n\r\nY\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"a bad line 5 is found before a bad board type", {"MURAL.CFG"}, "XYZ\r\nbbs\r\nB\r\nS\r\nfast\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"a bad line 5 stops a local logon too", {"MURAL.CFG", "/L"}, "GAP\r\nbbs\r\nB\r\nS\r\nfast\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"unknown board type, shown in capitals", {"MURAL.CFG"}, "Maximus\r\nbbs\r\nB\r\nS\r\n0\r\n",
       "\xFE Error in configuration--invalid BBS type 'MAXIMUS'!"},
      {"a trailing blank makes the board type unknown", {"MURAL.CFG"}, "gap \r\nbbs\r\nB\r\nS\r\n0\r\n",
       "\xFE Error in configuration--invalid BBS type 'GAP '!"},
      {"PCBOARD is no keyword of the door", {"MURAL.CFG"}, "PCBOARD\r\nbbs\r\nB\r\nS\r\n0\r\n",
       "\xFE Error in configuration--invalid BBS type 'PCBOARD'!"},
      {"empty board type", {"MURAL.CFG"}, "\r\nbbs\r\nB\r\nS\r\n0\r\n",
       "\xFE Error in configuration--invalid BBS type ''!"},
      {"a bad board type is found before a bad IRQ", {"MURAL.CFG", "16"}, "WILDCAT\r\nbbs\r\nB\r\nS\r\n0\r\n",
       "\xFE Error in configuration--invalid BBS type 'WILDCAT'!"},
      {"IRQ above 15", {"MURAL.CFG", "16"}, kGoodConfig, "\xFE ERROR: Invalid Nonstandard IRQ!"},
      {"IRQ below 0", {"MURAL.CFG", "-1"}, kGoodConfig, "\xFE ERROR: Invalid Nonstandard IRQ!"},
      {"IRQ whose low 16 bits are negative", {"MURAL.CFG", "65535"}, kGoodConfig, "\xFE ERROR: Invalid Nonstandard IRQ!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (!c.config.empty()) Board(c.config);
    Arguments(c.args);
    // A stop on an error ends with code 0, the same as a normal end, so the failures can be told
    // apart only by the text on the screen.
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(ScreenRow(1), Padded(c.message));
    EXPECT_EQ(terminal.beeps, 2) << "two bells before the message";
    EXPECT_EQ(ScreenRow(2), std::string(80, ' ')) << "one message, then a line end";
    ExpectStatusAreaBlank();
  }
}

TEST_F(StartupTest, AConfigurationFileThatCannotBeReadIsAnErrorInIt) {
  Board(kGoodConfig);
  Arguments({"MURAL.CFG"});
  // Only reads fail; every other operation gets 0, meaning no fault. The file therefore opens, and
  // the message must be the one for a faulty file rather than "Unable to open file".
  SetFileFaultHook([](FileOp op) { return op == FileOp::Read ? EIO : 0; });
  int code = Start();
  // The hook is set for the whole process, not for this fixture, so it comes off as soon as the
  // run ends and cannot disturb later file access.
  SetFileFaultHook(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ScreenRow(1), Padded("\xFE Error in configuration file 'MURAL.CFG'!"));
  ExpectStatusAreaBlank();
}

TEST_F(StartupTest, EveryBoardTypeOfTheDoorIsAcceptedInAnyCase) {
  const char* types[] = {"GAP", "gap", "Gap", "PCB", "pcb", "SF", "sf", "RBBS", "rbbs",
                         "WC",  "wc",  "TRIBBS", "TriBBS", "WWIV", "wwiv", "DOOR32", "door32"};
  for (const char* type : types) {
    SCOPED_TRACE(type);
    Fresh();
    Board(std::string(type) + "\r\nbbs\r\nB\r\nS\r\n0\r\n");
    Arguments({"MURAL.CFG"});
    // The result is left unchecked on purpose of scope: the folder holds only a DOOR.SYS, and this
    // test asks whether the type is accepted, not how the run ends.
    Start();
    EXPECT_EQ(Rows(1, 25).find("invalid BBS type"), std::string::npos);
    EXPECT_EQ(CallerInfo.BbsPath, "bbs\\") << "the drop file is looked for in BbsPath";
  }
}

TEST_F(StartupTest, BbsPathGetsOneBackslashWhenADropFileIsRead) {
  struct Case {
    const char* line2;
    const char* path;
  } cases[] = {{"bbs", "bbs\\"}, {"bbs\\", "bbs\\"}, {"", "\\"}, {"bbs/", "bbs/\\"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line2);
    Fresh();
    // The unknown type stops start-up after the path has been completed but before a drop file
    // matters, so odd paths can be tried without matching folders. Only a backslash counts as a
    // separator: "bbs/" becomes "bbs/\\", and an empty line becomes a lone backslash.
    Board(std::string("XYZ\r\n") + c.line2 + "\r\nB\r\nS\r\n0\r\n");  // stops right after
    Arguments({"MURAL.CFG"});
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(CallerInfo.BbsPath, c.path);
  }
}

TEST_F(StartupTest, ConfigurationLinesFillTheCallerRecord) {
  Board("GAP\r\nbbs\r\n  The Wall BBS \r\nSam Sysop\r\n  38400 BAUD,N\r\n");
  Arguments({"mural.cfg", "/l"});
  terminal.Type("Sam\r");
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(CallerInfo.BbsPath, "bbs") << "no backslash under a local logon";
  EXPECT_EQ(CallerInfo.BbsName, "  The Wall BBS ") << "nothing trimmed";
  EXPECT_EQ(CallerInfo.SysopName, "Sam Sysop");
  EXPECT_EQ(CallerInfo.LockedBaud, 38400);
}

TEST_F(StartupTest, ShortConfigurationFilesReadAsEmptyLinesAndZero) {
  struct Case {
    const char* what;
    std::string config;
  } cases[] = {
      {"four lines", "GAP\r\nbbs\r\nB\r\nS\r\n"},
      {"four lines, the last without its line end", "GAP\r\nbbs\r\nB\r\nS"},
      {"Ctrl-Z after line 4", "GAP\r\nbbs\r\nB\r\nS\r\n\x1A" "fast\r\n"},
      {"line ends of LF alone", "GAP\nbbs\nB\nS\n0\n"},
  };
  // Reading past the end gives empty text and 0, and Ctrl-Z counts as the end, so the "fast"
  // behind it is not seen. The literal is split after \x1A because the "fa" of "fast" would
  // otherwise be read as more hex digits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Board(c.config);
    Arguments({"MURAL.CFG"});
    EXPECT_EQ(Start(), -1) << Rows(1, 3);
    EXPECT_EQ(CallerInfo.SysopName, "S");
    EXPECT_EQ(CallerInfo.LockedBaud, 0);
  }
}

TEST_F(StartupTest, LocalLogonInEitherCaseAsksForANameUntilOneIsTyped) {
  for (const char* flag : {"/L", "/l"}) {
    SCOPED_TRACE(flag);
    Fresh();
    // Start-up clears the screen once it has the name, so ScreenRow is too late for the prompts.
    // The wrapper keeps an earlier screen, as it was shown to the host terminal.
    RecordingTerminal screen(terminal);
    SetTerminalHost(&screen);
    // Line 1 may hold anything under a local logon; the board type is not looked up.
    WriteFile("MURAL.CFG", "no such board\r\nbbs\r\nB\r\nS\r\n0\r\n");
    Arguments({"MURAL.CFG", flag});
    // Each bare Enter is an empty name and brings the prompt again, which makes three prompts on
    // rows 2-4. The real name arrives later, so the recorded screen still shows the third prompt
    // unanswered.
    terminal.Type("\r");
    terminal.Type("\r");
    terminal.TypeAt(10000, "Sam Sysop\r");
    EXPECT_EQ(Start(), -1) << "start-up returns to the door's logic";

    ASSERT_TRUE(screen.shown);
    std::string row[5];
    // A cell takes two bytes, character then attribute, and a row 160 bytes. Row 2 at c = 3 is
    // therefore byte 160 + 6 = 166. Element 0 of the array stays unused so that the index equals
    // the screen row.
    for (int r = 1; r <= 4; ++r)
      for (int c = 0; c < 80; ++c) row[r] += static_cast<char>(screen.first[static_cast<size_t>((r - 1) * 160 + c * 2)]);
    EXPECT_EQ(row[1], Padded("\xFE Local Logon"));
    EXPECT_EQ(row[2], Padded("\xFE Please enter your name: "));
    EXPECT_EQ(row[3], Padded("\xFE Please enter your name: "));
    EXPECT_EQ(row[4], Padded("\xFE Please enter your name: "));

    EXPECT_TRUE(LocalLogon);
    EXPECT_EQ(CallerInfo.UserName, "Sam Sysop");
    EXPECT_EQ(CallerInfo.FirstName, "Sam");
    // Everything else keeps the caller record's start values.
    EXPECT_EQ(CallerInfo.BaudRate, 0);
    EXPECT_EQ(CallerInfo.ComPort, 0);
    EXPECT_EQ(CallerInfo.SecurityLevel, 0);
    EXPECT_EQ(CallerInfo.MinutesLeft, 60);
    EXPECT_EQ(CallerInfo.NodeNumber, 1);
    EXPECT_TRUE(CallerInfo.AnsiMode);
    EXPECT_EQ(CallerInfo.IrqOverride, 0);
    EXPECT_EQ(CallerInfo.UserHandle, "");
  }
}

TEST_F(StartupTest, FirstNameIsTheNameUpToItsFirstBlank) {
  struct Case {
    const char* typed;
    const char* firstName;
  } cases[] = {
      {"Sam", "Sam"}, {"Sam Sysop", "Sam"}, {"Sam  Q  Sysop", "Sam"}, {" Sam", ""}, {"Sam ", "Sam"},
  };
  // The name is not trimmed before it is cut. A leading blank is already the first blank, so "
  // Sam" leaves FirstName empty while UserName keeps the text as typed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Fresh();
    // A local logon reads no drop file, so the configuration file alone is enough and no "bbs"
    // folder is made.
    WriteFile("MURAL.CFG", kGoodConfig);
    Arguments({"MURAL.CFG", "/L"});
    terminal.Type(std::string(c.typed) + "\r");
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(CallerInfo.UserName, c.typed);
    EXPECT_EQ(CallerInfo.FirstName, c.firstName);
  }
}

TEST_F(StartupTest, LocalLogonWithoutATerminalStopsInsteadOfWaiting) {
  terminal.headless = true;
  WriteFile("MURAL.CFG", kGoodConfig);
  Arguments({"MURAL.CFG", "/L"});
  testing::internal::CaptureStderr();
  int code = Start();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_NE(said.find("Local logon needs the local keyboard"), std::string::npos) << said;
  // No sleep on the fake clock shows that start-up gave up at once and did not poll for a key that
  // cannot come.
  EXPECT_EQ(clock.sleeps, 0u);
  ExpectStatusAreaBlank();
}

TEST_F(StartupTest, HeadlessStopsAlsoGoToStderr) {
  terminal.headless = true;
  Arguments({});
  testing::internal::CaptureStderr();
  EXPECT_EQ(Start(), 0);
  std::string said = testing::internal::GetCapturedStderr();
  // The screen's byte 0xFE is the code-page-437 square, which reaches stderr as U+25A0 in UTF-8.
  // The whole text is compared, so the bells must not appear there, and the line ends in a plain
  // LF.
  EXPECT_EQ(said, "\u25A0 ERROR: Config file name not specified on command line!\n");
}

TEST_F(StartupTest, IrqArgumentIsAWholeNumberFrom0To15) {
  struct Case {
    const char* arg;
    int16_t irq;
  } cases[] = {
      {"0", 0}, {"5", 5}, {"15", 15}, {"+7", 7}, {"$F", 15}, {"  9", 9}, {"65541", 5},
      {"abc", 0}, {"9 ", 0}, {"5x", 0}, {"", 0}, {"/X", 0},
  };
  // The value is cut to 16 bits before the range check: 65541 - 65536 = 5 is accepted. "$F" is
  // hexadecimal, and leading blanks are allowed. Text that is not wholly a number, even "9 " with
  // its trailing blank, counts as 0 and is no error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Fresh();
    Board(kGoodConfig);
    Arguments({"MURAL.CFG", c.arg});
    EXPECT_EQ(Start(), -1) << Rows(1, 3);
    EXPECT_EQ(CallerInfo.IrqOverride, c.irq);
  }
}

TEST_F(StartupTest, LockedSpeedIsReportedAfterTheDropFileAndBeforeTheIrqCheck) {
  Board("GAP\r\nbbs\r\nB\r\nS\r\n38400\r\n");
  // The bad IRQ is there to stop start-up. A successful start would clear the screen and take the
  // report of the locked speed with it.
  Arguments({"MURAL.CFG", "16"});
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(ScreenRow(1), Padded("\xFE Serial port locked at: 38400"));
  EXPECT_EQ(ScreenRow(2), Padded("\xFE ERROR: Invalid Nonstandard IRQ!"));
}

TEST_F(StartupTest, LocalLogonNeverReportsALockedSpeed) {
  WriteFile("MURAL.CFG", "GAP\r\nbbs\r\nB\r\nS\r\n38400\r\n");
  Arguments({"MURAL.CFG", "/L"});
  terminal.Type("Sam\r");
  // ReadConfiguration is run on its own because DoorStartup would wipe the rows checked below.
  EXPECT_EQ(RunToEnd(ReadConfiguration), -1);  // before the screen is cleared
  EXPECT_EQ(CallerInfo.LockedBaud, 38400);
  EXPECT_EQ(ScreenRow(1), Padded("\xFE Local Logon"));
  EXPECT_EQ(ScreenRow(2), Padded("\xFE Please enter your name: Sam"));
  EXPECT_EQ(ScreenRow(3), std::string(80, ' '));
}

TEST_F(StartupTest, StartupLeavesTheDoorsWindowAndClock) {
  clock.Set(2026, 12, 22, 23, 59, 58);
  // Mode 7 is the monochrome text mode, whose screen memory lies at segment 0xB000, as expected
  // below.
  LastMode = 7;
  WriteFile("MURAL.CFG", "GAP\r\nbbs\r\nB\r\nS\r\n19200\r\n");
  Arguments({"MURAL.CFG", "/L"});
  terminal.Type("Sam\r");
  // Colour and snow flag are set to values start-up must not keep; otherwise the checks for 0x07
  // and false could pass without start-up having done anything.
  TextAttr = 0x4E;
  CheckSnow = true;
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(VideoSegment, 0xB000);
  EXPECT_EQ(StartTime.hour, 23);
  EXPECT_EQ(StartTime.minute, 59);
  EXPECT_EQ(StartTime.second, 58);
  EXPECT_FALSE(CheckSnow);
  EXPECT_EQ(TextAttr, 0x07);
  EXPECT_EQ(WindowTop(), 1);
  EXPECT_EQ(WindowBottom(), 23);
  EXPECT_EQ(WindowLeft(), 1);
  EXPECT_EQ(WindowRight(), 80);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  // The loop ends at row 23 because start-up paints the status area on rows 24-25.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(ScreenRow(r), std::string(80, ' ')) << r;
  EXPECT_EQ(AttrAt(1, 1), 0x07);
  EXPECT_EQ(CallerInfo.LockedBaud, 19200);
}

TEST_F(StartupTest, ShutdownRunsOnceAndBlanksTheStatusArea) {
  WriteFile("MURAL.CFG", kGoodConfig);
  Arguments({"MURAL.CFG", "/L"});
  terminal.Type("Sam\r");
  // ASSERT, because the rest needs a completed start: only then is the exit procedure in place and
  // the window set.
  ASSERT_EQ(Start(), -1);
  // Something on the status rows, in another colour, as the status area would leave it.
  Window(1, 24, 80, 25);
  TextAttr = 0x4F;
  // 100 characters fill row 24 and the first 20 cells of row 25, so both rows hold something to
  // clear without the window scrolling.
  ConWrite(std::string(100, '#'));
  // Back to the door's own window, so that the exit procedure has to select rows 24-25 itself
  // before it clears them.
  Window(1, 1, 80, 23);
  GotoXY(10, 5);
  ConWrite("the door's text");
  EXPECT_EQ(RunToEnd([] { Halt(0); }), 0);
  ExpectStatusAreaBlank();
  EXPECT_EQ(TextAttr, 0x07);
  EXPECT_EQ(ScreenRow(5).substr(9, 15), "the door's text") << "only the status rows are cleared";

  // The exit procedure is gone: a second stop changes nothing.
  GotoXY(1, 2);
  ConWrite("later");
  EXPECT_EQ(RunToEnd([] { Halt(0); }), 0);
  EXPECT_EQ(ScreenRow(25).substr(0, 5), "later");
}

TEST_F(StartupTest, ShutdownSetsAnAnsiCallersColoursBack) {
  struct Case {
    const char* what;
    const char* port;
    const char* speed;
    const char* graphics;
    std::string sent;  // to the caller by the exit procedure
  } cases[] = {
      {"ANSI caller", "COM1:", "38400", "GR", "\x1B[0;37;40m"},
      {"caller without ANSI", "COM1:", "38400", "NG", ""},
      {"local call", "COM0:", "0", "GR", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    WriteFile("MURAL.CFG", kGoodConfig);
    mkdir("bbs", 0755);
    std::string doorSys = DoorSys();
    doorSys.replace(0, 5, c.port);
    doorSys.replace(doorSys.find("\r\n") + 2, 1, c.speed);
    doorSys.replace(doorSys.find("GR"), 2, c.graphics);
    WriteFile("bbs/DOOR.SYS", doorSys);
    Arguments({"MURAL.CFG"});
    ASSERT_EQ(Start(), -1) << Rows(1, 3);
    DoorSetColor(14, 1);
    // Start-up and the colour change may already have sent bytes. They are dropped here so that
    // only what the exit procedure sends is compared.
    ClearSentToLine();
    EXPECT_EQ(RunToEnd([] { Halt(0); }), 0);
    // Both conditions count: the local call has graphics on and the "NG" caller is remote, yet
    // neither is sent anything.
    EXPECT_EQ(std::string(SentToLine()), c.sent);
    ExpectStatusAreaBlank();
  }
}

TEST_F(StartupTest, BadConfigurationBytesGiveAMessageNeverACrash) {
  std::string junk;
  // 37 is odd, so the values run through all 256 bytes before they repeat. The 4096 bytes hold
  // each one 16 times, line ends, NUL and Ctrl-Z included.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
  std::string nuls(1 << 20, '\0');
  struct Case {
    const char* what;
    std::string config;
    std::string message;  // the start of the message on row 1
  } cases[] = {
      {"a 10 MB first line", std::string(10 << 20, 'G') + "\r\nbbs\r\nB\r\nS\r\n0\r\n",
       "\xFE Error in configuration--invalid BBS type 'GGGG"},
      {"a 10 MB number on line 5", "GAP\r\nbbs\r\nB\r\nS\r\n" + std::string(10 << 20, '7') + "\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"10 MB of blanks before line 5's number", "GAP\r\nbbs\r\nB\r\nS\r\n" + std::string(10 << 20, ' ') + "x\r\n",
       "\xFE Error in configuration file 'MURAL.CFG'!"},
      {"a megabyte of NUL bytes", nuls, "\xFE Error in configuration--invalid BBS type '"},
      {"NUL bytes in the board type", std::string("G\0AP\r\nbbs\r\nB\r\nS\r\n0\r\n", 21),
       "\xFE Error in configuration--invalid BBS type 'G"},
      {"binary junk", junk, "\xFE Error in configuration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Board(c.config);
    Arguments({"MURAL.CFG"});
    EXPECT_EQ(Start(), 0);
    // Only the beginning is compared, because the rest of the message repeats bytes from the file.
    // For the junk, the expected text is the part shared by both configuration errors.
    EXPECT_EQ(ScreenRow(1).substr(0, c.message.size()), c.message);
    ExpectStatusAreaBlank();
  }
}

// A message goes to the screen in its parts, as each is written one after another: a long
// board type or file name does not cut off what follows it.
TEST_F(StartupTest, LongMessagesAreShownWhole) {
  Board(std::string(300, 'w') + "\r\nbbs\r\nB\r\nS\r\n0\r\n");
  Arguments({"MURAL.CFG"});
  EXPECT_EQ(Start(), 0);
  // The board type is held to 255 characters, so 45 of the 300 are lost, but the closing quote and
  // exclamation mark must still follow.
  std::string full = "\xFE Error in configuration--invalid BBS type '" + std::string(255, 'W') + "'!";
  EXPECT_EQ(Rows(1, 4).substr(0, full.size()), full);
  // The message takes 44 + 255 + 2 = 301 of the 320 cells in four rows, so exactly 19 blanks must
  // remain.
  EXPECT_EQ(Rows(1, 4).substr(full.size()), std::string(320 - full.size(), ' '));

  Fresh();
  // 250 characters stay below the 255 limit, so here the name must come back complete and in the
  // case it was typed.
  std::string name(250, 'c');
  Arguments({name});
  EXPECT_EQ(Start(), 0);
  full = "\xFE ERROR: Unable to open file '" + name + "'!";
  EXPECT_EQ(Rows(1, 4).substr(0, full.size()), full);
}

TEST(StartupHelpers, UpperCaseChangesOnlyAToZ) {
  EXPECT_EQ(UpperCase("gap"), "GAP");
  EXPECT_EQ(UpperCase("TriBBS 2"), "TRIBBS 2");
  // The backquote and the opening brace stand just outside a-z, and @ and [ just outside A-Z. They
  // catch a range that is one too wide, while the final z catches one that is too narrow.
  EXPECT_EQ(UpperCase("\x84\x94\x81{}`@[z"), "\x84\x94\x81{}`@[Z");  // code-page-437 letters stay
  EXPECT_EQ(UpperCase(""), "");
}

TEST_F(StartupTest, FileExistsMeansOpenForReadingAndWriting) {
  WriteFile("Plain.Txt", "x");
  WriteFile("ro.txt", "x");
  chmod("ro.txt", 0444);
  mkdir("dir", 0755);
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"Plain.Txt", true}, {"PLAIN.TXT", true}, {".\\plain.txt", true}, {"ro.txt", false},
      {"dir", false},      {"missing", false},  {"", false},
  };
  // Names are matched as under DOS, without regard to case and with a backslash as separator. A
  // file that can be read but not written counts as missing, and so does a folder.
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

}  // namespace

namespace {

// The sample installation beside the sources.
std::string ExampleFile(const std::string& name) {
  // Cuts the path of this source file before "/tests/unit/": "/src/tests/unit/startup_test.cpp"
  // leads to "/src/examples/" plus the name. This needs a compile path with a folder in front of
  // "tests".
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/unit/")) + "/examples/" + name;
}

// Splits at CR LF only. A final CR LF adds no empty line, and an unfinished last line is marked so
// that comparisons show it: "a\r\n\r\nb" gives "a", "" and "b<no CR LF>".
std::vector<std::string> DosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST_F(StartupTest, SampleConfigurationStartsALocalLogon) {
  std::string config = ReadFile(ExampleFile("MURAL.CFG"));
  std::vector<std::string> lines = DosLines(config);
  ASSERT_EQ(lines.size(), 10u) << config;
  EXPECT_EQ(lines[0], "GAP");
  EXPECT_EQ(lines[4], "0") << "not locked";
  EXPECT_EQ(lines[9], "0") << "the local caller, at level 0, is admitted";

  WriteFile("MURAL.CFG", config);
  Arguments({"MURAL.CFG", "/L"});
  terminal.Type("Sam\r");
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(CallerInfo.BbsName, lines[2]);
  EXPECT_EQ(CallerInfo.SysopName, lines[3]);
}

TEST(SampleInstallation, WallHoldsEightEntriesInTheDoorsLayout) {
  std::ifstream in(ExampleFile("mural.txt"), std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration. If the file cannot be opened, the string is empty and the count of lines below
  // fails.
  std::string wall((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines = DosLines(wall);
  // Eight entries of two lines, a header and its text. The even count also keeps lines[i + 1] in
  // range.
  ASSERT_EQ(lines.size(), 16u);
  // NAME on D/M/YYYY at H:MM wrote :  (no leading zeros but the minutes' two digits)
  const std::regex header(R"(^[^ ].* on ([1-9]|[12][0-9]|3[01])/([1-9]|1[0-2])/[0-9]{4} at ([0-9]|1[0-9]|2[0-3]):[0-5][0-9] wrote :$)");
  for (size_t i = 0; i < lines.size(); i += 2) {
    EXPECT_TRUE(std::regex_match(lines[i], header)) << lines[i];
    EXPECT_LE(lines[i + 1].size(), 77u) << lines[i + 1];
    EXPECT_FALSE(lines[i + 1].empty());
  }
}

TEST(SampleInstallation, SubstitutionFileHoldsWholePairs) {
  std::ifstream in(ExampleFile("MURAL.JKR"), std::ios::binary);
  std::string jkr((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines = DosLines(jkr);
  ASSERT_GE(lines.size(), 2u);
  // Search text and replacement alternate, so an odd count would mean a search text without its
  // partner. The loop below looks at the search texts alone; a replacement may be empty.
  EXPECT_EQ(lines.size() % 2, 0u);
  for (size_t i = 0; i < lines.size(); i += 2) EXPECT_FALSE(lines[i].empty()) << "an empty search text matches every line";
}

}  // namespace
