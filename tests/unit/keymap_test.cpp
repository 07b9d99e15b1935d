// Decoding of the terminal's keys into PC key codes, input by input, no terminal needed.
#include "platform/terminal/keymap.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input to the matcher: a character, an ncurses key code, or the ESC delay running out.
struct In {
  KeyInputKind kind;
  uint32_t value;
  // When set, Decode calls KeyExpire and reads neither kind nor value, so the Character and 0 in
  // kExpire are filler. This keeps it apart from Ch(0), which feeds a real NUL.
  bool expire = false;
};
In Ch(uint32_t c) { return {KeyInputKind::Character, c}; }
// The curses codes are int and In holds uint32_t; without the cast the braces would be a narrowing
// conversion, which does not compile.
In Key(int code) { return {KeyInputKind::KeyCode, static_cast<uint32_t>(code)}; }
const In kExpire{KeyInputKind::Character, 0, true};

// Each call starts with a fresh matcher and queue, so no held ESC leaks from one case into the
// next. The queue is drained only after the last input, so the result is everything the inputs
// gave, in order. An ESC still held at the end is not in it: a case about a lone ESC has to finish
// with kExpire.
std::vector<int> Decode(const std::vector<In>& inputs, bool eightBitMeta = false) {
  KeyMatcher m;
  m.eightBitMeta = eightBitMeta;
  KeyQueue keys;
  for (const In& in : inputs) {
    if (in.expire)
      KeyExpire(m, keys);
    else
      KeyFeed(m, in.kind, in.value, keys);
  }
  // A key without a character takes two entries, 0 and then its scan code: F9 comes out as 0, 67.
  std::vector<int> out;
  while (!keys.Empty()) out.push_back(keys.Pop());
  return out;
}

struct Case {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<In> inputs;
  std::vector<int> expected;
};

class KeyDecoding : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoding, GivesThePcKeyCodes) { EXPECT_EQ(Decode(GetParam().inputs), GetParam().expected); }

// Many cases end in a plain character to show that the matcher is back at its start after dropping
// something: ESC [ 1 ; 5 A and then x gives x alone. ESC O is ambiguous until the next input: j
// completes a sequence that is dropped, while a blank or the expiry turns it into Alt-O (0, 24),
// and the blank still follows as its own key.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    ::testing::Values(
        Case{"F1", {Key(KEY_F(1))}, {0, 59}}, Case{"F6", {Key(KEY_F(6))}, {0, 64}},
        Case{"F7", {Key(KEY_F(7))}, {0, 65}}, Case{"F9", {Key(KEY_F(9))}, {0, 67}},
        Case{"F10", {Key(KEY_F(10))}, {0, 68}}, Case{"F11", {Key(KEY_F(11))}, {0, 133}},
        Case{"F12", {Key(KEY_F(12))}, {0, 134}}, Case{"Home", {Key(KEY_HOME)}, {0, 71}},
        Case{"HomeAsFind", {Key(KEY_FIND)}, {0, 71}}, Case{"KeypadHome", {Key(KEY_A1)}, {0, 71}},
        Case{"Up", {Key(KEY_UP)}, {0, 72}}, Case{"PgUp", {Key(KEY_PPAGE)}, {0, 73}},
        Case{"Left", {Key(KEY_LEFT)}, {0, 75}}, Case{"Right", {Key(KEY_RIGHT)}, {0, 77}},
        Case{"End", {Key(KEY_END)}, {0, 79}}, Case{"Down", {Key(KEY_DOWN)}, {0, 80}},
        Case{"PgDn", {Key(KEY_NPAGE)}, {0, 81}}, Case{"Ins", {Key(KEY_IC)}, {0, 82}},
        Case{"Del", {Key(KEY_DC)}, {0, 83}}, Case{"KeyWithoutPcKey", {Key(KEY_MOUSE), Ch('a')}, {'a'}},
        Case{"CtrlBreakAsTheBiosGivesIt", {Key(KEY_BREAK)}, {0, 0}}, Case{"CtrlC", {Ch(3)}, {3}},
        Case{"EnterCr", {Ch('\r')}, {13}}, Case{"EnterLf", {Ch('\n')}, {13}},
        Case{"EnterKeypad", {Key(KEY_ENTER)}, {13}}, Case{"BackspaceKey", {Key(KEY_BACKSPACE)}, {8}},
        Case{"BackspaceBs", {Ch(8)}, {8}}, Case{"BackspaceDel", {Ch(127)}, {8}},
        Case{"PlainText", {Ch('a'), Ch(' '), Ch('Z'), Ch('~')}, {'a', ' ', 'Z', '~'}},
        Case{"ControlKeyPassesThrough", {Ch(1), Ch(9)}, {1, 9}},
        Case{"NulWouldLookLikeAFunctionKey", {Ch(0), Ch('x')}, {'x'}},
        Case{"AltD", {Ch(27), Ch('d')}, {0, 32}}, Case{"AltShiftD", {Ch(27), Ch('D')}, {0, 32}},
        Case{"AltLowerO", {Ch(27), Ch('o')}, {0, 24}},
        Case{"LoneEscOnceTheDelayHasPassed", {Ch(27), kExpire}, {27}},
        Case{"EscEsc", {Ch(27), Ch(27), kExpire}, {27, 27}},
        Case{"EscThenDigitIsBoth", {Ch(27), Ch('1')}, {27, '1'}},
        Case{"EscThenFunctionKey", {Ch(27), Key(KEY_F(9))}, {27, 0, 67}},
        Case{"UnknownCsiSequenceIsDropped", {Ch(27), Ch('['), Ch('1'), Ch(';'), Ch('5'), Ch('A'), Ch('x')}, {'x'}},
        Case{"UnfinishedCsiIsDropped", {Ch(27), Ch('['), Ch('2'), kExpire, Ch('y')}, {'y'}},
        Case{"UnknownSs3SequenceIsDropped", {Ch(27), Ch('O'), Ch('j'), Ch('k')}, {'k'}},
        Case{"EscShiftOAloneIsAltO", {Ch(27), Ch('O'), kExpire}, {0, 24}},
        Case{"EscShiftOThenBlankIsAltOAndBlank", {Ch(27), Ch('O'), Ch(' ')}, {0, 24, ' '}},
        Case{"LatinLetter", {Ch(U'é'), Ch(U'Ä')}, {0x82, 0x8E}},
        Case{"BoxAndBlock", {Ch(U'■'), Ch(U'░')}, {0xFE, 0xB0}},
        Case{"GlyphOfAControlCodeIsDropped", {Ch(U'☺'), Ch(U'⌂'), Ch('a')}, {'a'}},
        Case{"CharacterOutsideCodePage437IsDropped", {Ch(U'中'), Ch(U'€'), Ch('b')}, {'b'}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(KeyDecodingAlt, EveryLetterGivesThePcAltScanCode) {
  // The PC keyboard's letter rows and their scan codes.
  const struct {
    const char* row;
    // Scan code of the row's leftmost letter; the others follow without gaps, so d, at index 2 of
    // its row, is 30 + 2 = 32.
    int first;
  } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  int letters = 0;
  for (const auto& r : rows)
    for (int i = 0; r.row[i] != 0; ++i, ++letters) {
      SCOPED_TRACE(r.row[i]);
      EXPECT_EQ(Decode({Ch(27), Ch(static_cast<uint32_t>(r.row[i]))}), (std::vector<int>{0, r.first + i}));
      // Asks the table directly with the capital, whereas the line above goes through the matcher
      // with the small letter.
      EXPECT_EQ(AltScanFromLetter(static_cast<char32_t>(r.row[i] - 'a' + 'A')), r.first + i);
    }
  // 10 + 9 + 7 letters: one missing from the rows would otherwise go untested unnoticed.
  EXPECT_EQ(letters, 26);
}

TEST(KeyDecodingAlt, EightBitMetaOnlyWhereTheTerminalIsNotUtf8) {
  // 'd' is 0x64, so the input is 0xE4; with the flag on, its high bit counts as Alt.
  EXPECT_EQ(Decode({Ch(0x80 | 'd')}, true), (std::vector<int>{0, 32}));
  EXPECT_EQ(Decode({Ch(0x80 | 'q')}, true), (std::vector<int>{0, 16}));
  // A digit with the high bit gives nothing at all, unlike ESC and then 1, which gives both keys.
  EXPECT_EQ(Decode({Ch(0x80 | '1'), Ch('a')}, true), (std::vector<int>{'a'}));
  // In a UTF-8 terminal the same character is a letter the sysop typed (ä).
  EXPECT_EQ(Decode({Ch(0x80 | 'd')}, false), (std::vector<int>{0x84}));
}

TEST(KeyDecodingEscape, PendingUntilCompletedOrExpired) {
  KeyMatcher m;
  KeyQueue keys;
  EXPECT_FALSE(KeyPending(m));
  KeyFeed(m, KeyInputKind::Character, 27, keys);
  EXPECT_TRUE(KeyPending(m));
  EXPECT_TRUE(keys.Empty()) << "an ESC waits for what follows it";
  // From here the held bytes are an unfinished sequence and no longer a lone ESC, so the expiry
  // below gives no key instead of 27.
  KeyFeed(m, KeyInputKind::Character, '[', keys);
  EXPECT_TRUE(KeyPending(m));
  KeyExpire(m, keys);
  EXPECT_FALSE(KeyPending(m));
  EXPECT_TRUE(keys.Empty());
  KeyExpire(m, keys);  // nothing held: nothing happens
  EXPECT_TRUE(keys.Empty());
}

TEST(KeyDecodingQueue, AFunctionKeyIsNeverSplitByAFullQueue) {
  KeyMatcher m;
  KeyQueue keys;
  while (keys.Room() > 1) keys.Push('x');
  // F9 needs two entries and at most one is free, so it must be left out whole.
  KeyFeed(m, KeyInputKind::KeyCode, static_cast<uint32_t>(KEY_F(9)), keys);
  // The filler is 'x', so any 0 counted here can only come from F9.
  int zeros = 0;
  while (!keys.Empty()) zeros += keys.Pop() == 0;
  EXPECT_EQ(zeros, 0) << "a lone 0 would take the next key as its scan code";
}

}  // namespace
