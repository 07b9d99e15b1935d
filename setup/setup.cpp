// The setup dialogue: ten questions on a blue screen, one line of "mural.cfg" each.
#include "setup/setup.h"

#include <array>
#include <string_view>

#include "platform/base/boardtypes.h"
#include "platform/terminal/console.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "platform/base/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/platform.h"
#include "platform/system/process.h"
#include "platform/base/shortstring.h"

namespace {

constexpr std::string_view kConfigName = "mural.cfg";

// Exit code when there is no terminal: no answer and no key could ever be typed.
constexpr int kNoTerminalExit = 1;

namespace Color {
constexpr uint8_t Black = 0;
constexpr uint8_t Blue = 1;
constexpr uint8_t LightGrey = 7;
constexpr uint8_t LightRed = 12;
constexpr uint8_t Yellow = 14;
constexpr uint8_t White = 15;
}  // namespace Color

// As the console's colour operations do: the foreground takes bits 0-3, the background
// bits 4-6; each leaves the other alone.
void TextColor(uint8_t color) { TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | (color & 0x0F)); }
void TextBackground(uint8_t color) { TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((color & 0x07) << 4)); }

// The title bar: exactly 80 characters, so the cursor wraps to row 2 after it.
ShortString TitleBar() {
  ShortString s = Repeat(' ', 20);
  s += "\xB0\xB1\xB2\xDB";
  s += Repeat(' ', 3).View();
  s += "MuralBoard v1.3 configuration";
  s += Repeat(' ', 3).View();
  s += "\xDB\xB2\xB1\xB0";
  s += Repeat(' ', 17).View();
  return s;
}

// The door's keyword for an answer, taken in any letter case (and PCBOARD for PCB), or an
// empty view when the door would not accept it.
std::string_view BoardKeywordFor(const ShortString& answer) {
  const ShortString upper = UpperCase(answer);
  const BoardKeyword* entry = FindBoardKeyword(upper.View());
  if (!entry) entry = FindBoardKeyword(upper.View(), kBoardAliases);
  return entry ? KeywordOf(entry->type) : std::string_view{};
}

// Says why "mural.cfg" could not be written, on the screen (and on stderr without a
// terminal), and gives the DOS error number as the exit code.
int ReportFileFailure(int error) {
  ConWriteLn();
  TextBackground(Color::Black);
  TextColor(Color::LightRed);
  ShortString message(kBox);
  message += " ERROR: Unable to write '";
  message += kConfigName;
  message += "': ";
  message += DosErrorText(error);
  message += " (DOS error ";
  message += IntToStr(error).View();
  message += ")!";
  ConReportErrorInWords(message);
  TextColor(Color::LightGrey);
  return error;
}

// One question: the prompt in white, the answer typed in yellow.
void Ask(std::string_view prompt, ShortString& answer) {
  ConWrite(prompt);
  TextColor(Color::Yellow);
  ConReadLn(answer);
}

// What an answer must be for the door to read it as the sysop meant it.
enum class AnswerKind {
  Text,    // any text, written as typed (the door reads the line as it stands)
  Speed,   // 0 for unlocked, or a speed the port can run at
  YesNo,   // written as Y or N: the door takes only a lone N or n for no
  Colour,  // one of the colours 1 to 15 that the prompt offers
  Level,   // a security level the door stores whole (16 bits)
};

constexpr int32_t kLowestSpeed = 300;
constexpr int32_t kHighestSpeed = 115200;  // the 16550's clock divided by the smallest divisor
constexpr int32_t kLowestColour = 1;
constexpr int32_t kHighestColour = 15;
constexpr int32_t kHighestLevel = 32767;

// Blanks around an answer change nothing of what the sysop meant.
std::string_view Trimmed(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A whole number from low to high, in the door's number syntax; written in decimal.
bool NumberIn(std::string_view answer, int32_t low, int32_t high, ShortString& written) {
  int32_t value = 0;
  if (!ParseWholeNumber(Trimmed(answer), value) || value < low || value > high) return false;
  written = IntToStr(value);
  return true;
}

// The line to write for an answer, or false when the answer must be asked again.
bool Accept(AnswerKind kind, const ShortString& answer, ShortString& written) {
  switch (kind) {
    case AnswerKind::Text:
      written = answer;
      return true;
    case AnswerKind::Speed:
      if (NumberIn(answer, 0, 0, written)) return true;
      return NumberIn(answer, kLowestSpeed, kHighestSpeed, written);
    case AnswerKind::YesNo: {
      const ShortString upper = UpperCase(Trimmed(answer));
      if (upper == "Y" || upper == "YES") written = "Y";
      else if (upper == "N" || upper == "NO") written = "N";
      else return false;
      return true;
    }
    case AnswerKind::Colour:
      return NumberIn(answer, kLowestColour, kHighestColour, written);
    case AnswerKind::Level:
      return NumberIn(answer, 0, kHighestLevel, written);
  }
  return false;
}

// The line under an answer that is asked again: what the question takes. Each fits one row.
ShortString AcceptedHint(AnswerKind kind, std::string_view whenEmpty) {
  ShortString hint("Accepted: ");
  switch (kind) {
    case AnswerKind::Text:
      break;
    case AnswerKind::Speed:  // ENTER alone is the unlocked port
      hint += "0 for unlocked (ENTER alone too), or a speed from ";
      hint += IntToStr(kLowestSpeed).View();
      hint += " to ";
      hint += IntToStr(kHighestSpeed).View();
      hint += ".";
      return hint;
    case AnswerKind::YesNo:
      hint += "Y or N (or YES or NO), in any letter case";
      break;
    case AnswerKind::Colour:
      hint += "a colour from ";
      hint += IntToStr(kLowestColour).View();
      hint += " to ";
      hint += IntToStr(kHighestColour).View();
      break;
    case AnswerKind::Level:
      hint += "a security level from 0 to ";
      hint += IntToStr(kHighestLevel).View();
      break;
  }
  if (!whenEmpty.empty()) {
    hint += "; ENTER alone takes ";
    hint += whenEmpty;
  }
  hint += ".";
  return hint;
}

// Every board type of the door, and the other names taken for one.
ShortString BoardTypeHint() {
  ShortString hint("Accepted: ");
  for (const BoardKeyword& entry : kBoardKeywords) {
    if (entry.type != kBoardKeywords.front().type) hint += ", ";
    hint += entry.keyword;
    for (const BoardKeyword& alias : kBoardAliases)
      if (alias.type == entry.type) {
        hint += " or ";
        hint += alias.keyword;
      }
  }
  hint += " (any case).";
  return hint;
}

// Under an answer that is asked again, in place of the empty row.
void SayAccepted(const ShortString& hint) {
  TextColor(Color::LightRed);
  ConWriteLn(hint);
  TextColor(Color::White);
}

struct Question {
  std::string_view prompt;
  AnswerKind kind;
  std::string_view whenEmpty;  // taken for an empty answer; empty: an empty answer is an answer
};

// Questions 2 to 10, one line of the file each; the first prompt is built from the board type.
constexpr int kQuestions = 9;
constexpr std::array<Question, kQuestions> kQuestionTable{{
    {{}, AnswerKind::Text, {}},
    {"Your BBS name: ", AnswerKind::Text, {}},
    {"Your name: ", AnswerKind::Text, {}},
    // "0 for unlocked": ENTER takes the unlocked port rather than writing an empty line,
    // which the door would read as a broken configuration.
    {"Locked baud rate (0 for unlocked) :", AnswerKind::Speed, "0"},
    {"Ask for key pressed after entering line (Y/N): ", AnswerKind::YesNo, {}},
    {"Do you want a log file (Y/N) :", AnswerKind::YesNo, {}},
    {"Header color (1 to 15) :", AnswerKind::Colour, "12"},
    {"Typed line color (1 to 15) :", AnswerKind::Colour, "11"},
    {"Minimun security level :", AnswerKind::Level, "10"},
}};

// The dialogue is left (Ctrl-C, Ctrl-Break or a stop signal) without a file written, and
// with a non-zero exit code, until the file is in place.
void GuardDialogue(bool on) {
  CheckBreak = on;
  SetStopExit(on ? StopExit::SignalNumber : StopExit::Zero);
}

}  // namespace

int SetupDialogue() {
  if (Terminal().Headless()) {
    // A terminal that cannot be drawn on has had its cause said already.
    ConReportError(TerminalUnusable()
                       ? "muralsetup: this terminal cannot show the questions; mural.cfg was not changed."
                       : "muralsetup: no terminal to ask the questions on (standard input and output must be a "
                         "terminal); mural.cfg was not changed.");
    return kNoTerminalExit;
  }
  // Nothing is written before the last answer is in; a file that could not be written is
  // said at once all the same, before the sysop answers ten questions for nothing.
  if (int error = DosCheckWritable(kConfigName); error != 0) return ReportFileFailure(error);
  GuardDialogue(true);

  TextColor(Color::White);
  TextBackground(Color::Blue);
  ClrScr();

  TextBackground(Color::LightGrey);
  ConWriteLn(TitleBar());
  TextBackground(Color::Blue);

  ShortString boardType;
  std::string_view keyword;
  for (;;) {
    TextColor(Color::White);
    Ask("What type of Buletin Board System do tou use (TRIBBS, PCBOARD, GAP): ", boardType);
    keyword = BoardKeywordFor(boardType);
    if (!keyword.empty()) {
      ConWriteLn();
      break;
    }
    SayAccepted(BoardTypeHint());
  }
  TextColor(Color::White);

  // The next prompt names the board as the sysop typed it.
  ShortString pathPrompt("Path to ");
  pathPrompt += boardType.View();
  pathPrompt += " main files ( with \\ at the end) :";

  std::array<ShortString, kQuestions> lines;
  ShortString answer;
  for (int i = 0; i < kQuestions; ++i) {
    const Question& question = kQuestionTable[static_cast<size_t>(i)];
    bool last = i + 1 == kQuestions;
    for (;;) {
      Ask(i == 0 ? pathPrompt.View() : question.prompt, answer);
      if (answer.Empty() && !question.whenEmpty.empty()) answer = question.whenEmpty;
      bool accepted = Accept(question.kind, answer, lines[static_cast<size_t>(i)]);
      if (accepted && last) break;  // the last answer is followed by the closing lines
      TextColor(Color::White);
      if (!accepted) {
        SayAccepted(AcceptedHint(question.kind, question.whenEmpty));
        continue;
      }
      ConWriteLn();
      break;
    }
  }

  // The file gets the door's keyword for the board.
  TextWriter config;
  int error = config.Rewrite(kConfigName);
  if (error == 0) {
    config.WriteLine(keyword);
    for (const ShortString& line : lines) config.WriteLine(line);
    error = config.Close();
  }
  if (error != 0) return ReportFileFailure(error);
  GuardDialogue(false);

  ConWriteLn();
  ConWriteLn();
  TextColor(Color::LightRed);
  ConWrite("Configuration sucessful... Press a key...");
  if (ReadKey() == 0) ReadKey();  // a function key's scan code goes with it

  TextBackground(Color::Black);
  TextColor(Color::LightGrey);
  ClrScr();
  ConWriteLn("Thank you for using MuralBoard v1.3");
  ConWriteLn();
  return 0;
}
