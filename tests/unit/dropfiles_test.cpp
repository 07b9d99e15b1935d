// The drop-file readers: what each board's file gives the caller record, and how a bad
// or missing file ends the program with its message on the local screen.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/lines/lines.h"
#include "runtime/caller.h"
#include "runtime/dropfiles.h"
#include "tests/fakes/fakes.h"

namespace {

using Lines = std::vector<std::string>;
using Edits = std::vector<std::pair<int, std::string>>;  // 1-based line, new text

// The board's folder on disk is "node1"; the configuration spells it in another case.
constexpr const char* kFolder = "node1";
// The file name follows this directly in the expected messages, so the closing backslash belongs
// to it. They show the path in capitals, as NODE1\DOOR.SYS, while the folder on disk is in small
// letters: a read that succeeds has found it in another case.
constexpr const char* kBbsPath = "Node1\\";

// A remote call on COM1 at 38400, as a GAP-style board writes it: 52 lines.
const Lines kDoorSys = {
    "COM1:", "38400", "8", "2", "38400", "Y", "N", "Y", "Y", "Ruth Calloway", "Duluth, MN", "218-555-0142",
    "218-555-0199", "BOWLINE", "50", "212", "12/21/26", "3540", "59", "GR", "24", "N", "1,2,3,5", "1",
    "12/31/27", "47", "Z", "14", "102", "0", "9999", "04/17/71", "C:\\BBS\\", "C:\\BBS\\GEN\\", "Ann Sysop",
    "Lakeshore", "02:00", "Y", "N", "Y", "7", "0", "12/20/26", "19:42", "21:03", "9999", "0", "1288", "5210",
    "Likes the lake", "0", "17"};

const Lines kDorinfoDef = {"THE NIGHT OWL BBS", "ANN", "SYSOP", "COM2", "38400 BAUD,N,8,1", "0", "WALTER",
                           "KOWALSKI", "Hamtramck, MI", "1", "30", "45", "-1"};

// Wildcat writes 35 lines and more; the unread ones hold realistic values.
const Lines kCallinfoBbs = {
    "JUNE PARK", "3", "Boise, ID", "20", "41", "COLOR", "LILAC", "112", "6", "20:15", "20:15", "60", "1024",
    "0", "0", "0", "208-555-0117", "12/22/26 20:15", "NOVICE", "ALL", "12/21/26", "9600", "1", "0", "0",
    "0", "0", "0", "COM1", "", "8N1", "0", "MNP/ARQ/V42BIS", "12/22/26 20:15", "3", "1"};

const Lines kSfdoorsDat = {"23",   "Marcus Bell",  "TUGBOAT", "Marcus", "14400", "2",   "33", "72900",
                           "C:\\SF\\", "TRUE", "40",        "5",       "12",     "90",    "12", "0",
                           "0",    "0",    "FALSE", "FALSE", "TRUE", "FALSE", "0", "4"};

// WWIV: the handle on line 2, the real name on line 3, seconds left on line 16.
const Lines kChainTxt = {"17",    "NIGHTHAWK", "Dana Whitfield", "", "34", "F", "120", "12/19/26", "80", "25",
                         "60",    "0",         "0",              "1", "1",  "2700", "C:\\WWIV\\GFILES\\",
                         "C:\\WWIV\\DATA\\", "CHAIN.LOG", "19200", "3", "Night Owl", "Ann Sysop", "71400",
                         "600", "1024", "12", "4096", "31", "8N1", "19200", "1"};

const Lines kTribbsSys = {"8",     "Otto Reyes", "ANCHOR", "25", "N", "Y", "52", "503-555-0188", "Salem, OR",
                          "02/11/80", "2", "1", "28800", "38400", "Y", "Y", "Y", "Night Owl", "OTTO R"};

// A telnet call handed over as socket 5 by a native board.
const Lines kDoor32Sys = {"2", "5", "115200", "Mystic BBS 1.12", "42", "Lena Ostrova", "FROSTBYTE", "60", "87",
                          "1", "3"};

// Every line gets the end, the last one too, and an empty entry becomes an empty line, so line
// numbers in the file are those of the list.
std::string Join(const Lines& lines, const std::string& end) {
  std::string s;
  for (const std::string& line : lines) s += line + end;
  return s;
}

// The list is taken by value, so the shared samples stay as they are for the next case. Edits are
// made before the cut: one beyond keep would be lost. A line number must lie between 1 and the
// length of the list, since nothing checks it here.
Lines Edited(Lines lines, const Edits& edits, size_t keep = 0) {
  for (const auto& [line, text] : edits) lines[static_cast<size_t>(line - 1)] = text;
  // A keep above the length would add empty lines instead of cutting.
  if (keep) lines.resize(keep);
  return lines;
}

// One text drop file and its reader. The lines are pointed to, not copied: the samples last as
// long as the program, and tests copy them before an edit.
struct Board {
  const char* name;
  void (*reader)();
  const char* file;  // as the board spells it on disk
  const Lines* lines;
};

// Tests pick boards by position, [0] for DOOR.SYS up to [6] for door32.sys, so a new board goes at
// the end. One test also knows DOOR32 by its name here. PCBoard is absent because its files are
// fixed binary records, built further down.
const Board kTextBoards[] = {
    {"GAP", ReadDoorSys, "DOOR.SYS", &kDoorSys},          {"RBBS", ReadDorinfoDef, "DORINFO1.DEF", &kDorinfoDef},
    {"WC", ReadCallinfoBbs, "CALLINFO.BBS", &kCallinfoBbs}, {"SF", ReadSfdoorsDat, "SFDOORS.DAT", &kSfdoorsDat},
    {"WWIV", ReadChainTxt, "CHAIN.TXT", &kChainTxt},      {"TRIBBS", ReadTribbsSys, "TRIBBS.SYS", &kTribbsSys},
    {"DOOR32", ReadDoor32Sys, "door32.sys", &kDoor32Sys},
};

// ---- PCBOARD.SYS and USERS as PCBoard writes them ----

void Put(std::string& s, size_t at, const std::string& v) { s.replace(at, v.size(), v); }
// Low byte first: 1182 is 0x049E and is stored as 9E 04. Negative numbers come out in two's
// complement, -1 as FF FF, and 0xFFFB is what the reader gives back as -5.
void PutWord(std::string& s, size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// One record of 128 bytes with its fields at fixed offsets. Put replaces as many characters as it
// writes, so the length holds as long as no text runs past the end; beyond it the string would
// grow. The record argument is the caller's place in USERS, counted from 1; 2 is Ruth Calloway in
// Users().
std::string PcboardSys(int record = 2) {
  std::string s(128, ' ');
  Put(s, 0, "-1 0 0-1");  // display, printer, page bell, caller alarm
  Put(s, 10, "1Y");       // error-correcting, graphics
  Put(s, 12, "A");
  Put(s, 13, "38400");    // the port's speed
  Put(s, 18, "28800");    // the caller's speed
  // The link between the two files: the reader takes city, phone and security level from this
  // USERS record, while the name comes from offset 84 here.
  PutWord(s, 23, record);
  Put(s, 25, "RUTH           BOWLINE     ");
  PutWord(s, 52, 1182);
  PutWord(s, 54, 0);
  Put(s, 56, "19:42");
  PutWord(s, 61, 90);
  PutWord(s, 63, 2048);
  s[65] = 0;
  Put(s, 66, std::string(10, '\0'));
  Put(s, 84, "RUTH CALLOWAY            ");
  // The minutes left that the caller record receives; the 90 at offset 61 is not.
  PutWord(s, 109, 87);
  // The node is one byte without a sign: the case with FF here expects node 255.
  s[111] = 3;
  Put(s, 112, "02:00-1 0");
  Put(s, 121, std::string(4, '\0'));
  // The port is a character, and its number is the byte less '0': '1' gives 1, a byte of 2 gives 2
  // - 48 = -46, and FF gives 255 - 48 = 207.
  s[125] = '1';
  return s;
}

// One USERS record of 400 bytes, zeros wherever nothing is put. Record n starts at (n - 1) * 400
// once records are joined, so the length must not change.
std::string UsersRecord(const std::string& name, const std::string& city, const std::string& phone, int level) {
  std::string r(400, '\0');
  // Adding n blanks and then cutting to n gives exactly n characters for a short and for a long
  // value: "ANN SYSOP" with n = 25 gets 16 blanks.
  auto padded = [](const std::string& v, size_t n) { return (v + std::string(n, ' ')).substr(0, n); };
  Put(r, 0, padded(name, 25));
  Put(r, 25, padded(city, 24));
  Put(r, 49, padded("BOWLINE", 12));
  Put(r, 61, padded(phone, 13));
  Put(r, 74, padded("218-555-0199", 13));
  Put(r, 87, "26122119:42NZ");
  Put(r, 101, "261220");
  // A level above 127 is negative in a signed char, but the byte is the same; the reader must give
  // 200 back as 200.
  r[107] = static_cast<char>(level);
  return r;
}

// Three records, 1200 bytes, each with its own level, so reading the wrong one shows. The two
// blanks before the second city are to be dropped by the reader, which is expected to give
// "DULUTH, MN".
std::string Users() {
  return UsersRecord("ANN SYSOP", "DULUTH, MN", "218-555-0100", 110) +
         UsersRecord("RUTH CALLOWAY", "  DULUTH, MN", "218-555-0142", 200) +
         UsersRecord("WALTER KOWALSKI", "HAMTRAMCK, MI", "313-555-0170", 20);
}

// Gives each test an empty board folder and runs readers in it. The readers work on the global
// CallerInfo and write to the fake screen; Read and Stopped set both up afresh, and what a reader
// stored stays in CallerInfo for the test to look at.
class DropFileTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    mkdir(kFolder, 0755);
    // The environment goes before the drop file in deciding where COM1 leads, so a value set
    // outside the test would change what the DOOR32 reader does.
    unsetenv("MURAL_COM1");
    // A line handed over by an earlier DOOR32 read is kept for the whole process and would still
    // stand for COM1 here.
    ClearPortLines();
  }
  void TearDown() override {
    // A test that leaves early through an ASSERT may not have removed its hook, and later file
    // calls would go on failing. It goes first, before the base class does its own work.
    SetFileFaultHook(nullptr);
    unsetenv("MURAL_COM1");
    PlatformTest::TearDown();
  }

  // Writes by the host path, with the name spelled exactly as given; finding it in that spelling
  // is left to the reader.
  void Drop(const std::string& file, const std::string& bytes) { WriteFile(std::string(kFolder) + "/" + file, bytes); }
  void Drop(const std::string& file, const Lines& lines) { Drop(file, Join(lines, "\r\n")); }

  // Runs a reader on a fresh caller record, or on one that already holds some values;
  // true when it returned.
  bool Read(void (*reader)(), const CallerRecord& before = CallerRecord{}) {
    // The whole record is replaced first and the path set after it; the other way round, the path
    // would be overwritten by the one in before.
    CallerInfo = before;
    CallerInfo.BbsPath = kBbsPath;
    ResetConsole();
    terminal.beeps = 0;
    // RunToEnd gives -1 when the reader came back, and otherwise the code the program ended with.
    return RunToEnd(reader) == -1;
  }

  // Runs a reader that must stop; the line it left on the screen.
  std::string Stopped(void (*reader)()) {
    CallerInfo = CallerRecord{};
    CallerInfo.BbsPath = kBbsPath;
    ResetConsole();
    terminal.beeps = 0;
    int code = RunToEnd(reader);
    EXPECT_EQ(code, 0) << "a failed drop file ends the program with exit code 0";
    // The count was set to 0 just above, so these two beeps belong to this run.
    EXPECT_EQ(terminal.beeps, 2);
    EXPECT_EQ(ScreenRow(2), std::string(80, ' ')) << "one line only";
    EXPECT_EQ(WhereX(), 1) << "the message ends with a line end";
    EXPECT_EQ(WhereY(), 2) << "the message ends with a line end";
    std::string row = ScreenRow(1);
    // The row is padded with blanks to 80 columns. On an empty row find_last_not_of gives npos,
    // which plus 1 is 0, and the result is "" instead of an exception.
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  // Each case's edits of lines, dropped as file (spelled as given) and read by reader on a
  // fresh record, must give the caller it names.
  template <typename Case, size_t N>
  void ExpectReads(const char* file, const Lines& lines, void (*reader)(), const Case (&cases)[N]) {
    // The case type is left open; it needs what, edits, keep and want. Each case writes the file
    // anew, so no edit carries over to the next.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Drop(file, Edited(lines, c.edits, c.keep));
      // An ASSERT in a helper leaves just the helper: the remaining cases are skipped, but the
      // calling test goes on.
      ASSERT_TRUE(Read(reader));
      ExpectCaller(c.want);
    }
  }
};

// The drop-file fields of the caller record, with the record's initial values.
struct Caller {
  // A field left out of an expected Caller stands for the initial value of a fresh record. So an
  // expectation without a field also checks that the reader did not touch it.
  std::string UserName = "";
  std::string UserCity = "";
  std::string UserPhone = "";
  bool AnsiMode = true;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;
  int16_t MinutesLeft = 60;
  std::string UserHandle = "";
  bool ErrorCorrecting = false;
  // DORINFO1.DEF and CHAIN.TXT give no node, and their expected callers rely on this 1. A reader
  // that stores a number from a missing line leaves 0 instead.
  int16_t NodeNumber = 1;
  int16_t ComPort = 0;
};

// The values are matched to Caller's members by position, so both orders must change together;
// name, city and phone are all strings, and a swap would compile. The texts are copied, which lets
// a result outlive the next read.
Caller Of(const CallerRecord& c) {
  return {std::string(c.UserName.View()), std::string(c.UserCity.View()), std::string(c.UserPhone.View()),
          c.AnsiMode, c.SecurityLevel, c.BaudRate, c.MinutesLeft, std::string(c.UserHandle.View()),
          c.ErrorCorrecting, c.NodeNumber, c.ComPort};
}

// Each field compared on its own, so that a failure names the field.
void ExpectCaller(const Caller& want) {
  // Looks at the record as the last reader left it, so it has to come before another Read or
  // Stopped.
  const Caller got = Of(CallerInfo);
  EXPECT_EQ(got.UserName, want.UserName);
  EXPECT_EQ(got.UserHandle, want.UserHandle);
  EXPECT_EQ(got.UserCity, want.UserCity);
  EXPECT_EQ(got.UserPhone, want.UserPhone);
  EXPECT_EQ(got.AnsiMode, want.AnsiMode);
  EXPECT_EQ(got.SecurityLevel, want.SecurityLevel);
  EXPECT_EQ(got.BaudRate, want.BaudRate);
  EXPECT_EQ(got.MinutesLeft, want.MinutesLeft);
  EXPECT_EQ(got.ErrorCorrecting, want.ErrorCorrecting);
  EXPECT_EQ(got.NodeNumber, want.NodeNumber);
  EXPECT_EQ(got.ComPort, want.ComPort);
}

// Filled by position in the tables below, as what, edits, keep, want.
struct TextCase {
  const char* what;
  Edits edits;
  size_t keep;  // 0: every line
  Caller want;
};

const Caller kRuth = {.UserName = "Ruth Calloway", .UserCity = "Duluth, MN", .UserPhone = "218-555-0142",
                            .AnsiMode = true, .SecurityLevel = 50, .BaudRate = 38400, .MinutesLeft = 59,
                            .UserHandle = "Lakeshore", .ErrorCorrecting = true, .NodeNumber = 2, .ComPort = 1};

// Changes a copy, so the base caller stays the same for later cases. The change is a plain
// function pointer: a lambda given here cannot capture anything.
Caller With(Caller r, void (*change)(Caller&)) {
  change(r);
  return r;
}

}  // namespace

TEST_F(DropFileTest, DoorSysLinesAsBoardsFillThem) {
  const TextCase cases[] = {
      {"52 lines, remote", {}, 0, kRuth},
      {"older boards write 31 lines: no handle", {}, 31,
       With(kRuth, [](Caller& r) { r.UserHandle = ""; r.ErrorCorrecting = false; })},
      {"port without the colon", {{1, "COM2"}}, 0, With(kRuth, [](Caller& r) { r.ComPort = 2; })},
      {"only the fourth character counts", {{1, "COM10"}}, 0, kRuth},
      {"a local call leaves line 2 unread", {{1, "COM0:"}, {2, "Local"}}, 0,
       With(kRuth, [](Caller& r) { r.ComPort = 0; r.BaudRate = 0; })},
      {"a line too short for a port", {{1, "CO"}, {2, "Local"}}, 0,
       With(kRuth, [](Caller& r) { r.ComPort = 0; r.BaudRate = 0; })},
      {"speed followed by a word", {{2, "9600 BPS"}}, 0, With(kRuth, [](Caller& r) { r.BaudRate = 9600; })},
      {"no graphics", {{20, "NG"}}, 0, With(kRuth, [](Caller& r) { r.AnsiMode = false; })},
      {"graphics in small letters", {{20, "gr"}}, 0, With(kRuth, [](Caller& r) { r.AnsiMode = false; })},
      {"graphics with a blank", {{20, "GR "}}, 0, With(kRuth, [](Caller& r) { r.AnsiMode = false; })},
      {"no error correction", {{38, "N"}}, 0, With(kRuth, [](Caller& r) { r.ErrorCorrecting = false; })},
      {"minutes past 16 bits stay at the top", {{19, "99999"}}, 0,
       With(kRuth, [](Caller& r) { r.MinutesLeft = 32767; })},
      {"minutes below 16 bits stay at the bottom", {{19, "-99999"}}, 0,
       With(kRuth, [](Caller& r) { r.MinutesLeft = -32768; })},
      {"minutes at the top fit", {{19, "32767"}}, 0, With(kRuth, [](Caller& r) { r.MinutesLeft = 32767; })},
      {"names stand as written", {{10, "  ruth  calloway "}}, 0,
       With(kRuth, [](Caller& r) { r.UserName = "  ruth  calloway "; })},
  };
  ExpectReads("DOOR.SYS", kDoorSys, ReadDoorSys, cases);
}

TEST_F(DropFileTest, AnEmptyNumberLineIsAFailedReadNotAShift) {
  // Line 4 empty and line 5 a number: read across the line end, the node would come from
  // line 5 and the name from the city line.
  Drop("DOOR.SYS", Edited(kDoorSys, {{4, ""}, {5, "7"}}));
  // The blank after \xFE also ends the escape: the E of ERROR is a hexadecimal digit and would be
  // taken into it.
  EXPECT_EQ(Stopped(ReadDoorSys), "\xFE ERROR: Could not read from file: NODE1\\DOOR.SYS");
  EXPECT_EQ(CallerInfo.UserName.View(), "") << "nothing was taken from the later lines";
  // The same for a blank line, in every board's file.
  struct Case {
    const Board* board;
    // Counted from 1, as in Edits, and always a line the reader takes as a number; a blank text
    // line would not fail.
    int line;
    const char* message;
  } cases[] = {
      {&kTextBoards[0], 15, "\xFE ERROR: Could not read from file: NODE1\\DOOR.SYS"},
      {&kTextBoards[1], 5, "\xFE ERROR reading from file: NODE1\\DORINFO1.DEF"},
      {&kTextBoards[2], 4, "\xFE ERROR reading from file: NODE1\\CALLINFO.BBS!"},
      {&kTextBoards[3], 7, "\xFE ERROR reading from file: NODE1\\SFDOORS.DAT!"},
      {&kTextBoards[4], 16, "\xFE ERROR reading from file: NODE1\\CHAIN.TXT!"},
      {&kTextBoards[5], 11, "\xFE ERROR reading from file: NODE1\\TRIBBS.SYS!"},
      {&kTextBoards[6], 9, "\xFE ERROR reading from file: NODE1\\DOOR32.SYS!"},
  };
  // The tab in the second blank line counts as blank too: a line of nothing but white space is as
  // little a number as an empty one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board->name);
    for (const char* blank : {"", "  \t "}) {
      Drop(c.board->file, Edited(*c.board->lines, {{c.line, blank}}));
      EXPECT_EQ(Stopped(c.board->reader), c.message);
      // The line is known to the sysop tools, which name it.
      EXPECT_EQ(LastDropFile().failedLine, c.line);
      // The file name kept for the tools must appear in the message as it is spelled there, in
      // capitals.
      EXPECT_NE(std::string_view(c.message).find(LastDropFile().file), std::string_view::npos);
    }
  }
}

TEST_F(DropFileTest, DorinfoDefLines) {
  // The file has no handle, so the name serves as one. Phone, error correction and node are left
  // at their initial values.
  const Caller walter = {.UserName = "WALTER KOWALSKI", .UserCity = "Hamtramck, MI", .AnsiMode = true,
                               .SecurityLevel = 30, .BaudRate = 38400, .MinutesLeft = 45,
                               .UserHandle = "WALTER KOWALSKI", .ComPort = 2};
  const TextCase cases[] = {
      {"remote, speed with its format", {}, 0, walter},
      {"a local call", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}, 0,
       With(walter, [](Caller& r) { r.ComPort = 0; r.BaudRate = 0; })},
      {"a local call with the speed still given", {{4, "COM0"}}, 0,
       With(walter, [](Caller& r) { r.ComPort = 0; })},
      {"graphics 2 is not ANSI", {{10, "2"}}, 0, With(walter, [](Caller& r) { r.AnsiMode = false; })},
      {"no last name", {{8, ""}}, 0,
       With(walter, [](Caller& r) { r.UserName = "WALTER "; r.UserHandle = "WALTER "; })},
      {"twelve lines only", {}, 12, walter},
  };
  ExpectReads("DORINFO1.DEF", kDorinfoDef, ReadDorinfoDef, cases);
}

TEST_F(DropFileTest, CallinfoBbsLinesAndSpeedCodes) {
  const Caller june = {.UserName = "JUNE PARK", .UserCity = "Boise, ID", .UserPhone = "208-555-0117",
                             .AnsiMode = true, .SecurityLevel = 20, .BaudRate = 9600, .MinutesLeft = 41,
                             .UserHandle = "JUNE PARK", .ErrorCorrecting = true, .NodeNumber = 3, .ComPort = 1};
  // Takes a copy of june for each speed; june itself is captured by reference and lives until the
  // end of the test.
  auto speed = [&june](int32_t bps) {
    Caller r = june;
    r.BaudRate = bps;
    return r;
  };
  // A code that is no number counts as 0, and 0 means 2400: that is why "X", an empty line and "3
  // " with its blank at the end all give 2400. Blanks in front are skipped, and $ marks a
  // hexadecimal number. A number without a meaning, such as 7, leaves the speed alone, here at the
  // 0 of a fresh record.
  const TextCase cases[] = {
      {"remote at 9600, error-correcting", {}, 0, june},
      {"code 1", {{2, "1"}}, 0, speed(300)},
      {"code 2", {{2, "2"}}, 0, speed(1200)},
      {"code 0", {{2, "0"}}, 0, speed(2400)},
      {"code 4", {{2, "4"}}, 0, speed(19200)},
      {"code 5 is a local call", {{2, "5"}, {29, "COM0"}}, 0,
       With(speed(0), [](Caller& r) { r.ComPort = 0; })},
      {"an unknown code leaves the speed", {{2, "7"}}, 0, speed(0)},
      {"blanks before the code", {{2, "  3"}}, 0, speed(9600)},
      {"a blank after the code", {{2, "3 "}}, 0, speed(2400)},
      {"a letter", {{2, "X"}}, 0, speed(2400)},
      {"an empty code", {{2, ""}}, 0, speed(2400)},
      {"a hexadecimal code", {{2, "$4"}}, 0, speed(19200)},
      {"monochrome", {{6, "MONO"}}, 0, With(june, [](Caller& r) { r.AnsiMode = false; })},
      {"a normal connection", {{33, "Normal Connection"}}, 0,
       With(june, [](Caller& r) { r.ErrorCorrecting = false; })},
      {"the file ends before line 33", {}, 30,
       With(june, [](Caller& r) { r.NodeNumber = 0; })},  // line 33 empty: not a normal connection
  };
  // The file is written in small letters here and in capitals through the board table, so the
  // reader has to find both.
  ExpectReads("callinfo.bbs", kCallinfoBbs, ReadCallinfoBbs, cases);
}

TEST_F(DropFileTest, SfdoorsDatLines) {
  // City and phone stay empty: SFDOORS.DAT gives neither to the caller record.
  const Caller marcus = {.UserName = "Marcus Bell", .AnsiMode = true, .SecurityLevel = 40, .BaudRate = 14400,
                               .MinutesLeft = 33, .UserHandle = "Marcus Bell", .ErrorCorrecting = true,
                               .NodeNumber = 4, .ComPort = 2};
  const TextCase cases[] = {
      {"remote on COM2", {}, 0, marcus},
      {"a local call", {{5, "0"}, {6, "0"}}, 0,
       With(marcus, [](Caller& r) { r.BaudRate = 0; r.ComPort = 0; })},
      {"no ANSI", {{10, "FALSE"}}, 0, With(marcus, [](Caller& r) { r.AnsiMode = false; })},
      {"ANSI in small letters", {{10, "true"}}, 0, With(marcus, [](Caller& r) { r.AnsiMode = false; })},
      {"no error correction", {{21, "FALSE"}}, 0, With(marcus, [](Caller& r) { r.ErrorCorrecting = false; })},
  };
  ExpectReads("SFDOORS.DAT", kSfdoorsDat, ReadSfdoorsDat, cases);
}

TEST_F(DropFileTest, ChainTxtLinesAndSecondsLeft) {
  const Caller dana = {.UserName = "Dana Whitfield", .AnsiMode = true, .SecurityLevel = 60,
                             .BaudRate = 19200, .MinutesLeft = 45, .UserHandle = "NIGHTHAWK", .ComPort = 3};
  auto minutes = [&dana](int16_t m) {
    Caller r = dana;
    r.MinutesLeft = m;
    return r;
  };
  const TextCase cases[] = {
      {"remote on COM3, handle and name apart", {}, 0, dana},
      {"119 seconds", {{16, "119"}}, 0, minutes(1)},
      {"60 seconds", {{16, "60"}}, 0, minutes(1)},
      {"59 seconds", {{16, "59"}}, 0, minutes(0)},
      {"ten hours of seconds are divided in 32 bits", {{16, "36000"}}, 0, minutes(600)},
      {"minutes past 16 bits stay at the top", {{16, "2000000000"}}, 0, minutes(32767)},
      {"and below them at the bottom", {{16, "-2000000000"}}, 0, minutes(-32768)},
      {"negative seconds round toward zero", {{16, "-119"}}, 0, minutes(-1)},
      {"no ANSI", {{14, "0"}}, 0, With(dana, [](Caller& r) { r.AnsiMode = false; })},
      {"ANSI as a word", {{14, "ANSI"}}, 0, With(dana, [](Caller& r) { r.AnsiMode = false; })},
      {"a local call", {{20, "0"}, {21, "0"}}, 0,
       With(dana, [](Caller& r) { r.BaudRate = 0; r.ComPort = 0; })},
  };
  ExpectReads("chain.txt", kChainTxt, ReadChainTxt, cases);
}

TEST_F(DropFileTest, TribbsSysLines) {
  const Caller otto = {.UserName = "Otto Reyes", .AnsiMode = true, .SecurityLevel = 25, .BaudRate = 28800,
                             .MinutesLeft = 52, .UserHandle = "OTTO R", .ErrorCorrecting = true, .NodeNumber = 2,
                             .ComPort = 1};
  const TextCase cases[] = {
      {"remote on COM1", {}, 0, otto},
      {"ANSI in small letters", {{6, "y"}}, 0, With(otto, [](Caller& r) { r.AnsiMode = false; })},
      {"no error correction", {{16, "N"}}, 0, With(otto, [](Caller& r) { r.ErrorCorrecting = false; })},
      {"no handle line", {}, 18, With(otto, [](Caller& r) { r.UserHandle = ""; })},
  };
  // A third mixture of capitals and small letters on disk, which the reader must find as well.
  ExpectReads("tribbs.SYS", kTribbsSys, ReadTribbsSys, cases);
}

TEST_F(DropFileTest, TextLineEndsCrLfLfAndCrReadAlike) {
  for (const Board& b : kTextBoards) {
    SCOPED_TRACE(b.name);
    int fds[2];
    // The DOOR32 reader checks that the socket it is handed is open, and number 5 of the sample
    // need not be. A real pair gives it a descriptor that passes.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Lines lines = *b.lines;
    // The name is made a std::string because comparing two char pointers would compare addresses.
    if (std::string(b.name) == "DOOR32") lines[1] = std::to_string(fds[0]);

    Drop(b.file, Join(lines, "\r\n"));
    ASSERT_TRUE(Read(b.reader));
    // Kept as a copy, since the next Read overwrites CallerInfo.
    Caller crlf = Of(CallerInfo);
    for (const char* end : {"\n", "\r"}) {
      Drop(b.file, Join(lines, end));
      ASSERT_TRUE(Read(b.reader));
      ExpectCaller(crlf);
    }
    // Three equal results would prove nothing if all were empty; a name shows that the file was
    // read.
    EXPECT_FALSE(crlf.UserName.empty());
    close(fds[0]);
    close(fds[1]);
  }
}

TEST_F(DropFileTest, CtrlZEndsTheFileWithoutError) {
  Lines lines = kDoorSys;
  lines[14] = "\x1A" + lines[14];  // line 15: the security level
  Drop("DOOR.SYS", lines);
  ASSERT_TRUE(Read(ReadDoorSys));
  ExpectCaller(With(kRuth, [](Caller& r) {
    r.SecurityLevel = 0;
    r.MinutesLeft = 0;
    r.AnsiMode = false;
    r.UserHandle = "";
    r.ErrorCorrecting = false;
  }));
}

TEST_F(DropFileTest, LongLineKeeps255CharactersAndTheNextLine) {
  // Of the 300 characters 255 are kept and 45 dropped. If those 45 were left to be read, they
  // would become the city and every later line would move down by one.
  Drop("DOOR.SYS", Edited(kDoorSys, {{10, std::string(300, 'R')}}));
  ASSERT_TRUE(Read(ReadDoorSys));
  EXPECT_EQ(CallerInfo.UserName.View(), std::string(255, 'R'));
  EXPECT_EQ(CallerInfo.UserCity.View(), "Duluth, MN");
  EXPECT_EQ(CallerInfo.SecurityLevel, 50);
}

TEST_F(DropFileTest, MissingFilesNameThePathInCapitals) {
  // No file has been written, so each reader stops at its first test. For PCBoard that is
  // PCBOARD.SYS, not USERS.
  struct Case {
    void (*reader)();
    const char* message;
  } cases[] = {
      {ReadDoorSys, "\xFE ERROR: NODE1\\DOOR.SYS not found!"},
      {ReadDorinfoDef, "\xFE ERROR: NODE1\\DORINFO1.DEF not found!"},
      {ReadCallinfoBbs, "\xFE ERROR: NODE1\\CALLINFO.BBS not found!"},
      {ReadSfdoorsDat, "\xFE ERROR: NODE1\\SFDOORS.DAT not found!"},
      {ReadPcboardSys, "\xFE ERROR: NODE1\\PCBOARD.SYS not found!"},
      {ReadChainTxt, "\xFE ERROR: NODE1\\CHAIN.TXT not found!"},
      {ReadTribbsSys, "\xFE ERROR: NODE1\\TRIBBS.SYS not found!"},
      {ReadDoor32Sys, "\xFE ERROR: NODE1\\DOOR32.SYS not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Stopped(c.reader), c.message);
  }
}

TEST_F(DropFileTest, LongBbsPathLeavesTheMessageWhole) {
  // The parts go to the screen one after the other: a path near 255 characters must not
  // cut off the name of the file that is missing.
  const std::string name(230, 'n');
  // With its 238 characters the folder fits a path of 255, but the shortest of these messages, for
  // DOOR.SYS, comes to 9 + 238 + 8 + 11 = 266 characters.
  const std::string folder = "boards\\" + name + "\\";
  const std::string shown = "BOARDS\\" + std::string(230, 'N') + "\\";
  ASSERT_EQ(mkdir("boards", 0755), 0);
  ASSERT_EQ(mkdir(("boards/" + name).c_str(), 0755), 0);
  WriteFile("boards/" + name + "/door32.sys", Join(Edited(kDoor32Sys, {{1, "3"}}), "\r\n"));
  struct Case {
    void (*reader)();
    std::string message;
  } cases[] = {
      {ReadDoorSys, "\xFE ERROR: " + shown + "DOOR.SYS not found!"},
      {ReadPcboardSys, "\xFE ERROR: " + shown + "PCBOARD.SYS not found!"},
      {ReadTribbsSys, "\xFE ERROR: " + shown + "TRIBBS.SYS not found!"},
      {ReadDoor32Sys, "\xFE ERROR: Unknown connection type 3 in " + shown + "DOOR32.SYS!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(c.message.size() - 20));
    // Stopped cannot be used here, because it looks at row 1 and expects row 2 to be blank.
    CallerInfo = CallerRecord{};
    CallerInfo.BbsPath = std::string_view(folder);
    ResetConsole();
    ASSERT_EQ(RunToEnd(c.reader), 0);
    std::string screen;
    // Four rows of 80 hold 320 characters; the longest message, the one about the connection type,
    // has 287.
    for (int row = 1; row <= 4; ++row) screen += ScreenRow(row);
    EXPECT_EQ(screen.substr(0, screen.find_last_not_of(' ') + 1), c.message);
  }
}

TEST_F(DropFileTest, ReadOnlyDropFileCountsAsMissing) {
  Drop("DOOR.SYS", kDoorSys);
  // The file is there and can be read, yet taking away the right to write makes the reader report
  // it as missing.
  chmod("node1/DOOR.SYS", 0444);
  EXPECT_EQ(Stopped(ReadDoorSys), "\xFE ERROR: NODE1\\DOOR.SYS not found!");
}

TEST_F(DropFileTest, NumberLineHoldingAWordGivesTheReadingMessage) {
  // A number has to end at a blank or at the line end. That is why "38400 BAUD,N,8,1" is read in
  // the sample while "2400,N,8,1" and "2400N" fail.
  struct Case {
    const Board* board;
    Edits edits;
    const char* message;
  } cases[] = {
      {&kTextBoards[0], {{2, "Local"}}, "\xFE ERROR: Could not read from file: NODE1\\DOOR.SYS"},
      {&kTextBoards[1], {{5, "2400,N,8,1"}}, "\xFE ERROR reading from file: NODE1\\DORINFO1.DEF"},
      {&kTextBoards[2], {{4, "Sysop"}}, "\xFE ERROR reading from file: NODE1\\CALLINFO.BBS!"},
      {&kTextBoards[3], {{24, "Node4"}}, "\xFE ERROR reading from file: NODE1\\SFDOORS.DAT!"},
      {&kTextBoards[4], {{11, "sixty"}}, "\xFE ERROR reading from file: NODE1\\CHAIN.TXT!"},
      {&kTextBoards[5], {{13, "2400N"}}, "\xFE ERROR reading from file: NODE1\\TRIBBS.SYS!"},
      {&kTextBoards[6], {{8, "high"}}, "\xFE ERROR reading from file: NODE1\\DOOR32.SYS!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board->name);
    Drop(c.board->file, Edited(*c.board->lines, c.edits));
    EXPECT_EQ(Stopped(c.board->reader), c.message);
  }
}

TEST_F(DropFileTest, FieldsTheFileDoesNotGiveKeepTheirValues) {
  // The record already holds values the file must not touch. Each file is read twice, on a
  // fresh record and on that one: the fields named here keep their values, all others read
  // the same both times.
  CallerRecord before;
  // None of these values occurs in a sample file, so one found after a read can only have been
  // left from before. Error correction is true because a reader that merely turns it on would
  // leave exactly that.
  before.UserCity = "(city before)";
  before.UserPhone = "(phone before)";
  before.BaudRate = 4321;
  before.ErrorCorrecting = true;
  before.NodeNumber = 99;
  // True means that the file leaves the field alone in this case, so the value from before must
  // still be there.
  struct Kept {
    bool city = false, phone = false, speed = false, errorCorrecting = false, node = false;
  };
  // The edits steer readers into the branches that store nothing, such as "N" for error
  // correction. For door32.sys they also choose a serial or local connection, which needs no open
  // socket.
  struct Case {
    const Board* board;
    Edits edits;
    Kept kept;
  } cases[] = {
      {&kTextBoards[0], {{38, "N"}}, {.errorCorrecting = true}},
      {&kTextBoards[0], {{1, "COM0:"}, {2, "Local"}}, {}},  // a local call sets the speed to 0
      {&kTextBoards[1], {}, {.phone = true, .errorCorrecting = true, .node = true}},
      {&kTextBoards[2], {{2, "7"}, {33, "Normal Connection"}}, {.speed = true, .errorCorrecting = true}},
      {&kTextBoards[2], {{2, "5"}}, {}},  // code 5 sets the speed to 0
      {&kTextBoards[3], {{21, "FALSE"}}, {.city = true, .phone = true, .errorCorrecting = true}},
      {&kTextBoards[4], {}, {.city = true, .phone = true, .errorCorrecting = true, .node = true}},
      {&kTextBoards[5], {{16, "N"}}, {.city = true, .phone = true, .errorCorrecting = true}},
      {&kTextBoards[6], {{1, "1"}, {2, "2"}}, {.city = true, .phone = true, .errorCorrecting = true}},
      {&kTextBoards[6], {{1, "0"}}, {.city = true, .phone = true, .errorCorrecting = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board->name);
    Drop(c.board->file, Edited(*c.board->lines, c.edits));
    ASSERT_TRUE(Read(c.board->reader));
    // The fresh read supplies the expected values for all fields not marked as kept; the second
    // read, on the filled record, must then agree with it.
    Caller want = Of(CallerInfo);
    if (c.kept.city) want.UserCity = before.UserCity.View();
    if (c.kept.phone) want.UserPhone = before.UserPhone.View();
    if (c.kept.speed) want.BaudRate = before.BaudRate;
    if (c.kept.errorCorrecting) want.ErrorCorrecting = before.ErrorCorrecting;
    if (c.kept.node) want.NodeNumber = before.NodeNumber;
    ASSERT_TRUE(Read(c.board->reader, before));
    ExpectCaller(want);
  }

  // PCBOARD.SYS gives every field, error correction off included.
  std::string pcboard = PcboardSys();
  // Offset 10 is error correction. With true in the record before, the reader must actively store
  // false to pass.
  pcboard[10] = '0';
  Drop("PCBOARD.SYS", pcboard);
  Drop("USERS", Users());
  ASSERT_TRUE(Read(ReadPcboardSys));
  Caller fresh = Of(CallerInfo);
  ASSERT_TRUE(Read(ReadPcboardSys, before));
  ExpectCaller(fresh);
}

TEST_F(DropFileTest, FailedReadYieldsEmptyTextsAndZerosToTheEnd) {
  // The reader reads on after the failure; what it stored never reaches the door, but the
  // values show that nothing more was taken from the file.
  Drop("DOOR.SYS", Edited(kDoorSys, {{4, "two"}}));
  // The returned line does not matter here, but Stopped still checks the exit code, the beeps and
  // the cursor.
  Stopped(ReadDoorSys);
  EXPECT_EQ(CallerInfo.ComPort, 1);
  EXPECT_EQ(CallerInfo.BaudRate, 38400);
  EXPECT_EQ(CallerInfo.NodeNumber, 0);
  EXPECT_EQ(CallerInfo.UserName.View(), "");
  EXPECT_EQ(CallerInfo.SecurityLevel, 0);
  EXPECT_FALSE(CallerInfo.AnsiMode);
  EXPECT_FALSE(CallerInfo.ErrorCorrecting);
}

TEST_F(DropFileTest, PcboardSysAndTheCallersUsersRecord) {
  // The speed is the 28800 at offset 18, not the port's 38400 at offset 13. City, phone and level
  // come from USERS, all else from PCBOARD.SYS, with the name used as the handle too.
  const Caller ruth = {.UserName = "RUTH CALLOWAY", .UserCity = "DULUTH, MN", .UserPhone = "218-555-0142",
                             .AnsiMode = true, .SecurityLevel = 200, .BaudRate = 28800, .MinutesLeft = 87,
                             .UserHandle = "RUTH CALLOWAY", .ErrorCorrecting = true, .NodeNumber = 3, .ComPort = 1};
  // Each edit changes a new PCBOARD.SYS of record 2, so the cases do not depend on one another.
  struct Case {
    const char* what;
    void (*edit)(std::string& pcboard);
    Caller want;
  } cases[] = {
      {"remote on COM1", [](std::string&) {}, ruth},
      {"144 bytes with zeros after the record", [](std::string& p) { p += std::string(16, '\0'); }, ruth},
      {"a local call", [](std::string& p) { Put(p, 18, "Local"); p[125] = '0'; },
       With(ruth, [](Caller& r) { r.BaudRate = 0; r.ComPort = 0; })},
      {"speed with a blank", [](std::string& p) { Put(p, 18, "2400 "); },
       With(ruth, [](Caller& r) { r.BaudRate = 2400; })},
      {"no speed at all", [](std::string& p) { Put(p, 18, "     "); },
       With(ruth, [](Caller& r) { r.BaudRate = 0; })},
      {"port 2", [](std::string& p) { p[125] = '2'; }, With(ruth, [](Caller& r) { r.ComPort = 2; })},
      {"port 5", [](std::string& p) { p[125] = '5'; }, With(ruth, [](Caller& r) { r.ComPort = 5; })},
      {"a port byte that is no digit", [](std::string& p) { p[125] = 2; },
       With(ruth, [](Caller& r) { r.ComPort = -46; })},
      {"a high port byte", [](std::string& p) { p[125] = '\xFF'; },
       With(ruth, [](Caller& r) { r.ComPort = 207; })},
      {"no error correction", [](std::string& p) { p[10] = '0'; },
       With(ruth, [](Caller& r) { r.ErrorCorrecting = false; })},
      {"no graphics", [](std::string& p) { p[11] = 'N'; }, With(ruth, [](Caller& r) { r.AnsiMode = false; })},
      {"node 255", [](std::string& p) { p[111] = '\xFF'; }, With(ruth, [](Caller& r) { r.NodeNumber = 255; })},
      {"negative minutes", [](std::string& p) { PutWord(p, 109, 0xFFFB); },
       With(ruth, [](Caller& r) { r.MinutesLeft = -5; })},
      {"a name padded with zeros keeps them", [](std::string& p) { Put(p, 84, "RUTH CALLOWAY" + std::string(12, '\0')); },
       With(ruth, [](Caller& r) {
         // 13 letters and 12 zeros fill the field of 25. Blanks at the end are dropped but zeros
         // are not, so the expected name has its full length. The zeros need the count form of
         // std::string, as a "\0" literal would end at once.
         r.UserName = "RUTH CALLOWAY" + std::string(12, '\0');
         r.UserHandle = r.UserName;
       })},
      {"record 1", [](std::string& p) { PutWord(p, 23, 1); },
       With(ruth, [](Caller& r) {
         // City, phone and level are now those of ANN SYSOP, while the name stays Ruth's, since it
         // comes from PCBOARD.SYS.
         r.UserCity = "DULUTH, MN";
         r.UserPhone = "218-555-0100";
         r.SecurityLevel = 110;
       })},
      {"record 3, the last", [](std::string& p) { PutWord(p, 23, 3); },
       With(ruth, [](Caller& r) {
         r.UserCity = "HAMTRAMCK, MI";
         r.UserPhone = "313-555-0170";
         r.SecurityLevel = 20;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string pcboard = PcboardSys();
    c.edit(pcboard);
    Drop("PCBOARD.SYS", pcboard);
    Drop("USERS", Users());
    ASSERT_TRUE(Read(ReadPcboardSys));
    ExpectCaller(c.want);
  }
}

TEST_F(DropFileTest, PcboardSysFailures) {
  // USERS holds records 1 to 3. Record 4 would start at 1200, the very end of the file, and record
  // 3 lacks its last byte when the file is cut to 1199. Both files are looked for before either is
  // read, so a missing USERS is reported ahead of a short PCBOARD.SYS.
  struct Case {
    const char* what;
    std::string pcboard;  // empty: not written
    std::string users;
    const char* message;
  } cases[] = {
      {"no USERS", PcboardSys(), "", "\xFE ERROR: NODE1\\USERS not found!"},
      {"no USERS is found before PCBOARD.SYS is read", PcboardSys().substr(0, 127), "",
       "\xFE ERROR: NODE1\\USERS not found!"},
      {"a short PCBOARD.SYS", PcboardSys().substr(0, 127), Users(),
       "\xFE ERROR reading from file: NODE1\\PCBOARD.SYS!"},
      {"record 0", PcboardSys(0), Users(), "\xFE ERROR reading from file: NODE1\\USERS!"},
      {"a negative record", PcboardSys(-1), Users(), "\xFE ERROR reading from file: NODE1\\USERS!"},
      {"past the last record", PcboardSys(4), Users(), "\xFE ERROR reading from file: NODE1\\USERS!"},
      {"a partial last record", PcboardSys(3), Users().substr(0, 1199), "\xFE ERROR reading from file: NODE1\\USERS!"},
      {"the highest record number", PcboardSys(32767), Users(), "\xFE ERROR reading from file: NODE1\\USERS!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files of the case before would still be there, and an empty string in a case means that the
    // file must be missing.
    unlink("node1/PCBOARD.SYS");
    unlink("node1/USERS");
    if (!c.pcboard.empty()) Drop("PCBOARD.SYS", c.pcboard);
    if (!c.users.empty()) Drop("USERS", c.users);
    EXPECT_EQ(Stopped(ReadPcboardSys), c.message);
  }
}

// Fails every file open from the n-th on, as if the files had been locked away from that
// moment.
int opensMade = 0;
// Counted from 1. The hook is a plain function and keeps its state in these two globals, so the
// test sets them before each run.
int failFromOpen = 0;
// A hook answers 0 to let the call go ahead, or the errno value it is to fail with. Calls other
// than opens pass and are not counted.
int FailOpensFrom(FileOp op) {
  if (op != FileOp::Open) return 0;
  return ++opensMade >= failFromOpen ? EACCES : 0;
}

TEST_F(DropFileTest, OpensFailingEverLaterGiveEachMessageInTurn) {
  // Opens that fail from the first on, then from the second on and so on: first the file is
  // not found, then found but not opened; PCBOARD.SYS and USERS are both tested before
  // either is opened. Record 0 makes the USERS read fail once everything opens.
  Drop("PCBOARD.SYS", PcboardSys(0));
  Drop("USERS", Users());
  // The messages stand in the order in which they appear as the first failing open moves back.
  struct Case {
    const Board* board;  // null: PCBOARD.SYS and USERS
    std::vector<std::string> messages;
    Edits edits = {};
  } cases[] = {
      {&kTextBoards[0], {"\xFE ERROR: NODE1\\DOOR.SYS not found!", "\xFE ERROR opening file:  NODE1\\DOOR.SYS!"}},
      {&kTextBoards[1],
       {"\xFE ERROR: NODE1\\DORINFO1.DEF not found!", "\xFE ERROR opening file:  NODE1\\DORINFO1.DEF!"}},
      {&kTextBoards[2],
       {"\xFE ERROR: NODE1\\CALLINFO.BBS not found!", "\xFE ERROR opening file:  NODE1\\CALLINFO.BBS!"}},
      {&kTextBoards[3],
       {"\xFE ERROR: NODE1\\SFDOORS.DAT not found!", "\xFE ERROR opening file:  NODE1\\SFDOORS.DAT!"}},
      {&kTextBoards[4], {"\xFE ERROR: NODE1\\CHAIN.TXT not found!", "\xFE ERROR opening file:  NODE1\\CHAIN.TXT!"}},
      {&kTextBoards[5],
       {"\xFE ERROR: NODE1\\TRIBBS.SYS not found!", "\xFE ERROR opening file:  NODE1\\TRIBBS.SYS!"}},
      {&kTextBoards[6],
       {"\xFE ERROR: NODE1\\DOOR32.SYS not found!", "\xFE ERROR opening file:  NODE1\\DOOR32.SYS!"},
       {{1, "0"}}},  // a local call: no socket to check
      {nullptr,
       {"\xFE ERROR: NODE1\\PCBOARD.SYS not found!", "\xFE ERROR: NODE1\\USERS not found!",
        "\xFE ERROR opening file:  NODE1\\PCBOARD.SYS!", "\xFE ERROR opening file:  NODE1\\USERS!",
        "\xFE ERROR reading from file: NODE1\\USERS!"}},
  };
  // A bound well above the opens a reader makes, so the loop ends even if a reader should never
  // succeed.
  constexpr int kMostOpens = 40;
  for (const Case& c : cases) {
    void (*reader)() = c.board ? c.board->reader : ReadPcboardSys;
    SCOPED_TRACE(c.board ? c.board->name : "PCB");
    if (c.board) Drop(c.board->file, Edited(*c.board->lines, c.edits));
    std::vector<std::string> seen;
    for (int n = 1; n <= kMostOpens; ++n) {
      opensMade = 0;
      failFromOpen = n;
      SetFileFaultHook(FailOpensFrom);
      CallerInfo = CallerRecord{};
      CallerInfo.BbsPath = kBbsPath;
      ResetConsole();
      int code = RunToEnd(reader);
      SetFileFaultHook(nullptr);
      if (code == -1) break;  // every open went through: the file was read
      std::string row = ScreenRow(1);
      row.erase(row.find_last_not_of(' ') + 1);
      // Looking for a file may take more than one open, so several values of n can give the same
      // message; repeats in a row count once.
      if (seen.empty() || seen.back() != row) seen.push_back(row);
      // With record 0 the PCBoard reader stops although all its opens succeed, so -1 never comes.
      // Fewer opens than n shows that the hook failed none of them; the message has been noted
      // above by then.
      if (opensMade < n) break;  // no open failed: nothing later can change
    }
    EXPECT_EQ(seen, c.messages);
  }
}

// Fails the n-th read of a file, counted from 1, with EIO.
int readsMade = 0;
int failRead = 0;
// Unlike FailOpensFrom this fails a single call and lets the later ones through, so the message
// belongs to that one read.
int FailNthRead(FileOp op) {
  if (op != FileOp::Read) return 0;
  return ++readsMade == failRead ? EIO : 0;
}

TEST_F(DropFileTest, ARecordThatCannotBeReadGivesTheReadingMessage) {
  // The same record numbers as a board that works: only the disk fails.
  Drop("PCBOARD.SYS", PcboardSys());
  Drop("USERS", Users());
  // The reader makes one read for the PCBOARD.SYS record and a second for the USERS record, in
  // that order.
  const struct {
    int read;
    const char* message;
  } cases[] = {
      {1, "\xFE ERROR reading from file: NODE1\\PCBOARD.SYS!"},
      {2, "\xFE ERROR reading from file: NODE1\\USERS!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    // The count goes on over runs, so it starts again for each case.
    readsMade = 0;
    failRead = c.read;
    SetFileFaultHook(FailNthRead);
    EXPECT_EQ(Stopped(ReadPcboardSys), c.message);
    SetFileFaultHook(nullptr);
  }
  readsMade = 0;
  failRead = 3;  // there is no third read
  SetFileFaultHook(FailNthRead);
  EXPECT_TRUE(Read(ReadPcboardSys));
  // Exactly two reads, which shows that the two cases above covered each of them.
  EXPECT_EQ(readsMade, 2);
}

TEST_F(DropFileTest, PcboardSysIsTestedBeforeUsers) {
  // USERS is there and PCBOARD.SYS is not, so this message can only come from the first of the two
  // tests.
  Drop("users", Users());
  EXPECT_EQ(Stopped(ReadPcboardSys), "\xFE ERROR: NODE1\\PCBOARD.SYS not found!");
}

// Adds a connected pair of sockets to the board folder; fds[0] plays the caller's connection that
// the board hands over. The pair is open for the whole test, so its number can be written into
// several drop files in turn.
class Door32Test : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
    DropFileTest::TearDown();
  }
  // Set to -1 because TearDown runs even when SetUp failed, and closing -1 closes nothing.
  int fds[2] = {-1, -1};
};

TEST_F(Door32Test, ConnectionTypes) {
  const Caller lena = {.UserName = "Lena Ostrova", .AnsiMode = true, .SecurityLevel = 60, .BaudRate = 115200,
                             .MinutesLeft = 87, .UserHandle = "FROSTBYTE", .NodeNumber = 3, .ComPort = 1};
  const std::string socket = std::to_string(fds[0]);
  struct Case {
    const char* what;
    Edits edits;
    const char* com1;  // MURAL_COM1, or null
    Caller want;
    const char* line;  // where COM1 leads afterwards
  } cases[] = {
      {"telnet: the handed-over socket", {{2, socket}}, nullptr, lena, nullptr},
      {"telnet without a speed", {{2, socket}, {3, "0"}}, nullptr,
       With(lena, [](Caller& r) { r.BaudRate = 38400; }), nullptr},
      {"telnet, the sysop leads COM1 elsewhere", {{2, "-1"}}, "tcp:127.0.0.1:2323", lena, "tcp:127.0.0.1:2323"},
      // Boards that run their doors on standard I/O write handle -1.
      {"telnet on standard I/O", {{2, "-1"}}, nullptr, lena, "stdio"},
      {"a local call", {{1, "0"}, {2, "-1"}, {3, "0"}}, nullptr,
       With(lena, [](Caller& r) { r.BaudRate = 0; r.ComPort = 0; }), "/dev/ttyS0"},
      {"a local call with a speed", {{1, "0"}, {2, "-1"}}, nullptr,
       With(lena, [](Caller& r) { r.BaudRate = 0; r.ComPort = 0; }), "/dev/ttyS0"},
      {"standard I/O", {{1, "0"}, {2, "-1"}, {3, "0"}}, "stdio",
       With(lena, [](Caller& r) { r.BaudRate = 38400; }), "stdio"},
      {"standard I/O with options", {{1, "0"}, {2, "-1"}}, "stdio,utf8", lena, "stdio,utf8"},
      {"a local call with COM1 led to a device", {{1, "0"}, {2, "-1"}}, "/dev/ttyUSB0",
       With(lena, [](Caller& r) { r.BaudRate = 0; r.ComPort = 0; }), "/dev/ttyUSB0"},
      {"serial on COM2", {{1, "1"}, {2, "2"}, {3, "57600"}}, nullptr,
       With(lena, [](Caller& r) { r.ComPort = 2; r.BaudRate = 57600; }), "/dev/ttyS0"},
      {"ASCII", {{2, socket}, {10, "0"}}, nullptr, With(lena, [](Caller& r) { r.AnsiMode = false; }), nullptr},
      {"Avatar", {{2, socket}, {10, "2"}}, nullptr, lena, nullptr},
      {"RIP", {{2, socket}, {10, "3"}}, nullptr, lena, nullptr},
      {"maximum graphics", {{2, socket}, {10, "4"}}, nullptr, lena, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a case that hands nothing over would see the line of the case before.
    ClearPortLines();
    // Set before the read, because the reader itself looks at it to tell a local call from one on
    // standard I/O.
    if (c.com1) setenv("MURAL_COM1", c.com1, 1);
    else unsetenv("MURAL_COM1");
    Drop("door32.sys", Join(Edited(kDoor32Sys, c.edits), "\n"));
    ASSERT_TRUE(Read(ReadDoor32Sys));
    ExpectCaller(c.want);
    // A null line stands for the handed-over socket, whose number is not known until the test
    // runs.
    std::string line = c.line ? c.line : "fd:" + socket;
    EXPECT_EQ(PortLine(1).View(), line);
  }
}

TEST_F(Door32Test, UnusableConnections) {
  int closed = dup(fds[1]);
  close(closed);
  int file = open("node1/door32.sys", O_CREAT | O_RDWR, 0644);  // open, but no socket or terminal
  // Handle -2 is refused, while -1 with the same type stands for standard I/O. Types 0, 1 and 2
  // are known, so 3 is the first unknown one.
  struct Case {
    const char* what;
    Edits edits;
    std::string message;
  } cases[] = {
      {"no socket", {{2, "-2"}}, "\xFE ERROR: Socket handle -2 in NODE1\\DOOR32.SYS is not an open socket!"},
      {"a closed socket", {{2, std::to_string(closed)}},
       "\xFE ERROR: Socket handle " + std::to_string(closed) + " in NODE1\\DOOR32.SYS is not an open socket!"},
      {"a plain file", {{2, std::to_string(file)}},
       "\xFE ERROR: Socket handle " + std::to_string(file) + " in NODE1\\DOOR32.SYS is not an open socket!"},
      {"a serial port past COM4", {{1, "1"}, {2, "5"}}, "\xFE ERROR: COM port 5 in NODE1\\DOOR32.SYS is not COM1-COM4!"},
      {"an unknown connection type", {{1, "3"}}, "\xFE ERROR: Unknown connection type 3 in NODE1\\DOOR32.SYS!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPortLines();
    Drop("door32.sys", Join(Edited(kDoor32Sys, c.edits), "\r\n"));
    EXPECT_EQ(Stopped(ReadDoor32Sys), c.message);
    // A refused connection must leave no line behind, so COM1 still leads to its serial device.
    EXPECT_EQ(PortLine(1).View(), "/dev/ttyS0") << "nothing handed over";
  }
  close(file);
}

// Told before the program starts, so that the board's terminal stays the caller's.
TEST_F(Door32Test, StandardIoIsKnownBeforeTheStart) {
  // True needs all of these at once: board type DOOR32 in any letter case, connection type 2,
  // handle -1, and no other line for COM1 in the environment. Each false case breaks one of them.
  struct Case {
    const char* what;
    const char* boardType;
    Edits edits;
    const char* com1;
    bool stdio;
  } cases[] = {
      {"type 2, handle -1", "door32", {{2, "-1"}}, nullptr, true},
      {"a socket", "DOOR32", {{2, "5"}}, nullptr, false},
      {"a local call", "DOOR32", {{1, "0"}, {2, "-1"}}, nullptr, false},
      {"another board type", "GAP", {{2, "-1"}}, nullptr, false},
      {"COM1 led elsewhere", "DOOR32", {{2, "-1"}}, "tcp:127.0.0.1:2323", false},
      {"no handle line", "DOOR32", {{2, ""}}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.com1) setenv("MURAL_COM1", c.com1, 1);
    else unsetenv("MURAL_COM1");
    // The first line is the board type and the second its folder, here without a closing
    // backslash.
    WriteFile("BOARD.CFG", std::string(c.boardType) + "\r\nnode1\r\nThe BBS\r\nSysop\r\n0\r\n");
    Drop("door32.sys", Join(Edited(kDoor32Sys, c.edits), "\r\n"));
    EXPECT_EQ(DropFileNamesStdio("BOARD.CFG"), c.stdio);
  }
  unsetenv("MURAL_COM1");
  // A missing configuration is answered with false; the call is made directly, so it must return
  // and not end the program.
  EXPECT_FALSE(DropFileNamesStdio("MISSING.CFG"));
}

TEST(PortLines, EnvironmentThenDropFileThenSerialDevice) {
  // These tests have no fixture, so whatever earlier tests or the shell left for the ports is
  // removed first.
  ClearPortLines();
  unsetenv("MURAL_COM2");
  // The serial device is numbered from 0 and the port from 1: COM2 is ttyS1 and COM4 is ttyS3.
  EXPECT_EQ(PortLine(2).View(), "/dev/ttyS1");
  SetPortLine(2, "fd:9");
  EXPECT_EQ(PortLine(2).View(), "fd:9");
  setenv("MURAL_COM2", "listen:127.0.0.1:2323,raw", 1);
  // The environment wins over the line stored just before, and its text comes back whole, options
  // included.
  EXPECT_EQ(PortLine(2).View(), "listen:127.0.0.1:2323,raw");
  EXPECT_EQ(PortLineFromEnvironment(2).View(), "listen:127.0.0.1:2323,raw");
  unsetenv("MURAL_COM2");
  // This one knows the environment alone: it gives "" although fd:9 is still stored for the port.
  EXPECT_EQ(PortLineFromEnvironment(2).View(), "");
  EXPECT_EQ(PortLine(4).View(), "/dev/ttyS3");
  // Ports run from 1 to 4. Outside that range storing has no effect and asking gives "".
  for (int port : {0, 5, -1}) {
    SetPortLine(port, "fd:3");
    EXPECT_EQ(PortLine(port).View(), "") << port;
  }
}

TEST(PortLines, DescriptorUsable) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(DescriptorUsable(fds[0]));
  close(fds[0]);
  // The same number as above: once closed, it no longer names an open descriptor.
  EXPECT_FALSE(DescriptorUsable(fds[0]));
  EXPECT_FALSE(DescriptorUsable(-1));
  int pipeFds[2];
  // An open descriptor is not enough; it must be of a kind that can carry a call.
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(DescriptorUsable(pipeFds[0])) << "a pipe carries no call";
  close(pipeFds[0]);
  close(pipeFds[1]);
  close(fds[1]);
}

// The sample drop files shipped for sysops are local calls that every reader takes.
TEST_F(DropFileTest, ShippedSamplesReadAsLocalCalls) {
  std::string root = __FILE__;
  // Cuts the path of this source file at the test folder to reach the root of the sources. It
  // depends on the compiler being given a path that contains "/tests/unit/".
  root = root.substr(0, root.rfind("/tests/unit/")) + "/examples/boards/";
  struct Case {
    const char* folder;
    void (*reader)();
    const char* name;
    int16_t level;
  } cases[] = {
      {"GAP", ReadDoorSys, "Ruth Calloway", 50},       {"RBBS", ReadDorinfoDef, "WALTER KOWALSKI", 30},
      {"WC", ReadCallinfoBbs, "JUNE PARK", 20},         {"SF", ReadSfdoorsDat, "Marcus Bell", 40},
      {"PCB", ReadPcboardSys, "HELEN MARSH", 70},       {"WWIV", ReadChainTxt, "Dana Whitfield", 60},
      {"TRIBBS", ReadTribbsSys, "Otto Reyes", 25},      {"DOOR32", ReadDoor32Sys, "Lena Ostrova", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    CallerInfo = CallerRecord{};
    // A host path with forward slashes, where the other tests use a DOS path with backslashes; the
    // readers must take both.
    CallerInfo.BbsPath = std::string_view(root + c.folder + "/");
    // When a sample is refused, the reader's own message from the screen is added to the failure.
    ASSERT_EQ(RunToEnd(c.reader), -1) << ScreenRow(1);
    EXPECT_EQ(CallerInfo.UserName.View(), c.name);
    EXPECT_EQ(CallerInfo.SecurityLevel, c.level);
    // Speed 0 and port 0 together are what the readers give for a local call.
    EXPECT_EQ(CallerInfo.BaudRate, 0);
    EXPECT_EQ(CallerInfo.ComPort, 0);
  }
}
