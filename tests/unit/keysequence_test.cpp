// A caller's keys as real terminals send them: each key sequence of xterm, a VT100, PuTTY and
// the Linux console is one key, also when the line splits it at any byte; every form of Enter
// ends the line once.
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "runtime/caller.h"
#include "runtime/input.h"
#include "runtime/keysequence.h"
#include "runtime/serial.h"
#include "tests/fakes/fakes.h"

namespace {

// The fake clock, with the caller's bytes arriving at given moments; a wait wakes when they
// arrive, as poll() does.
class ArrivalClock final : public ClockHost {
 public:
  explicit ArrivalClock(FakeClock& inner) : inner_(inner) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    if (next_ < arrivals_.size() && arrivals_[next_].atMs <= deadlineMs) {
      const Arrival& a = arrivals_[next_++];
      if (a.atMs > inner_.MonotonicMs()) inner_.Advance(a.atMs - inner_.MonotonicMs());
      LineReceive(a.bytes);
      return;
    }
    inner_.Sleep(deadlineMs, fds, count);
  }
  void At(uint64_t atMs, std::string bytes) { arrivals_.push_back({atMs, std::move(bytes)}); }

 private:
  struct Arrival {
    uint64_t atMs;
    std::string bytes;
  };
  FakeClock& inner_;
  std::vector<Arrival> arrivals_;
  size_t next_ = 0;
};

class CallerKeysTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    CallerInfo.BaudRate = 38400;
    CallerInfo.AnsiMode = false;
    ComConfigure(38400, 8, 0, 1);
    SetClockHost(&arrivals_);
  }
  void TearDown() override {
    SetClockHost(&clock);
    PlatformTest::TearDown();
  }

  // The caller's bytes, in pieces that arrive 20 ms apart from now on.
  void Arrive(const std::vector<std::string>& pieces) {
    uint64_t at = clock.MonotonicMs();
    for (const std::string& p : pieces) {
      arrivals_.At(at, p);
      at += 20;
    }
  }
  void ArriveAt(uint64_t atMs, const std::string& bytes) { arrivals_.At(atMs, bytes); }

  std::string ReadLine() {
    ShortString line;
    DoorReadLine(line);
    return std::string(line.View());
  }

  ArrivalClock arrivals_{clock};
};

std::string Esc(const std::string& rest) { return "\x1b" + rest; }

struct ClientKey {
  const char* name;
  std::string bytes;
};

// What the four kinds of terminal send for their keys, in their usual modes and the
// application cursor and keypad modes.
const std::vector<ClientKey>& ClientKeys() {
  static const std::vector<ClientKey> keys = {
      // xterm
      {"xterm Up", Esc("[A")}, {"xterm Down", Esc("[B")}, {"xterm Right", Esc("[C")}, {"xterm Left", Esc("[D")},
      {"xterm Home", Esc("[H")}, {"xterm End", Esc("[F")}, {"xterm Insert", Esc("[2~")},
      {"xterm Page Up", Esc("[5~")}, {"xterm Page Down", Esc("[6~")}, {"xterm F1", Esc("OP")},
      {"xterm F4", Esc("OS")}, {"xterm F5", Esc("[15~")}, {"xterm F9", Esc("[20~")}, {"xterm F12", Esc("[24~")},
      {"xterm application Up", Esc("OA")}, {"xterm application Home", Esc("OH")},
      {"xterm Ctrl-Up", Esc("[1;5A")}, {"xterm Shift-F5", Esc("[15;2~")}, {"xterm Ctrl-Enter", Esc("[27;5;13~")},
      {"xterm Alt-a", Esc("a")}, {"xterm Alt-Backspace", Esc("\x7f")},
      {"old xterm Shift-F1", Esc("O2P")},
      // VT100
      {"VT100 Up", Esc("[A")}, {"VT100 application Left", Esc("OD")}, {"VT100 PF1", Esc("OP")},
      {"VT100 keypad 0", Esc("Op")}, {"VT100 keypad comma", Esc("Ol")}, {"VT52 Up", Esc("A")},
      // PuTTY
      {"PuTTY Home", Esc("[1~")}, {"PuTTY End", Esc("[4~")}, {"PuTTY F1", Esc("[11~")},
      {"PuTTY F10", Esc("[21~")}, {"PuTTY Ctrl-Left", Esc("OD")}, {"PuTTY SCO F1", Esc("[M")},
      {"PuTTY Alt-X", Esc("X")},
      // Linux console
      {"Linux F1", Esc("[[A")}, {"Linux F5", Esc("[[E")}, {"Linux F6", Esc("[17~")}, {"Linux Home", Esc("[1~")},
      {"Linux Shift-F1", Esc("[25~")},
  };
  return keys;
}

const std::vector<ClientKey>& DeleteKeys() {
  static const std::vector<ClientKey> keys = {
      {"Delete", Esc("[3~")}, {"Shift-Delete", Esc("[3;2~")}, {"Ctrl-Delete", Esc("[3;5~")}};
  return keys;
}

// The sequence whole, split at each byte boundary, and one byte at a time.
std::vector<std::vector<std::string>> Splits(const std::string& s) {
  std::vector<std::vector<std::string>> all = {{s}};
  for (size_t at = 1; at < s.size(); ++at) all.push_back({s.substr(0, at), s.substr(at)});
  std::vector<std::string> bytes;
  for (char c : s) bytes.emplace_back(1, c);
  all.push_back(bytes);
  return all;
}

std::string Shown(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& p : pieces) s += (s.empty() ? "" : " | ") + testing::PrintToString(p);
  return s;
}

// Between a and b, the key leaves no trace on the wall's line, the wire or the local
// screen; Delete rubs the a out.
TEST_F(CallerKeysTest, AKeySequenceIsOneKeyInTheLine) {
  std::vector<ClientKey> keys = ClientKeys();
  for (const ClientKey& k : DeleteKeys()) keys.push_back(k);
  for (const ClientKey& k : keys) {
    const bool rubsOut = std::string(k.name).find("Delete") != std::string::npos;
    for (const auto& pieces : Splits(k.bytes)) {
      SCOPED_TRACE(testing::Message() << k.name << ": " << Shown(pieces));
      std::vector<std::string> typed = pieces;
      typed.front() = "a" + typed.front();
      typed.back() += "b\r";
      ClearSentToLine();
      Arrive(typed);
      EXPECT_EQ(ReadLine(), rubsOut ? "b" : "ab");
      EXPECT_EQ(SentToLine(), rubsOut ? "a\bb\r\n" : "ab\r\n");
      EXPECT_FALSE(ComCharReady());
    }
  }
  // The local screen shows the echo alone.
  EXPECT_EQ(ScreenRow(1).substr(0, 3), "ab ");
}

// "Press a key": the whole sequence is one key press, and the key after it is the next.
TEST_F(CallerKeysTest, AKeySequenceIsOneKeyPress) {
  for (const ClientKey& k : ClientKeys()) {
    for (const auto& pieces : Splits(k.bytes)) {
      SCOPED_TRACE(testing::Message() << k.name << ": " << Shown(pieces));
      std::vector<std::string> typed = pieces;
      typed.back() += "x";
      Arrive(typed);
      EXPECT_EQ(DoorReadKey(), 0x1B);
      EXPECT_EQ(DoorReadKey(), 'x');
    }
  }
}

// A lone ESC is dropped from the line; an ESC before a control byte stands alone, so Enter
// and Backspace right after it keep their meaning; a sequence that stops half-way or runs
// on is cut and dropped.
TEST_F(CallerKeysTest, EscapesThatAreNoWholeKey) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // 1 second apart
    std::string line, echoed;
  } cases[] = {
      {"lone ESC", {"a\x1b", "b\r"}, "ab", "ab\r\n"},
      {"lone ESC at the end", {"a\x1b\r"}, "a", "a\r\n"},
      {"ESC ESC", {"a\x1b\x1b", "b\r"}, "ab", "ab\r\n"},
      {"ESC then Backspace", {"ab\x1b\b\r"}, "a", "ab\b\r\n"},
      {"a CSI that stops", {"a\x1b[1;", "b\r"}, "ab", "ab\r\n"},
      {"a CSI broken by Enter", {"a\x1b[3\r"}, "a", "a\r\n"},
      {"SS3 that stops", {"a\x1bO", "b\r"}, "ab", "ab\r\n"},
      {"Linux F-key that stops", {"a\x1b[[", "b\r"}, "ab", "ab\r\n"},
      // cut at the bound: what follows is read afresh
      {"a CSI without end", {"a\x1b[" + std::string(kMaxKeySequence - 2, '1') + "2\r"}, "a2", "a2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSentToLine();
    uint64_t at = clock.MonotonicMs();
    for (const std::string& p : c.pieces) {
      ArriveAt(at, p);
      at += 1000;
    }
    EXPECT_EQ(ReadLine(), c.line);
    EXPECT_EQ(SentToLine(), c.echoed);
    EXPECT_FALSE(ComCharReady());
  }
}

// A slow line: at 300 bps the UART holds a lone byte four character times (133 ms) before
// the driver sees it, so the bytes of one key come that far apart and still make one key.
TEST_F(CallerKeysTest, ASlowLineKeepsAKeyWhole) {
  CallerInfo.BaudRate = 300;
  ComConfigure(300, 8, 0, 1);
  Arrive({"a\x1b", "[", "A", "b\r"});
  EXPECT_EQ(ReadLine(), "ab");
}

// While the split chat shows the caller's bytes, each comes as it was typed.
TEST_F(CallerKeysTest, AsTypedEveryByteComesAlone) {
  SetCallerInput(CallerInput::kAsTyped);
  Arrive({Esc("[A") + "\r\n"});
  for (char c : std::string("\x1b[A\r\n")) EXPECT_EQ(DoorReadKey(), static_cast<uint8_t>(c));
  SetCallerInput(CallerInput::kKeys);
}

// The matcher alone: where a sequence ends, and what an expired wait makes of it.
TEST(KeySequenceMatcher, WholePartialOrNone) {
  struct Case {
    std::string bytes;
    bool expired;
    KeyMatch match;
    SequenceKey key;
  } cases[] = {
      {"\x1b", false, KeyMatch::kPartial, SequenceKey::kOther},
      {"\x1b", true, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1b[", false, KeyMatch::kPartial, SequenceKey::kOther},
      {"\x1b[", true, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1b[3~", false, KeyMatch::kComplete, SequenceKey::kDelete},
      {"\x1b[3;5~", false, KeyMatch::kComplete, SequenceKey::kDelete},
      {"\x1b[33~", false, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1b[13~", false, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1b[3A", false, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1b[1;5", false, KeyMatch::kPartial, SequenceKey::kOther},
      {"\x1b[ q", false, KeyMatch::kComplete, SequenceKey::kOther},  // an intermediate
      {"\x1b[ 1", false, KeyMatch::kNone, SequenceKey::kOther},      // no parameter after one
      {"\x1b[3\r", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1bOP", false, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1bO ", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1b[[A", false, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1b[[1", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1bx", false, KeyMatch::kComplete, SequenceKey::kOther},
      {"\x1bxy", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1b\x1b", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1b\r", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1b\x82", false, KeyMatch::kComplete, SequenceKey::kOther},  // Alt and a code-page-437 letter
      {"x", false, KeyMatch::kNone, SequenceKey::kOther},
      {"\x1b[" + std::string(kMaxKeySequence - 3, '1'), false, KeyMatch::kPartial, SequenceKey::kOther},
      {"\x1b[" + std::string(kMaxKeySequence - 2, '1'), false, KeyMatch::kComplete, SequenceKey::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.expired ? ", expired" : ""));
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    KeySequenceMatch m = MatchKeySequence(bytes, c.bytes.size(), c.expired);
    EXPECT_EQ(m.match, c.match);
    if (m.match == KeyMatch::kComplete) {
      EXPECT_EQ(m.key, c.key);
    }
  }
}

// Each form of Enter ends the line once, also when its second byte comes late (in the next
// line's wait, or in a key wait after the line); two Enters are two lines.
TEST_F(CallerKeysTest, EveryEnterFormEndsTheLineOnce) {
  struct Form {
    const char* name;
    std::string bytes;
  } forms[] = {
      {"CR", "\r"}, {"LF", "\n"}, {"CR LF", "\r\n"}, {"CR NUL", std::string("\r\0", 2)}, {"LF CR", "\n\r"},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    ClearSentToLine();
    Arrive({"a" + f.bytes + "b" + f.bytes + f.bytes});
    EXPECT_EQ(ReadLine(), "a");
    EXPECT_EQ(ReadLine(), "b");
    EXPECT_EQ(ReadLine(), "");
    EXPECT_EQ(SentToLine(), "a\r\nb\r\n\r\n");  // the last Enter's rest waits, and is dropped next

    // Split: the Enter's second byte comes a second later, while the next wait runs.
    const std::string first = f.bytes.substr(0, 1), rest = f.bytes.substr(1);
    uint64_t now = clock.MonotonicMs();
    ArriveAt(now, "c" + first);
    ArriveAt(now + 1000, rest);
    ArriveAt(now + 2000, "k");
    EXPECT_EQ(ReadLine(), "c");
    EXPECT_EQ(DoorReadKey(), 'k');  // "Press a key" takes the next key, not the Enter's rest
  }
}

}  // namespace
