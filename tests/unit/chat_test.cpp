// The sysop chat on both screens: the sysop's local screen (video memory) and the caller's
// terminal (libvterm fed with every byte that went down the line, answering as a terminal
// does). Time runs on the fake clock; the caller's bytes arrive when it reaches their time.
#include <functional>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/machine/machine.h"
#include "platform/terminal/keyboard.h"
#include "runtime/caller.h"
#include "runtime/chat.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "tests/fakes/memory_line.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"
#include "tests/unit/chat_fakes.h"

namespace {

constexpr uint64_t kSecond = 1000;
const std::string kEsc = "\x1b";
const std::string kRequest = "\x1b[6n\b \b\b \b\b \b\b \b";

// The fake clock, and at every sleep: the caller's terminal takes what was sent, and what
// the caller types at a time, or a hang-up, happens once the clock is there.
class LineClock final : public ClockHost {
 public:
  explicit LineClock(FakeClock& inner) : inner_(inner) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    if (beforeSleep) beforeSleep();
    inner_.Sleep(deadlineMs, fds, count);
    if (afterSleep) afterSleep();
  }
  std::function<void()> beforeSleep, afterSleep;

 private:
  FakeClock& inner_;
};

struct Arrival {
  uint64_t atMs;
  std::string bytes;
  bool hangUp = false;
};

std::string Trimmed(std::string s) {
  size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

class ChatTest : public RemoteCallTest {
 protected:
  void SetUp() override {
    RemoteCallTest::SetUp();
    lineClock.beforeSleep = [this] {
      caller.Take();
      // The screens as they stand while the chat waits for a key: the last such view
      // before the sysop's ESC is the chat's screen.
      if (clock.MonotonicMs() < escAtMs_) Snapshot();
      if (watch) watch();
    };
    lineClock.afterSleep = [this] {
      caller.Take();
      for (Arrival& a : arrivals) {
        if (a.atMs > clock.MonotonicMs()) continue;
        if (a.hangUp) SetLineCarrier(false);
        LineReceive(a.bytes);
        a.atMs = UINT64_MAX;
      }
    };
    SetClockHost(&lineClock);
  }

  void Snapshot() {
    for (int row = 1; row <= 23; ++row) {
      localRows[static_cast<size_t>(row)] = ScreenRow(row);
      callerRows[static_cast<size_t>(row)] = caller.Row(row);
      for (int column = 1; column <= 80; ++column) {
        localColours[row][column] = AttrAt(column, row);
        callerColours[row][column] = caller.Foreground(column, row);
      }
    }
    localCursor = {WhereX(), WhereY()};
    callerCursor = {caller.CursorColumn(), caller.CursorRow()};
  }

  // The sysop's keys at atMs, in pieces that fit the keyboard's queue.
  void Type(const std::string& keys, uint64_t atMs = 0) {
    for (size_t i = 0; i < keys.size(); i += 16) terminal.TypeAt(atMs, keys.substr(i, 16));
  }

  // Runs the chat; the sysop's ESC comes at escAtMs. The exit code if the door ended, else -1.
  int Chat(uint64_t escAtMs = 2 * kSecond) {
    escAtMs_ = escAtMs;
    terminal.TypeAt(escAtMs, kEsc);
    int code = RunToEnd([] { ChatMode(); });
    caller.Take();
    return code;
  }

  // Expects rows first.. of both screens (as the chat showed them) to read rows, and their
  // characters in colour.
  void ExpectRows(int first, const std::vector<std::string>& rows, int colour) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const int row = first + static_cast<int>(i);
      SCOPED_TRACE(testing::Message() << "row " << row);
      EXPECT_EQ(Trimmed(localRows[static_cast<size_t>(row)]), rows[i]);
      EXPECT_EQ(Trimmed(callerRows[static_cast<size_t>(row)]), rows[i]);
      for (size_t c = 0; c < rows[i].size(); ++c) {
        if (rows[i][c] == ' ') continue;
        EXPECT_EQ(localColours[row][c + 1], colour) << "column " << c + 1;
        EXPECT_EQ(callerColours[row][c + 1], colour) << "column " << c + 1;
      }
    }
  }

  uint64_t escAtMs_ = UINT64_MAX;
  std::function<void()> watch;  // a test's own look at every wait
  LineClock lineClock{clock};
  CallerTerminal caller;
  std::vector<Arrival> arrivals;
  std::string localRows[24], callerRows[24];
  int localColours[24][81] = {}, callerColours[24][81] = {};
  struct Position {
    int column = 0, row = 0;
    bool operator==(const Position&) const = default;
  } localCursor, callerCursor;
};

// ---- Split chat ----

TEST_F(ChatTest, SplitChatLayoutOnBothScreensWithoutAskingAnAnsiCaller) {
  terminal.TypeAt(kSecond, "S");
  LineReceive("C");
  EXPECT_EQ(Chat(), -1);
  EXPECT_EQ(caller.wire.find("\x1b[6n"), std::string::npos);
  std::string separator = std::string(32, '\xCD') + "[ Chat Mode ]" + std::string(35, '\xCD');
  EXPECT_EQ(localRows[11], separator);
  EXPECT_EQ(callerRows[11], separator);
  struct Cell {
    int column, row, colour;
  } cells[] = {{1, 11, 14}, {33, 11, 14}, {34, 11, 10}, {44, 11, 10}, {45, 11, 14}, {80, 11, 14},
               {1, 1, 15},  {1, 12, 11}};
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << ", row " << c.row);
    EXPECT_EQ(localColours[c.row][c.column], c.colour);
    EXPECT_EQ(callerColours[c.row][c.column], c.colour);
  }
  ExpectRows(1, {"S"}, 15);
  ExpectRows(12, {"C"}, 11);
}

TEST_F(ChatTest, LocalCallGetsTheSplitChatAndSendsNothing) {
  CallerInfo.BaudRate = 0;
  CallerInfo.AnsiMode = false;
  terminal.Type("hi");
  EXPECT_EQ(Chat(), -1);
  EXPECT_EQ(localRows[1].substr(0, 2), "hi");
  EXPECT_EQ(localRows[11].substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(caller.Row(1), std::string(80, ' '));
  EXPECT_FALSE(CallerInfo.AnsiMode);
}

// What a side types and what its half then shows, from its first row, and where the typing
// goes on (column, and row counted from the half's first row).
struct TypingCase {
  const char* what;
  std::string typed;
  std::vector<std::string> rows;
  int column, rowOffset;
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.what; }

const TypingCase kTyping[] = {
    {"79 characters without a blank, then one more", std::string(79, 'x') + "y", {std::string(79, 'x'), "y"}, 2, 1},
    {"the word after the last blank is carried", std::string(60, 'a') + " " + std::string(18, 'b') + "c",
     {std::string(60, 'a'), std::string(18, 'b') + "c"}, 20, 1},
    {"a blank in column 1 carries all but it", std::string(" ") + std::string(78, 'b') + "c", {"", std::string(78, 'b') + "c"},
     80, 1},
    {"a blank in column 79 only moves on", std::string(78, 'a') + " z", {std::string(78, 'a'), "z"}, 2, 1},
    {"a blank in column 80 only moves on", std::string(79, 'a') + " z", {std::string(79, 'a'), "z"}, 2, 1},
    {"CR moves on; BS at column 1 never joins two rows", "ab\rc\b\b\bd", {"ab", "d"}, 2, 1},
    {"DEL rubs out like BS", "abc\x7f\x7f" "d", {"ad"}, 3, 0},
};

class ChatTypingTest : public ChatTest, public testing::WithParamInterface<TypingCase> {};

TEST_P(ChatTypingTest, SysopsHalf) {
  const TypingCase& c = GetParam();
  Type(c.typed);
  EXPECT_EQ(Chat(), -1);
  ExpectRows(1, c.rows, 15);
  EXPECT_EQ(localCursor, (Position{c.column, 1 + c.rowOffset}));
  EXPECT_EQ(callerCursor, localCursor);
}

TEST_P(ChatTypingTest, CallersHalf) {
  const TypingCase& c = GetParam();
  LineReceive(c.typed);
  EXPECT_EQ(Chat(), -1);
  ExpectRows(12, c.rows, 11);
  EXPECT_EQ(localCursor, (Position{c.column, 12 + c.rowOffset}));
  EXPECT_EQ(callerCursor, localCursor);
}

// The same bytes arriving one at a time, each in a wait of its own, give the same screens.
TEST_P(ChatTypingTest, CallersHalfOneByteAtATime) {
  const TypingCase& c = GetParam();
  for (size_t i = 0; i < c.typed.size(); ++i) arrivals.push_back({(i + 1) * 100, c.typed.substr(i, 1)});
  EXPECT_EQ(Chat(c.typed.size() * 100 + 2 * kSecond), -1);
  ExpectRows(12, c.rows, 11);
  EXPECT_EQ(localCursor, (Position{c.column, 12 + c.rowOffset}));
  EXPECT_EQ(callerCursor, localCursor);
}

INSTANTIATE_TEST_SUITE_P(Chat, ChatTypingTest, testing::ValuesIn(kTyping));

// A half that is full scrolls: its last four rows come back at its top, in its colour, and
// the typing goes on in its fifth row; the other half and the separator stay.
TEST_F(ChatTest, BothHalvesScrollAndRestartInTheirColours) {
  std::string lines;
  for (int i = 1; i <= 11; ++i) lines += "line " + std::to_string(i) + (i < 11 ? "\r" : "");
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> top;
  } cases[] = {
      {"CR on the last row", lines, {"line 7", "line 8", "line 9", "line 10", "line 11", "", "", "", "", ""}},
      {"a word carried from the last row", std::string(9, '\r') + std::string(70, 'w') + " " + std::string(8, 'v') + "u",
       {"", "", "", std::string(70, 'w'), std::string(8, 'v') + "u", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool sysop : {true, false}) {
      SCOPED_TRACE(sysop ? "sysop" : "caller");
      ResetConsole();
      Window(1, 1, 80, 23);
      caller.Reset();
      // The other side types first and keeps its row.
      if (sysop) {
        Type(c.typed, clock.MonotonicMs());
        LineReceive("o");
      } else {
        Type("o", clock.MonotonicMs());
        LineReceive(c.typed);
      }
      EXPECT_EQ(Chat(clock.MonotonicMs() + 2 * kSecond), -1);
      ExpectRows(sysop ? 1 : 12, c.top, sysop ? 15 : 11);
      EXPECT_EQ(localRows[11].substr(32, 13), "[ Chat Mode ]");
      ExpectRows(sysop ? 12 : 1, {"o"}, sysop ? 11 : 15);
    }
  }
}

// Only the sysop's ESC ends the chat; the caller's is written out like any other character.
TEST_F(ChatTest, CallersEscIsShown) {
  LineReceive("a\x1b" "b");
  EXPECT_EQ(Chat(), -1);
  EXPECT_EQ(localRows[12].substr(0, 3), "a\x1b" "b");
}

// F10 inside the chat starts nothing; F7 and Home work; ESC puts the door's screen, the
// cursor and the colour back on both screens.
TEST_F(ChatTest, SysopKeysInsideTheChatAndTheScreenBackAfterEsc) {
  CallerInfo.MinutesLeft = 60;
  DoorClearScreen();
  const DoorScreenBefore before(caller);

  terminal.Type("hi");
  terminal.TypeScanAt(0, Scan::F10);
  terminal.TypeScanAt(0, Scan::F7);
  terminal.TypeScanAt(0, Scan::Home);
  terminal.Type("x");
  EXPECT_EQ(Chat(), -1);
  EXPECT_EQ(Trimmed(localRows[1]), "hix");
  EXPECT_EQ(localRows[11].substr(32, 13), "[ Chat Mode ]");
  EXPECT_FALSE(ChatActive);
  EXPECT_EQ(CallerInfo.MinutesLeft, 65);
  EXPECT_TRUE(HelpShown);

  before.ExpectBack();
}

// Whatever either side sends (the caller's bytes may hold any escape sequence), the chat
// ends on the sysop's ESC and the door's screen comes back on the sysop's side.
TEST_F(ChatTest, AnyBytesFromEitherSide) {
  for (unsigned seed : {1u, 2u, 3u}) {
    for (bool ansi : {true, false}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (ansi ? ", split chat" : ", line chat"));
      ResetConsole();
      Window(1, 1, 80, 23);
      CallerInfo.AnsiMode = ansi;
      caller.answers = false;
      const VideoMemory before = Video;
      const uint64_t start = clock.MonotonicMs();
      std::string sysop, callerBytes;
      unsigned r = seed;
      auto next = [&r] { return (r = r * 1103515245u + 12345u) >> 16; };
      const char kSysopKeys[] = "abc xyz\r\b\x7f";
      for (int i = 0; i < 1500; ++i) sysop += kSysopKeys[next() % (sizeof kSysopKeys - 1)];
      for (int i = 0; i < 1500; ++i) callerBytes += static_cast<char>(next() % 256);
      Type(sysop, start + 4 * kSecond);
      arrivals = {{start + 5 * kSecond, callerBytes}};
      EXPECT_EQ(Chat(start + 30 * kSecond), -1);
      EXPECT_FALSE(ChatActive);
      for (int row = 1; row <= 22; ++row) {
        std::string was;
        for (int c = 0; c < 80; ++c) was += static_cast<char>(before[static_cast<size_t>((row - 1) * 160 + c * 2)]);
        EXPECT_EQ(ScreenRow(row), was) << "row " << row;
      }
      EXPECT_EQ(TextAttr, 0x07);
    }
  }
}

// Alt-D inside the chat drops to the shell and comes back into the chat, on its screen as it
// was, where the typing goes on.
TEST_F(ChatTest, ShellDuringTheChatReturnsToIt) {
  FakePrograms programs;
  SetProgramHost(&programs);
  LineReceive("caller");
  Type("ab", kSecond);
  terminal.TypeScanAt(kSecond, Scan::AltD);
  Type("c", kSecond);
  EXPECT_EQ(Chat(3 * kSecond), -1);
  SetProgramHost(nullptr);
  EXPECT_EQ(programs.runs.size(), 1u);
  ExpectRows(1, {"abc"}, 15);
  ExpectRows(12, {"caller"}, 11);
  EXPECT_EQ(localRows[11].substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(callerRows[11].substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(localCursor, (Position{4, 1}));
  EXPECT_EQ(callerCursor, localCursor);
}

// ---- The terminal test ----

struct DetectCase {
  const char* what;
  int32_t baud;
  bool answers;           // the caller's terminal answers the request
  std::string before;     // bytes waiting before the request (dropped)
  std::vector<Arrival> arrivals;
  int result;             // 1 true, 0 false, -2 the door ended
  uint64_t minMs, maxMs;  // how long it took
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.what; }

const DetectCase kDetect[] = {
    {"a terminal that answers", 2400, true, "", {}, 1, 990, 1300},
    {"an old byte is not taken for the answer", 2400, true, "\x1b[1;1R", {}, 1, 990, 1400},
    {"silent at 2400 bps: 3 seconds", 2400, false, "junk", {}, 0, 2880, 3050},
    {"silent below 2400 bps: 6 seconds", 1200, false, "", {}, 0, 5850, 6050},
    {"an answer that is no ESC", 9600, false, "", {{500, "x"}}, 0, 500, 650},
    {"hangs up while asked", 2400, false, "", {{1500, "", true}}, -2, 1500, 1650},
    {"hangs up while answering", 2400, false, "", {{200, "\x1b[2"}, {700, "", true}}, -2, 700, 850},
};

class DetectAnsiTest : public ChatTest, public testing::WithParamInterface<DetectCase> {};

TEST_P(DetectAnsiTest, AsksTheCallersTerminal) {
  const DetectCase& c = GetParam();
  CallerInfo.BaudRate = c.baud;
  CallerInfo.AnsiMode = false;
  caller.answers = c.answers;
  LineReceive(c.before);
  // The old bytes reach the receive ring.
  for (int i = 0; i < 100 && (TestLine().Unread() > 0 || TheMachine().uarts[0].Waiting() > 0); ++i) {
    PumpEvents();
    clock.Advance(50);
    PumpEvents();
  }
  const uint64_t start = clock.MonotonicMs();
  arrivals = c.arrivals;
  for (Arrival& a : arrivals) a.atMs += start;
  bool answered = false;
  int code = RunToEnd([&] { answered = DetectAnsi(); });
  caller.Take();
  if (c.result < 0) {
    EXPECT_EQ(code, 0);
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(Trimmed(ScreenRow(row)), "") << "no message";
  } else {
    EXPECT_EQ(code, -1);
    EXPECT_EQ(answered, c.result == 1);
    EXPECT_FALSE(ComCharReady()) << "the answer is taken whole";
  }
  EXPECT_GE(clock.MonotonicMs() - start, c.minMs);
  EXPECT_LE(clock.MonotonicMs() - start, c.maxMs);
  EXPECT_FALSE(CallerInfo.AnsiMode);
}

INSTANTIATE_TEST_SUITE_P(Chat, DetectAnsiTest, testing::ValuesIn(kDetect));

TEST_F(DetectAnsiTest, SendsTheRequestAndItsRubOutOnlyToRemoteCallers) {
  caller.answers = false;
  CallerInfo.AnsiMode = false;
  EXPECT_FALSE(DetectAnsi());
  caller.Take();
  EXPECT_EQ(caller.wire, kRequest);
  EXPECT_EQ(caller.Row(1), std::string(80, ' ')) << "rubbed out";
  CallerInfo.BaudRate = 0;
  ClearSentToLine();
  EXPECT_TRUE(DetectAnsi());
  EXPECT_EQ(SentToLine(), "");
}

// A caller found by the terminal test gets the split chat with its cursor moves and colours
// on both screens, and is a caller without ANSI again afterwards.
TEST_F(ChatTest, CallerFoundByAskingCountsAsAnsiForTheChat) {
  CallerInfo.AnsiMode = false;
  terminal.TypeAt(kSecond, "hi");
  LineReceive("");
  EXPECT_EQ(Chat(3 * kSecond), -1);
  EXPECT_EQ(localRows[11].substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(callerRows[11].substr(32, 13), "[ Chat Mode ]");
  ExpectRows(1, {"hi"}, 15);
  EXPECT_FALSE(CallerInfo.AnsiMode);
  EXPECT_EQ(TextAttr, 0x07);
}

// ---- Line chat ----

class LineChatTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    CallerInfo.AnsiMode = false;
    caller.answers = false;  // the terminal test takes 3 seconds
  }
};

TEST_F(LineChatTest, BothSidesWriteInTheFlowOfTheScreen) {
  terminal.TypeAt(4 * kSecond, "hello\r");
  arrivals = {{5 * kSecond, "there you\x7f"}};
  EXPECT_EQ(Chat(6 * kSecond), -1);
  ExpectRows(1, {"", "Chat mode entered..........", "", "hello", ""}, 7);
  // BS moves back on the caller's screen; the local screen rubs the character out.
  EXPECT_EQ(Trimmed(callerRows[6]), "there you");
  EXPECT_EQ(Trimmed(localRows[6]), "there yo");
  EXPECT_EQ(localCursor, (Position{9, 6}));
  EXPECT_EQ(callerCursor, localCursor);
  // The closing lines stay a second before the door's screen is sent again.
  EXPECT_NE(caller.wire.find("\r\nChat mode ended..........\r\n"), std::string::npos);
  EXPECT_GE(clock.MonotonicMs(), 7 * kSecond);
  EXPECT_FALSE(ChatActive);
}

// A caller without ANSI takes no colour, but what they type reaches the local screen as
// typed: colour sequences there must not outlast the chat on the sysop's screen.
TEST_F(LineChatTest, CallersColourSequencesDoNotOutlastTheChatLocally) {
  Video[0] = 'W';
  Video[1] = 0x07;
  arrivals = {{4 * kSecond, "\x1B[0;5;1;31mred"}};
  EXPECT_EQ(Chat(6 * kSecond), -1);
  EXPECT_EQ(TextAttr, 0x07);
  EXPECT_EQ(Video[0], 'W');
  EXPECT_EQ(Video[1], 0x07);  // repainted in the door's colours
  EXPECT_EQ(Video[2 * 40 + 1], 0x07);  // a blank of the cleared screen
}

TEST_F(LineChatTest, WordCarriedAtColumn80) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> rows;  // from the row where the typing began
  } cases[] = {
      {"the word after the last blank", std::string(70, 'a') + " " + std::string(8, 'b') + "cd",
       {std::string(70, 'a'), std::string(8, 'b') + "cd"}},
      {"no blank: the character goes on", std::string(79, 'a') + "cd", {std::string(79, 'a') + "c", "d"}},
      {"a blank in column 1 does not count", std::string(" ") + std::string(78, 'a') + "cd",
       {std::string(" ") + std::string(78, 'a') + "c", "d"}},
  };
  for (const Case& c : cases) {
    for (bool sysop : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (sysop ? ", sysop" : ", caller"));
      ResetConsole();
      Window(1, 1, 80, 23);
      caller.Reset();
      const uint64_t start = clock.MonotonicMs();
      if (sysop)
        Type(c.typed, start + 4 * kSecond);
      else
        arrivals = {{start + 4 * kSecond, c.typed}};
      EXPECT_EQ(Chat(start + 6 * kSecond), -1);
      ExpectRows(4, c.rows, 7);
    }
  }
}

// The status area is brought up to date after each 60 seconds of the chat, across midnight,
// and not in between (the minutes on change at 30 seconds already).
TEST_F(LineChatTest, StatusAreaRepaintedEvery60Seconds) {
  clock.Set(2026, 12, 22, 23, 59, 30);
  StartTime = {23, 59, 0};
  StatusLine(true);
  std::vector<std::pair<uint64_t, std::string>> shown;
  watch = [&] {
    std::string row = ScreenRow(24);
    if (shown.empty() || shown.back().second != row) shown.emplace_back(clock.MonotonicMs(), row);
  };
  EXPECT_EQ(Chat(130 * kSecond), -1);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_NE(shown[0].second.find("Time On  :   0"), std::string::npos) << shown[0].second;
  EXPECT_NEAR(static_cast<double>(shown[1].first), 61000, 100);
  EXPECT_NE(shown[1].second.find("Time On  :   1"), std::string::npos) << shown[1].second;
  EXPECT_NEAR(static_cast<double>(shown[2].first), 122000, 100);
  EXPECT_NE(shown[2].second.find("Time On  :   2"), std::string::npos) << shown[2].second;
}

// F9 ends the door from inside either chat, at once and silently.
class ChatF9Test : public ChatTest, public testing::WithParamInterface<bool> {};

TEST_P(ChatF9Test, SysopsF9EndsTheDoor) {
  CallerInfo.AnsiMode = GetParam();
  caller.answers = false;
  terminal.TypeScanAt(4 * kSecond, Scan::F9);
  EXPECT_EQ(Chat(60 * kSecond), 0);
  EXPECT_EQ(clock.MonotonicMs() / kSecond, 4u);
}

INSTANTIATE_TEST_SUITE_P(Chat, ChatF9Test, testing::Bool());

// A hang-up ends the door with exit code 0: at once and silently in the line chat, with the
// input's message in the split chat.
TEST_F(ChatTest, HangUpDuringTheChat) {
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "split chat" : "line chat");
    ResetConsole();
    Window(1, 1, 80, 23);
    SetLineCarrier(true);
    CallerInfo.AnsiMode = ansi;
    caller.answers = false;
    const uint64_t start = clock.MonotonicMs();
    arrivals = {{start + 5 * kSecond, "", true}};
    EXPECT_EQ(Chat(start + 60 * kSecond), 0);
    EXPECT_LT(clock.MonotonicMs(), start + 7 * kSecond);
    bool message = false;
    for (int row = 1; row <= 23; ++row)
      message = message || ScreenRow(row).find("Loss of Carrier Detected!  Returning to BBS!") != std::string::npos;
    EXPECT_EQ(message, ansi);
    LocalKeys.Clear();
  }
}

}  // namespace
