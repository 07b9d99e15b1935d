// Key and line input: the wait's ends and limits, the sysop's keys, and the caller's line.
#include <string>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "runtime/caller.h"
#include "runtime/chat.h"
#include "runtime/input.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"

namespace {

constexpr uint64_t kSecond = 1000;

class InputTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Window(1, 1, 80, 23);
    StartTime = {14, 30, 0};
  }

  // True when any row of the door's window shows text.
  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 23; ++row)
      if (ScreenRow(row).find(text) != std::string::npos) return true;
    return false;
  }

  // Row (1-23) that shows text, or 0.
  int RowShowing(const std::string& text) const {
    for (int row = 1; row <= 23; ++row)
      if (ScreenRow(row).find(text) != std::string::npos) return row;
    return 0;
  }

  // Reads one key, or the exit code if the door ended instead (-1 when a key came).
  int ReadOneKey(uint8_t& key) {
    return RunToEnd([&] { key = DoorReadKey(); });
  }
};

constexpr const char* kInactive = "Keyboard input time has expired!";
constexpr const char* kTimeUp = "Sorry, your time has expired!";
constexpr const char* kCarrier = "Loss of Carrier Detected!  Returning to BBS!";

TEST_F(InputTest, WaitingKeyIsReturnedAtOnce) {
  terminal.Type("q");
  CallerInfo.MinutesLeft = 42;
  uint8_t key = 0;
  EXPECT_EQ(ReadOneKey(key), -1);
  EXPECT_EQ(key, 'q');
  EXPECT_EQ(clock.MonotonicMs(), 0u);
  // The status area is brought up to date even when no wait was needed.
  EXPECT_NE(ScreenRow(25).find("Time Left : 42"), std::string::npos) << ScreenRow(25);
}

// Three whole minutes of 61 seconds without a key end the door; a key just before is taken.
struct InactivityCase {
  uint16_t hour, minute, second;
  uint64_t keyAtMs;
  bool ends;
};

void PrintTo(const InactivityCase& c, std::ostream* os) { *os << c.hour << ":" << c.minute << ":" << c.second << ", key at " << c.keyAtMs << " ms"; }


class InactivityTest : public InputTest, public testing::WithParamInterface<InactivityCase> {};

TEST_P(InactivityTest, EndsTheDoorAfterThreeCountedMinutes) {
  const InactivityCase& c = GetParam();
  clock.Set(2026, 12, 22, c.hour, c.minute, c.second);
  StartTime = {c.hour, c.minute, c.second};
  terminal.TypeAt(c.keyAtMs, "k");
  uint8_t key = 0;
  int code = ReadOneKey(key);
  if (c.ends) {
    EXPECT_EQ(code, 0);
    int row = RowShowing(kInactive);
    ASSERT_NE(row, 0);
    EXPECT_EQ(AttrAt(1, row), 0x0E) << "yellow on black";
    // 183 seconds of waiting, then the message stays one second.
    EXPECT_GE(clock.MonotonicMs(), 184 * kSecond);
    EXPECT_LT(clock.MonotonicMs(), 186 * kSecond);
  } else {
    EXPECT_EQ(code, -1);
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(ScreenShows(kInactive));
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, InactivityTest,
                         testing::Values(InactivityCase{14, 30, 0, 182 * kSecond, false},
                                         InactivityCase{14, 30, 0, 400 * kSecond, true},
                                         // the wait spans midnight
                                         InactivityCase{23, 59, 30, 182 * kSecond, false},
                                         InactivityCase{23, 59, 30, 400 * kSecond, true}));

// While nobody types, the status area is brought up to date once a counted minute.
TEST_F(InputTest, StatusAreaIsRepaintedEachCountedMinute) {
  struct Case {
    uint64_t keyAtMs;
    const char* timeOn;
  } cases[] = {
      {60500, "Time On  :   0"},  // 60 seconds are not yet a counted minute
      {65 * kSecond, "Time On  :   1"},
      {125 * kSecond, "Time On  :   2"},
  };
  for (const Case& c : cases) {
    clock.Set(2026, 12, 22, 14, 30, 0);
    terminal.TypeAt(c.keyAtMs, "k");
    EXPECT_EQ(DoorReadKey(), 'k');
    EXPECT_NE(ScreenRow(24).find(c.timeOn), std::string::npos) << ScreenRow(24);
  }
}

TEST_F(InputTest, SysopKeyF7GivesFiveMinutesAndRestartsTheInactivityCount) {
  CallerInfo.MinutesLeft = 30;
  terminal.TypeScanAt(100 * kSecond, Scan::F7);
  terminal.TypeAt(282 * kSecond, "k");  // past 183 s from the start, within 183 s of the F7
  uint8_t key = 0;
  EXPECT_EQ(ReadOneKey(key), -1);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(CallerInfo.MinutesLeft, 35);
}

// Giving time never takes it away: the minutes stop at the ends of their 16-bit range
// instead of wrapping round to the other end.
TEST_F(InputTest, SysopTimeKeysStopAtTheEndsOfTheRange) {
  struct Case {
    int16_t before;
    uint8_t scan;
    int16_t after;
  } cases[] = {
      {30, Scan::F7, 35},
      {30, Scan::F6, 25},
      {32765, Scan::F7, 32767},
      {32767, Scan::F7, 32767},
      {-32766, Scan::F6, -32768},
      {-32768, Scan::F6, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << (c.scan == Scan::F7 ? " F7" : " F6"));
    CallerInfo.MinutesLeft = c.before;
    terminal.TypeScanAt(0, c.scan);
    terminal.Type("k");  // already waiting after the function key: returned before any limit
    uint8_t key = 0;
    EXPECT_EQ(ReadOneKey(key), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(CallerInfo.MinutesLeft, c.after);
  }
}

TEST_F(InputTest, SysopKeyF6UntilNoTimeIsLeftEndsTheDoor) {
  CallerInfo.MinutesLeft = 10;
  terminal.TypeScanAt(5 * kSecond, Scan::F6);
  terminal.TypeScanAt(6 * kSecond, Scan::F6);
  terminal.TypeAt(100 * kSecond, "k");
  uint8_t key = 0;
  EXPECT_EQ(ReadOneKey(key), 0);
  EXPECT_EQ(CallerInfo.MinutesLeft, 0);
  EXPECT_TRUE(ScreenShows(kTimeUp));
  EXPECT_LT(clock.MonotonicMs(), 10 * kSecond);
}

// The allowance counts from the door's start, not from the call of DoorReadKey; the
// message then stays one second.
TEST_F(InputTest, TimeUsedUpEndsTheDoorWhileWaiting) {
  struct Case {
    uint16_t startMinute, startSecond;  // the door started at 14:mm:ss, the wait at 14:30:00
    int16_t minutesLeft;
    uint64_t endsAtMs;
  } cases[] = {
      {30, 0, 1, 61 * kSecond},
      {30, 0, 2, 121 * kSecond},
      {29, 30, 1, 31 * kSecond},
      {28, 0, 3, 61 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start 14:" << c.startMinute << ":" << c.startSecond << ", " << c.minutesLeft
                                    << " minutes");
    ResetConsole();
    Window(1, 1, 80, 23);
    clock.Set(2026, 12, 22, 14, 30, 0);
    StartTime = {14, c.startMinute, c.startSecond};
    StartMark = MonotonicSeconds() - ((30 - c.startMinute) * 60 - c.startSecond);
    CallerInfo.MinutesLeft = c.minutesLeft;
    uint8_t key = 0;
    EXPECT_EQ(ReadOneKey(key), 0);
    EXPECT_TRUE(ScreenShows(kTimeUp));
    EXPECT_EQ(clock.MonotonicMs(), c.endsAtMs);
  }
}

// Summer time or a clock set back ten minutes into a 60-minute call: the wait goes on, and
// the status area shows the minutes that have really passed.
TEST_F(InputTest, AClockStepDoesNotEndTheCall) {
  for (int64_t step : {-3600, -10, 3600}) {
    SCOPED_TRACE(step);
    ResetConsole();
    Window(1, 1, 80, 23);
    clock.Set(2026, 12, 22, 14, 30, 0);
    StartMark = MonotonicSeconds();
    CallerInfo.MinutesLeft = 60;
    clock.Advance(600 * kSecond);
    clock.StepWallClock(step);
    terminal.TypeAt(clock.MonotonicMs() + 62 * kSecond, "k");  // one counted minute of waiting
    uint8_t key = 0;
    EXPECT_EQ(ReadOneKey(key), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(ScreenShows(kTimeUp));
    EXPECT_NE(ScreenRow(24).find("Time On  :  11"), std::string::npos) << ScreenRow(24);
    EXPECT_NE(ScreenRow(25).find("Time Left : 49"), std::string::npos) << ScreenRow(25);
  }
}

TEST_F(InputTest, SysopKeyF9EndsTheDoorSilently) {
  terminal.TypeScanAt(3 * kSecond, Scan::F9);
  terminal.TypeAt(10 * kSecond, "k");
  uint8_t key = 0;
  EXPECT_EQ(ReadOneKey(key), 0);
  EXPECT_EQ(clock.MonotonicMs(), 3 * kSecond);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(ScreenRow(row), std::string(80, ' '));
}

TEST_F(InputTest, HomeFlipsTheHelpFormAndOtherScanCodesAreIgnored) {
  ChatActive = true;  // F10 during a chat does nothing
  terminal.TypeScanAt(0, Scan::Home);
  terminal.TypeScanAt(0, Scan::F1);
  terminal.TypeScanAt(0, Scan::F10);
  terminal.Type("k");
  uint8_t key = 0;
  EXPECT_EQ(ReadOneKey(key), -1);
  EXPECT_EQ(key, 'k');
  EXPECT_TRUE(HelpShown);
  EXPECT_NE(ScreenRow(24).find("[F6] Take 5 Minutes"), std::string::npos) << ScreenRow(24);

  // Home again brings the usual form back.
  terminal.TypeScanAt(0, Scan::Home);
  terminal.Type("j");
  EXPECT_EQ(ReadOneKey(key), -1);
  EXPECT_EQ(key, 'j');
  EXPECT_FALSE(HelpShown);
  EXPECT_NE(ScreenRow(24).find("Time On"), std::string::npos) << ScreenRow(24);
}

TEST_F(InputTest, RemoteCall) {
  CallerInfo.BaudRate = 2400;

  // A local key wins over a byte from the line; the byte waits for the next call.
  LineReceive("r");
  terminal.Type("l");
  EXPECT_EQ(DoorReadKey(), 'l');
  EXPECT_EQ(DoorReadKey(), 'r');

  // A byte that arrives while waiting is returned.
  LineReceive("z");
  EXPECT_EQ(DoorReadKey(), 'z');

  // No carrier on entry: the message at once, with no pause.
  SetLineCarrier(false);
  LineReceive("x");
  uint8_t key = 0;
  uint64_t before = clock.MonotonicMs();
  EXPECT_EQ(ReadOneKey(key), 0);
  EXPECT_TRUE(ScreenShows(kCarrier));
  EXPECT_NE(SentToLine().find(kCarrier), std::string_view::npos);
  EXPECT_EQ(clock.MonotonicMs(), before);
}

// The fake clock, with the caller's line changing at given moments of the wait.
class LineEventClock final : public ClockHost {
 public:
  explicit LineEventClock(FakeClock& inner) : inner_(inner) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    inner_.Sleep(deadlineMs, fds, count);
    if (carrierDropMs != 0 && inner_.MonotonicMs() >= carrierDropMs) {
      SetLineCarrier(false);
      carrierDropMs = 0;
    }
    if (byteMs != 0 && inner_.MonotonicMs() >= byteMs) {
      LineReceive("b");
      byteMs = 0;
    }
  }
  uint64_t carrierDropMs = 0, byteMs = 0;  // 0: never

 private:
  FakeClock& inner_;
};

// The carrier is looked at on every pass of the wait: a caller who hangs up while the door
// waits ends the door at once, not after the inactivity limit. A byte that came before the
// drop is still returned first.
TEST_F(InputTest, CarrierLostDuringTheWaitEndsTheDoorAtOnce) {
  struct Case {
    const char* name;
    uint64_t byteMs;  // 0: none
    int exitCode;     // -1: the byte came back
    uint64_t endsAtMs;
  } cases[] = {
      {"the drop ends the wait when it happens", 0, 0, 5 * kSecond},
      // One byte below the FIFO's trigger level: the line has handed it over whole, so the
      // UART's character time-out hands it on at once, whatever the speed (here 2400 bps).
      {"a byte before the drop is returned", 3 * kSecond, -1, 3 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.Set(2026, 12, 22, 14, 30, 0);
    SetLineCarrier(true);
    ClearSentToLine();
    CallerInfo.BaudRate = 2400;
    LineEventClock events(clock);
    events.carrierDropMs = 5 * kSecond;
    events.byteMs = c.byteMs;
    SetClockHost(&events);
    uint8_t key = 0;
    EXPECT_EQ(ReadOneKey(key), c.exitCode);
    SetClockHost(&clock);
    EXPECT_EQ(clock.MonotonicMs(), c.endsAtMs);
    if (c.exitCode == -1) {
      EXPECT_EQ(key, 'b');
    } else {
      EXPECT_NE(SentToLine().find(kCarrier), std::string_view::npos);
      EXPECT_EQ(SentToLine().find("Keyboard input time has expired!"), std::string_view::npos);
    }
  }
}

TEST_F(InputTest, LocalCallNeverTouchesTheLine) {
  SetLineCarrier(false);
  LineReceive("r");
  terminal.TypeAt(5 * kSecond, "l");
  EXPECT_EQ(DoorReadKey(), 'l');
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 'r');
}

struct LineCase {
  std::string typed;
  std::string line;
  std::string echoed;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << testing::PrintToString(c.typed); }


class ReadLineTest : public InputTest, public testing::WithParamInterface<LineCase> {};

// The caller types on a plain terminal, so the wire shows exactly the echo.
TEST_P(ReadLineTest, EditsEchoesAndDropsControlCharacters) {
  const LineCase& c = GetParam();
  CallerInfo.BaudRate = 2400;
  CallerInfo.AnsiMode = false;
  LineReceive(c.typed);
  ShortString line("old");
  DoorReadLine(line);
  EXPECT_EQ(line.View(), c.line);
  EXPECT_EQ(SentToLine(), c.echoed);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineTest,
    testing::Values(LineCase{"ab\bc\r", "ac", "ab\bc\r\n"},
                    LineCase{"\bx\r", "x", "x\r\n"},                       // BS on an empty line sends nothing
                    LineCase{"ab\x7f\x7f\x7f" "c\r", "c", "ab\b\bc\r\n"},  // DEL rubs out like BS
                    LineCase{"\r", "", "\r\n"},
                    LineCase{std::string("\x1b[2Jhi\x1a\0\t!\x07\x7f?\r", 14), "hi?", "hi!\b?\r\n"},
                    LineCase{"caf\x82 \xFE\r", "caf\x82 \xFE", "caf\x82 \xFE\r\n"}));  // code page 437 stays

TEST_F(InputTest, ReadLineKeepsAtMost255CharactersButEchoesEveryOne) {
  CallerInfo.BaudRate = 2400;
  CallerInfo.AnsiMode = false;
  LineReceive(std::string(300, 'x') + "\b\r");
  ShortString line;
  DoorReadLine(line);
  EXPECT_EQ(line.View(), std::string(254, 'x'));
  EXPECT_EQ(SentToLine(), std::string(300, 'x') + "\b\r\n");
}

}  // namespace
