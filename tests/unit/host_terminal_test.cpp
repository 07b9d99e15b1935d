// The terminal host on a real pseudo-terminal, read back through libvterm: code-page-437
// glyphs, PC colours, blink, the cursor, and keys as each kind of terminal sends them.
#include "platform/terminal/host_terminal.h"

#include <curses.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/base/cp437.h"
#include "platform/terminal/keyboard.h"
#include "tests/e2e/harness.h"
// term.h (for the terminals' key strings) defines short macros; it comes last.
#include <term.h>

namespace {

constexpr int kGlyphsPerRow = 32;
constexpr int kGlyphRow = 1;    // rows 1-8: every character code
constexpr int kColourRow = 10;  // rows 10-17: background 0-7, columns 1-16: foreground 0-15
constexpr int kBlinkRow = 19;

size_t CellOffset(int column, int row) { return static_cast<size_t>((row - 1) * 160 + (column - 1) * 2); }

// Child: draws the test screen, hides the cursor at column 5 of row 21, waits for "q".
int DrawTestScreen() {
  TerminalHost* host = StartHostTerminal();
  if (host == nullptr) return 3;
  SetTerminalHost(host);
  ResetConsole();
  for (int code = 0; code < 256; ++code) {
    size_t at = CellOffset(1 + code % kGlyphsPerRow, kGlyphRow + code / kGlyphsPerRow);
    Video[at] = static_cast<uint8_t>(code);
  }
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) {
      size_t at = CellOffset(1 + fg, kColourRow + bg);
      Video[at] = 'X';
      Video[at + 1] = static_cast<uint8_t>(bg << 4 | fg);
    }
  Video[CellOffset(1, kBlinkRow)] = 'B';
  Video[CellOffset(1, kBlinkRow) + 1] = 0x8E;  // blinking yellow on black
  Video[CellOffset(2, kBlinkRow)] = 'N';
  GotoXY(5, 21);
  BiosSetCursorShape(0x2000);
  while (ReadKey() != 'q') {
  }
  host->Shutdown();
  return 0;
}

// Child: writes the code of every key it reads, until "q".
int EchoKeyCodes() {
  TerminalHost* host = StartHostTerminal();
  if (host == nullptr) return 3;
  SetTerminalHost(host);
  ResetConsole();
  ConWrite("k: ");
  FlushScreen();
  for (;;) {
    uint8_t k = ReadKey();
    if (k == 'q') break;
    ConWrite(IntToStr(k));
    ConWriteChar(' ');
  }
  host->Shutdown();
  return 0;
}

// Child: the door's screen, handed to a "shell" on "s" (which reads one line in the
// terminal's normal mode), taken back afterwards; ends on "q".
int SuspendForAShell() {
  TerminalHost* host = StartHostTerminal();
  if (host == nullptr) return 3;
  SetTerminalHost(host);
  ResetConsole();
  ConWrite("DOOR SCREEN");
  while (ReadKey() != 's') {
  }
  host->Suspend();
  static const char kPrompt[] = "\r\nshell> ";
  if (write(1, kPrompt, sizeof kPrompt - 1) < 0) return 4;
  char line[64];
  if (read(0, line, sizeof line) <= 0) return 5;
  host->Resume();
  while (ReadKey() != 'q') {
  }
  host->Shutdown();
  return 0;
}

std::string Glyphs(int first, int count) {
  std::string out;
  for (int code = first; code < first + count; ++code) {
    char utf8[4];
    int n = code == 0 ? (utf8[0] = ' ', 1) : EncodeUtf8(kCp437ToUnicode[code], utf8);
    out.append(utf8, static_cast<size_t>(n));
  }
  size_t end = out.find_last_not_of(' ');
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

std::string TermName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

class HostTerminalScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(HostTerminalScreen, ShowsEveryGlyphColourAndTheCursor) {
  PtySession pty;
  ASSERT_TRUE(pty.StartFunction(DrawTestScreen, {std::string("TERM=") + GetParam()}));
  ASSERT_TRUE(pty.WaitForText("XXXXXXXXXXXXXXXX\n\nBN")) << pty.ScreenText();
  for (int row = 0; row < 256 / kGlyphsPerRow; ++row)
    EXPECT_EQ(pty.RowText(kGlyphRow + row), Glyphs(row * kGlyphsPerRow, kGlyphsPerRow)) << "row " << row;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) {
      CellColours c = pty.ColoursAt(1 + fg, kColourRow + bg);
      EXPECT_EQ(c.foreground, fg) << fg << " on " << bg;
      EXPECT_EQ(c.background, bg) << fg << " on " << bg;
    }
  EXPECT_TRUE(pty.BlinkAt(1, kBlinkRow));
  EXPECT_FALSE(pty.BlinkAt(2, kBlinkRow));
  EXPECT_EQ(pty.ColoursAt(1, kBlinkRow).foreground, 14);
  EXPECT_EQ(pty.CursorColumn(), 5);
  EXPECT_EQ(pty.CursorRow(), 21);
  EXPECT_FALSE(pty.CursorVisible());
  pty.Send("q");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_TRUE(pty.CursorVisible()) << "the cursor is shown again at the end";
  EXPECT_EQ(pty.CursorColumn(), 5);
  EXPECT_EQ(pty.CursorRow(), 21);
  EXPECT_FALSE(pty.AltScreen());
  EXPECT_EQ(pty.RowText(kGlyphRow + 2), Glyphs(2 * kGlyphsPerRow, kGlyphsPerRow)) << "the screen stays";
}

INSTANTIATE_TEST_SUITE_P(Terminals, HostTerminalScreen,
                         ::testing::Values("xterm", "xterm-256color", "screen", "tmux-256color", "linux"), TermName);

TEST(HostTerminalSize, ClipsToASmallerTerminalAndRedrawsWhenItGrows) {
  PtySession pty;
  pty.SetSize(24, 80);  // the usual terminal: the PC screen's row 25 does not fit
  ASSERT_TRUE(pty.StartFunction(DrawTestScreen));
  ASSERT_TRUE(pty.WaitForText("XXXXXXXXXXXXXXXX\n\nBN")) << pty.ScreenText();
  EXPECT_EQ(pty.RowText(1), Glyphs(0, kGlyphsPerRow));

  pty.SetSize(12, 20);  // narrower and shorter: only the top left corner shows
  pty.SetSize(25, 80);  // and back: what was cut off is drawn again
  ASSERT_TRUE(pty.WaitUntil([&] { return pty.RowText(kBlinkRow) == "BN"; })) << pty.ScreenText();
  EXPECT_EQ(pty.RowText(kGlyphRow + 7), Glyphs(7 * kGlyphsPerRow, kGlyphsPerRow));
  EXPECT_EQ(pty.ColoursAt(16, kColourRow + 7).foreground, 15);
  EXPECT_EQ(pty.ColoursAt(16, kColourRow + 7).background, 7);
  pty.Send("q");
  EXPECT_EQ(pty.WaitExit(), 0);
  // Told once, at the end, where the screen was left: the terminal was smaller than the screen.
  const std::string note = "the terminal was 80 columns by 24 rows, smaller than the local screen's 80 by 25: the screen was cut";
  EXPECT_EQ(pty.RowText(21).substr(4, 12), "unit_tests: ") << pty.ScreenText();
  size_t at = pty.Output().find(note);
  EXPECT_NE(at, std::string::npos) << pty.Output();
  EXPECT_EQ(pty.Output().find("smaller than the local screen", at + note.size()), std::string::npos) << "once";
}

// TERM's own entry when it can be drawn with, else the first fall-back that can.
TEST(HostTerminalType, FallsBackToTheFirstUsableEntry) {
  static const char* installed[4];
  struct Case {
    const char* term;
    std::vector<const char*> usable;
    const char* chosen;  // nullptr: none
  } cases[] = {
      {"foot", {"foot", "xterm-256color"}, "foot"},
      {"foot", {"xterm-256color", "xterm", "vt100"}, "xterm-256color"},
      {nullptr, {"xterm", "vt100"}, "xterm"},
      {"", {"vt100"}, "vt100"},
      {"dumb", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "(unset)");
    for (size_t i = 0; i < 4; ++i) installed[i] = i < c.usable.size() ? c.usable[i] : nullptr;
    const char* chosen = ChooseTerminalType(c.term, [](const char* type) {
      for (const char* entry : installed)
        if (entry != nullptr && std::string(entry) == type) return true;
      return false;
    });
    if (c.chosen == nullptr)
      EXPECT_EQ(chosen, nullptr);
    else
      EXPECT_STREQ(chosen, c.chosen);
  }
}

TEST(HostTerminalShell, HandsTheTerminalOverInNormalModeAndRedrawsAfterwards) {
  PtySession pty;
  ASSERT_TRUE(pty.StartFunction(SuspendForAShell));
  ASSERT_TRUE(pty.WaitForText("DOOR SCREEN")) << pty.ScreenText();
  EXPECT_FALSE(pty.TerminalInNormalMode());
  pty.Send("s");
  ASSERT_TRUE(pty.WaitForText("shell>")) << pty.ScreenText();
  EXPECT_TRUE(pty.TerminalInNormalMode());
  pty.Send("exit\r");
  ASSERT_TRUE(pty.WaitUntil([&] { return pty.ScreenText().find("shell>") == std::string::npos; }))
      << pty.ScreenText();
  EXPECT_FALSE(pty.TerminalInNormalMode());
  EXPECT_EQ(pty.RowText(1), "DOOR SCREEN");
  EXPECT_EQ(pty.ScreenText().find("shell>"), std::string::npos) << pty.ScreenText();
  pty.Send("q");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_TRUE(pty.TerminalInNormalMode());
}

class HostTerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(HostTerminalKeys, DecodesTheKeysTheTerminalSends) {
  // What this kind of terminal sends for each key, from its own terminfo entry.
  int error = 0;
  ASSERT_EQ(setupterm(const_cast<char*>(GetParam()), 1, &error), OK);
  struct {
    const char* capability;
    const char* expected;
  } keys[] = {
      {"kf1", "0 59"}, {"kf6", "0 64"},  {"kf7", "0 65"},   {"kf9", "0 67"},   {"kf10", "0 68"},
      {"kf11", "0 133"}, {"kf12", "0 134"}, {"khome", "0 71"}, {"kcuu1", "0 72"}, {"kend", "0 79"},
      {"kdch1", "0 83"}, {"kbs", "8"},
  };
  std::string send, expected;
  for (const auto& k : keys) {
    const char* sequence = tigetstr(k.capability);
    if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1)) continue;
    send += sequence;
    expected += std::string(k.expected) + " ";
  }
  send += "\x1b" "d" "\r" "a" "\xc3\xa9";  // Alt-D, Enter, a, é
  expected = "k: " + expected + "0 32 13 97 130";

  PtySession pty;
  ASSERT_TRUE(pty.StartFunction(EchoKeyCodes, {std::string("TERM=") + GetParam()}));
  // Keys typed before the terminal is in raw mode would meet the line editing of cooked mode.
  ASSERT_TRUE(pty.WaitForText("k:")) << pty.ScreenText();
  pty.Send(send);
  ASSERT_TRUE(pty.WaitForText(expected)) << pty.ScreenText();
  pty.Send("\x1b");  // ESC alone: the key itself once nothing follows
  ASSERT_TRUE(pty.WaitForText(expected + " 27")) << pty.ScreenText();
  pty.Send("q");
  EXPECT_EQ(pty.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, HostTerminalKeys,
                         ::testing::Values("xterm", "xterm-256color", "screen", "tmux-256color", "linux"), TermName);

// A sysop's terminal that sends a byte which is no part of UTF-8 (a Latin-1 é, a UTF-8
// character cut short): that byte is one key (the Latin-1 character, where code page 437
// has it) or none, and every byte after it in the same read is read as typed.
TEST(HostTerminalBytes, AByteThatIsNotUtf8IsOneKeyOrNoneAndTheRestIsRead) {
  struct {
    const char* name;
    std::string send;
    std::string expected;
  } cases[] = {
      {"a Latin-1 e acute, then Enter", "\xe9\r", "130 13"},
      {"in the middle of a paste", "ab\xe9" "cd\r", "97 98 130 99 100 13"},
      {"a UTF-8 character cut short", "\xc3" "a\r", "97 13"},  // a Latin-1 A tilde: not in code page 437
      {"a lone continuation byte", "\x80" "x\r", "120 13"},
      {"then a whole UTF-8 e acute", "\xff\xc3\xa9\r", "152 130 13"},
      {"an overlong slash", "\xc0\xaf" "z\r", "122 13"},
  };
  PtySession pty;
  ASSERT_TRUE(pty.StartFunction(EchoKeyCodes, {"TERM=xterm"}));
  ASSERT_TRUE(pty.WaitForText("k:")) << pty.ScreenText();
  std::string expected = "k:";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pty.Send(c.send);
    expected += " " + c.expected;
    ASSERT_TRUE(pty.WaitForText(expected)) << pty.ScreenText();
  }
  pty.Send("q");
  EXPECT_EQ(pty.WaitExit(), 0);
}

// xterm in meta mode sends Alt and a letter, in a UTF-8 locale, as the plain letter or as a
// Latin-1 letter in UTF-8: Alt-D would be typed as "d" or "ä". Out of meta mode it sends ESC
// and the letter. The terminal is put back in meta mode, as xterm starts, when handed back.
class HostTerminalMetaMode : public ::testing::TestWithParam<const char*> {};

TEST_P(HostTerminalMetaMode, AltComesAsEscAndTheLetterWhileTheProgramRuns) {
  const std::string metaOn = "\x1b[?1034h", metaOff = "\x1b[?1034l";
  PtySession pty;
  ASSERT_TRUE(pty.StartFunction(EchoKeyCodes, {std::string("TERM=") + GetParam()}));
  ASSERT_TRUE(pty.WaitForText("k:")) << pty.ScreenText();
  EXPECT_NE(pty.Output().find(metaOff), std::string::npos);
  EXPECT_EQ(pty.Output().find(metaOn), std::string::npos);
  pty.Send("q");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_GT(pty.Output().rfind(metaOn), pty.Output().rfind(metaOff)) << "meta mode again at the end";
}

INSTANTIATE_TEST_SUITE_P(Terminals, HostTerminalMetaMode, ::testing::Values("xterm", "xterm-256color"), TermName);

}  // namespace
