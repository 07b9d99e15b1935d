// The setup dialogue with scripted keys: the file it writes, the screen it shows, and what
// it does when "mural.cfg" cannot be written or no terminal is there to answer on.
#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/filecalls.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "setup/setup.h"
#include "tests/fakes/fakes.h"

namespace {

constexpr uint8_t kWhiteOnBlue = 0x1F;
constexpr uint8_t kYellowOnBlue = 0x1E;
constexpr uint8_t kWhiteOnGrey = 0x7F;
constexpr uint8_t kLightRedOnBlue = 0x1C;

const std::string kBoardPrompt = "What type of Buletin Board System do tou use (TRIBBS, PCBOARD, GAP): ";

class SetupTest : public PlatformTest {
 protected:
  // Types each answer and Enter, in pieces the keyboard buffer can take, all at once;
  // the key that ends the dialogue comes later, so the dialogue waits for it.
  void Answer(const std::vector<std::string>& answers, bool finalKey = true) {
    for (const std::string& a : answers) {
      std::string keys = a + "\r";
      for (size_t at = 0; at < keys.size(); at += 32) terminal.Type(keys.substr(at, 32));
    }
    if (finalKey) terminal.TypeAt(10000, "x");
  }

  // The ten lines of a file, each with its CR LF.
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
  }

  std::string Row(const VideoMemory& v, int row) const {
    std::string s;
    for (int c = 0; c < kScreenColumns; ++c) s += static_cast<char>(v[static_cast<size_t>((row - 1) * 160 + c * 2)]);
    return s;
  }
  uint8_t Attr(const VideoMemory& v, int column, int row) const {
    return v[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
  }
  // A fresh start for the next row of a table: new scratch folder, no keys, clock reset.
  void Fresh() {
    TearDown();
    terminal = FakeTerminal();
    clock = FakeClock();
    SetUp();
  }

  static std::string Padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

  bool ScreenHas(const std::string& text) const {
    for (int r = 1; r <= kScreenRows; ++r)
      if (ScreenRow(r).find(text) != std::string::npos) return true;
    return false;
  }
};

const std::vector<std::string> kUsual = {"GAP", "C:\\GAP\\", "The Wall BBS", "Sam Sysop", "0", "Y", "N", "14", "3", "20"};

TEST_F(SetupTest, WritesTheTenAnswersAndSaysThankYou) {
  Answer(kUsual);
  EXPECT_EQ(SetupDialogue(), 0);
  EXPECT_EQ(ReadFile("mural.cfg"), Lines(kUsual));
  EXPECT_FALSE(KeyPressed()) << "the closing key is read";

  EXPECT_EQ(ScreenRow(1), Padded("Thank you for using MuralBoard v1.3"));
  for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(ScreenRow(r), Padded("")) << r;
  EXPECT_EQ(AttrAt(1, 1), 0x07);
  EXPECT_EQ(AttrAt(80, 25), 0x07);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(WhereX(), 1);
}

TEST_F(SetupTest, TextAnswersAreWrittenAsTypedAndEmptyNumbersTakeTheirDefaults) {
  struct Case {
    const char* what;
    std::vector<std::string> typed;
    std::vector<std::string> written;
  } cases[] = {
      {"every answer empty that may be",
       {"GAP", "", "", "", "", "Y", "N", "", "", ""},
       {"GAP", "", "", "", "0", "Y", "N", "12", "11", "10"}},
      {"texts keep their blanks",
       {"GAP", "  /bbs/gap ", "Name  ", " ", "0", "Y", "Y", "1", "15", "0"},
       {"GAP", "  /bbs/gap ", "Name  ", " ", "0", "Y", "Y", "1", "15", "0"}},
      {"an answer stops at 255 characters",
       {"GAP", std::string(300, 'p'), "", "", "", "Y", "Y", "", "", ""},
       {"GAP", std::string(255, 'p'), "", "", "0", "Y", "Y", "12", "11", "10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Answer(c.typed);
    EXPECT_EQ(SetupDialogue(), 0);
    EXPECT_EQ(ReadFile("mural.cfg"), Lines(c.written));
  }
}

// An answer that the door would misread is asked again; an accepted one is written in the
// form the door reads as meant. Each row types its answers, rejected ones first, at one
// question of the usual dialogue: were a rejected one taken, every later line would shift.
TEST_F(SetupTest, AnswersTheDoorWouldMisreadAreAskedAgain) {
  struct Case {
    size_t line;  // 1-based line of the file
    std::vector<std::string> typed;
    const char* written;
  } cases[] = {
      {5, {"fast", "38400bps", "-300", "1", "299", "115201", " 38400 "}, "38400"},
      {5, {"$2580"}, "9600"},
      {5, {"115200"}, "115200"},
      {6, {"", "maybe", "ja", "N N", "yes"}, "Y"},
      {6, {" n "}, "N"},
      {7, {"No"}, "N"},
      {7, {"y"}, "Y"},
      {8, {"20", "abc", "0", "12 red", " ", "-1", "$C"}, "12"},
      {8, {" 15 "}, "15"},
      {9, {"16", "1"}, "1"},
      {10, {"ten", "-1", "32768", "99999999999", ""}, "10"},
      {10, {"$FF"}, "255"},
      {10, {"32767"}, "32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + ", answered last " + c.typed.back());
    Fresh();
    std::vector<std::string> answers(kUsual.begin(), kUsual.begin() + static_cast<long>(c.line) - 1);
    answers.insert(answers.end(), c.typed.begin(), c.typed.end());
    answers.insert(answers.end(), kUsual.begin() + static_cast<long>(c.line), kUsual.end());
    Answer(answers);
    EXPECT_EQ(SetupDialogue(), 0);
    std::vector<std::string> expected = kUsual;
    expected[c.line - 1] = c.written;
    EXPECT_EQ(ReadFile("mural.cfg"), Lines(expected));
  }
}

// The question comes again below the rejected answer, as the board type's does, with a line
// between them that says what is accepted.
TEST_F(SetupTest, RejectedAnswerShowsItsPromptAgain) {
  RecordingTerminal screen(terminal);
  SetTerminalHost(&screen);
  std::vector<std::string> answers = kUsual;
  answers.insert(answers.begin() + 9, "ten");  // the last question, answered twice
  Answer(answers);
  ASSERT_EQ(SetupDialogue(), 0);
  ASSERT_TRUE(screen.shown);
  EXPECT_EQ(Row(screen.first, 20), Padded("Minimun security level :ten"));
  EXPECT_EQ(Row(screen.first, 21), Padded("Accepted: a security level from 0 to 32767; ENTER alone takes 10."));
  EXPECT_EQ(Attr(screen.first, 1, 21), kLightRedOnBlue);
  EXPECT_EQ(Row(screen.first, 22), Padded("Minimun security level :20"));
  EXPECT_EQ(Attr(screen.first, 1, 22), kWhiteOnBlue);
  EXPECT_EQ(Attr(screen.first, 25, 22), kYellowOnBlue);
  EXPECT_EQ(Row(screen.first, 25), Padded("Configuration sucessful... Press a key..."));
}

// Ctrl-C or Ctrl-Break at any question leaves the dialogue, with nothing written: neither a
// new file nor a change to the old one. At the closing key, the file is written and Ctrl-C
// is just a key.
TEST_F(SetupTest, CtrlCOrCtrlBreakLeavesWithoutWritingAnything) {
  struct Case {
    const char* what;
    size_t answered;  // questions answered before the break
    bool ctrlBreak;
    bool oldFile;
  } cases[] = {
      {"Ctrl-C at the first question, no file yet", 0, false, false},
      {"Ctrl-C at the last question, an old file", 9, false, true},
      {"Ctrl-Break at the first question, an old file", 0, true, true},
      {"Ctrl-Break at the last question, no file yet", 9, true, false},
  };
  const std::string old = "old\r\nconfiguration\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    if (c.oldFile) WriteFile("MURAL.CFG", old);
    Answer(std::vector<std::string>(kUsual.begin(), kUsual.begin() + static_cast<long>(c.answered)), false);
    terminal.Type("12");  // half an answer
    if (c.ctrlBreak)
      terminal.TypeScanAt(1000, Scan::CtrlBreak);
    else
      terminal.TypeAt(1000, "\x03");
    EXPECT_EQ(RunToEnd([] { SetupDialogue(); }), 130);
    if (c.oldFile)
      EXPECT_EQ(ReadFile("MURAL.CFG"), old);
    else
      EXPECT_FALSE(Exists("mural.cfg"));
    EXPECT_EQ(terminal.shutdowns, 1) << "the terminal is given back";
  }

  Fresh();
  Answer(kUsual, false);
  terminal.TypeAt(10000, "\x03");
  EXPECT_EQ(SetupDialogue(), 0);
  EXPECT_EQ(ReadFile("mural.cfg"), Lines(kUsual));
}

// The file gets the door's keyword; the path question names the board as it was typed.
TEST_F(SetupTest, BoardTypeIsWrittenAsTheDoorsKeyword) {
  struct Case {
    const char* typed;
    const char* keyword;
  } cases[] = {
      {"GAP", "GAP"},       {"gap", "GAP"},       {"TRIBBS", "TRIBBS"}, {"TriBBS", "TRIBBS"},
      {"PCBOARD", "PCB"},   {"pcboard", "PCB"},   {"PCB", "PCB"},       {"sf", "SF"},
      {"Rbbs", "RBBS"},     {"wc", "WC"},         {"wwiv", "WWIV"},     {"door32", "DOOR32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Fresh();
    RecordingTerminal screen(terminal);
    SetTerminalHost(&screen);
    std::vector<std::string> answers = kUsual;
    answers[0] = c.typed;
    Answer(answers);
    EXPECT_EQ(SetupDialogue(), 0);
    std::vector<std::string> expected = kUsual;
    expected[0] = c.keyword;
    EXPECT_EQ(ReadFile("mural.cfg"), Lines(expected));
    ASSERT_TRUE(screen.shown);
    EXPECT_EQ(Row(screen.first, 5), Padded("Path to " + std::string(c.typed) + " main files ( with \\ at the end) :" + kUsual[1]));
  }
}

TEST_F(SetupTest, UnknownBoardTypeIsAskedAgain) {
  std::vector<std::string> answers = {"", "GAP ", " GAP", "Maximus", "G A P", "pcboard"};
  answers.insert(answers.end(), kUsual.begin() + 1, kUsual.end());
  Answer(answers);
  EXPECT_EQ(SetupDialogue(), 0);
  std::vector<std::string> expected = kUsual;
  expected[0] = "PCB";
  EXPECT_EQ(ReadFile("mural.cfg"), Lines(expected));
}

TEST_F(SetupTest, BoardTypeRetryShowsThePromptAgain) {
  RecordingTerminal screen(terminal);
  SetTerminalHost(&screen);
  std::vector<std::string> answers = {"bogus", "gap"};
  answers.insert(answers.end(), kUsual.begin() + 1, kUsual.end());
  Answer(answers);
  ASSERT_EQ(SetupDialogue(), 0);
  ASSERT_TRUE(screen.shown);
  // The extra question and answer push the closing line to the bottom row, and the screen
  // scrolls up by one: the title bar is gone.
  EXPECT_EQ(Row(screen.first, 1), Padded(""));
  EXPECT_EQ(Row(screen.first, 2), Padded(kBoardPrompt + "bogus"));
  EXPECT_EQ(Row(screen.first, 3), Padded("Accepted: GAP, PCB or PCBOARD, SF, RBBS, WC, TRIBBS, WWIV, DOOR32 (any case)."));
  EXPECT_EQ(Row(screen.first, 4), Padded(kBoardPrompt + "gap"));
  EXPECT_EQ(Row(screen.first, 6), Padded("Path to gap main files ( with \\ at the end) :C:\\GAP\\"));
  EXPECT_EQ(Row(screen.first, 22), Padded("Minimun security level :20"));
  EXPECT_EQ(Row(screen.first, 25), Padded("Configuration sucessful... Press a key..."));
  EXPECT_EQ(Attr(screen.first, 1, 25), kLightRedOnBlue);
  EXPECT_EQ(Attr(screen.first, 80, 25) & 0xF0, 0x10) << "the scrolled-in row is blue";
}

TEST_F(SetupTest, ScreenShowsTitleBarPromptsAndYellowAnswers) {
  RecordingTerminal screen(terminal);
  SetTerminalHost(&screen);
  Answer(kUsual);
  ASSERT_EQ(SetupDialogue(), 0);
  ASSERT_TRUE(screen.shown);
  const VideoMemory& v = screen.first;

  std::string title = std::string(20, ' ') + "\xB0\xB1\xB2\xDB" + "   MuralBoard v1.3 configuration   " +
                      "\xDB\xB2\xB1\xB0" + std::string(17, ' ');
  ASSERT_EQ(title.size(), 80u);
  EXPECT_EQ(Row(v, 1), title);
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(Attr(v, c, 1), kWhiteOnGrey) << c;

  struct Line {
    int row;
    std::string prompt;
    std::string answer;
  } lines[] = {
      {3, kBoardPrompt, "GAP"},
      {5, "Path to GAP main files ( with \\ at the end) :", "C:\\GAP\\"},
      {7, "Your BBS name: ", "The Wall BBS"},
      {9, "Your name: ", "Sam Sysop"},
      {11, "Locked baud rate (0 for unlocked) :", "0"},
      {13, "Ask for key pressed after entering line (Y/N): ", "Y"},
      {15, "Do you want a log file (Y/N) :", "N"},
      {17, "Header color (1 to 15) :", "14"},
      {19, "Typed line color (1 to 15) :", "3"},
      {21, "Minimun security level :", "20"},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.prompt);
    EXPECT_EQ(Row(v, l.row), Padded(l.prompt + l.answer));
    EXPECT_EQ(Attr(v, 1, l.row), kWhiteOnBlue);
    EXPECT_EQ(Attr(v, static_cast<int>(l.prompt.size()), l.row), kWhiteOnBlue);
    EXPECT_EQ(Attr(v, static_cast<int>(l.prompt.size()) + 1, l.row), kYellowOnBlue);
    EXPECT_EQ(Row(v, l.row + 1), Padded("")) << "the empty row under each answer";
  }
  EXPECT_EQ(Row(v, 2), Padded(""));
  EXPECT_EQ(Row(v, 24), Padded("Configuration sucessful... Press a key..."));
  EXPECT_EQ(Attr(v, 1, 24), kLightRedOnBlue);
  // The whole screen is blue apart from the title bar.
  for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(Attr(v, 80, r) & 0xF0, 0x10) << r;
}

TEST_F(SetupTest, FunctionKeyEndsTheDialogueAndItsScanCodeIsConsumed) {
  Answer(kUsual, false);
  terminal.TypeScanAt(10000, Scan::F1);
  EXPECT_EQ(SetupDialogue(), 0);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ScreenRow(1), Padded("Thank you for using MuralBoard v1.3"));
}

TEST_F(SetupTest, AnExistingFileInAnyCaseIsReplaced) {
  WriteFile("MURAL.CFG", "old\r\nconfiguration\r\nwith more lines than ten\r\n" + std::string(2000, 'z'));
  Answer(kUsual);
  EXPECT_EQ(SetupDialogue(), 0);
  EXPECT_EQ(ReadFile("MURAL.CFG"), Lines(kUsual));
  EXPECT_FALSE(Exists("mural.cfg")) << "one file, not two";
}

TEST_F(SetupTest, FileThatCannotBeWrittenGivesItsDosErrorAndNoWait) {
  struct Case {
    const char* what;
    void (*prepare)();
    int error;
    const char* message;
    bool asked;  // the questions come before the failure shows
  } cases[] = {
      {"read-only file",
       [] {
         std::ofstream("MURAL.CFG") << "kept\r\n";
         chmod("MURAL.CFG", 0444);
       },
       5, "\xFE ERROR: Unable to write 'mural.cfg': access denied (DOS error 5)!", false},
      {"a directory in its place", [] { mkdir("Mural.Cfg", 0755); }, 5,
       "\xFE ERROR: Unable to write 'mural.cfg': access denied (DOS error 5)!", false},
      {"full disk", [] { SetFileFaultHook([](FileOp op) { return op == FileOp::Write ? ENOSPC : 0; }); }, 101,
       "\xFE ERROR: Unable to write 'mural.cfg': disk write error (DOS error 101)!", true},
      // Only a regular file is written: a device is refused, and a FIFO without a reader
      // would block the open for good.
      {"a device in its place", [] { ASSERT_EQ(symlink("/dev/full", "mural.cfg"), 0); }, 5,
       "\xFE ERROR: Unable to write 'mural.cfg': access denied (DOS error 5)!", false},
      {"a FIFO in its place", [] { ASSERT_EQ(mkfifo("MURAL.CFG", 0644), 0); }, 5,
       "\xFE ERROR: Unable to write 'mural.cfg': access denied (DOS error 5)!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    c.prepare();
    Answer(kUsual);
    EXPECT_EQ(SetupDialogue(), c.error);
    SetFileFaultHook(nullptr);
    EXPECT_TRUE(ScreenHas(c.message));
    EXPECT_FALSE(ScreenHas("Configuration sucessful"));
    EXPECT_EQ(clock.sleeps, 0u) << "the closing key is never waited for";
    EXPECT_EQ(ScreenHas("Minimun security level :"), c.asked);
    SetFileFaultHook(nullptr);
  }
}

TEST_F(SetupTest, ReadOnlyFileIsLeftAsItWas) {
  WriteFile("MURAL.CFG", "kept\r\n");
  chmod("MURAL.CFG", 0444);
  Answer(kUsual);
  EXPECT_EQ(SetupDialogue(), 5);
  EXPECT_EQ(ReadFile("MURAL.CFG"), "kept\r\n");
}

TEST_F(SetupTest, DirectoryWithoutWritePermissionGivesAnError) {
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in any directory";
  ASSERT_EQ(mkdir("locked", 0555), 0);
  ASSERT_EQ(chdir("locked"), 0);
  Answer(kUsual);
  EXPECT_EQ(SetupDialogue(), 5);
  EXPECT_FALSE(Exists("mural.cfg"));
}

TEST_F(SetupTest, WithoutATerminalItSaysSoAndLeavesTheFileAlone) {
  terminal.headless = true;
  WriteFile("mural.cfg", "kept\r\n");
  testing::internal::CaptureStderr();
  int code = SetupDialogue();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_NE(said.find("no terminal"), std::string::npos) << said;
  EXPECT_EQ(ReadFile("mural.cfg"), "kept\r\n");
  EXPECT_EQ(clock.sleeps, 0u) << "never waits for a key that cannot come";
}

}  // namespace

// A sysop who closes the terminal halfway through the questions: the board's configuration
// stays as it was, since nothing of the new one is written before the last answer.
TEST_F(SetupTest, DialogueBrokenOffLeavesTheOldConfigurationWhole) {
  class HangUpTerminal final : public TerminalHost {
   public:
    HangUpTerminal(FakeTerminal& keys, FakeClock& clock) : keys_(keys), clock_(clock) {}
    void Present(const VideoMemory& v, int c, int r, bool visible) override { keys_.Present(v, c, r, visible); }
    void Beep() override {}
    int InputFd() override { return -1; }
    void ReadKeys(KeyQueue& queue) override {
      keys_.ReadKeys(queue);
      if (clock_.MonotonicMs() > 60000) raise(SIGHUP);  // the terminal went away
    }
    void Suspend() override {}
    void Resume() override {}
    void Shutdown() override {}
    bool Headless() const override { return false; }

   private:
    FakeTerminal& keys_;
    FakeClock& clock_;
  } hangUp(terminal, clock);

  const std::string old = Lines(kUsual);
  WriteFile("mural.cfg", old);
  SetTerminalHost(&hangUp);
  InstallSignalHandlers();
  Answer({"WWIV", "/bbs/", "Other BBS"}, false);
  EXPECT_EQ(RunToEnd([] { SetupDialogue(); }), 128 + SIGHUP) << "left, so not a success";
  EXPECT_EQ(ReadFile("mural.cfg"), old);
  signal(SIGHUP, SIG_DFL);
}
