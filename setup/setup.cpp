// The setup dialogue: ten questions on a blue screen, one line of "mural.cfg" each.
#include "setup/setup.h"

#include <array>
#include <string_view>

#include "platform/boardtypes.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/textfile.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/shortstring.h"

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

std::string_view DosErrorText(int error) {
  switch (error) {
    case DosError::kFileNotFound: return "file not found";
    case DosError::kPathNotFound: return "path not found";
    case DosError::kTooManyOpenFiles: return "too many open files";
    case DosError::kAccessDenied: return "access denied";
    case DosError::kDiskWriteError: return "disk write error";
    default: return "file error";
  }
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
  ConReportError(message);
  TextColor(Color::LightGrey);
  return error;
}

// One question: the prompt in white, the answer typed in yellow.
void Ask(std::string_view prompt, ShortString& answer) {
  ConWrite(prompt);
  TextColor(Color::Yellow);
  ConReadLn(answer);
}

}  // namespace

int SetupDialogue() {
  if (Terminal().Headless()) {
    ConReportError(
        "muralsetup: no terminal to ask the questions on (standard input and output must be a "
        "terminal); mural.cfg was not changed.");
    return kNoTerminalExit;
  }

  // The old configuration stays whole until the last answer is in: a dialogue that is
  // broken off (the terminal closed) does not leave the door without its settings.
  TextWriter config;
  if (int error = config.Rewrite(kConfigName); error != 0) return ReportFileFailure(error);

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
    ConWriteLn();
    keyword = BoardKeywordFor(boardType);
    if (!keyword.empty()) break;
  }
  // The file gets the door's keyword; the next prompt names the board as the sysop typed it.
  config.WriteLine(keyword);
  TextColor(Color::White);

  ShortString pathPrompt("Path to ");
  pathPrompt += boardType.View();
  pathPrompt += " main files ( with \\ at the end) :";

  struct Question {
    std::string_view prompt;
    std::string_view whenEmpty;  // written for an empty answer; empty: the answer as it is
  };
  const std::array<Question, 9> questions{{
      {pathPrompt.View(), {}},
      {"Your BBS name: ", {}},
      {"Your name: ", {}},
      {"Locked baud rate (0 for unlocked) :", {}},
      {"Ask for key pressed after entering line (Y/N): ", {}},
      {"Do you want a log file (Y/N) :", {}},
      {"Header color (1 to 15) :", "12"},
      {"Typed line color (1 to 15) :", "11"},
      {"Minimun security level :", "10"},
  }};

  ShortString answer;
  for (size_t i = 0; i < questions.size(); ++i) {
    Ask(questions[i].prompt, answer);
    if (answer.Empty()) answer = questions[i].whenEmpty;
    config.WriteLine(answer);
    if (i + 1 == questions.size()) break;  // the last answer is followed by the closing lines
    TextColor(Color::White);
    ConWriteLn();
  }

  if (int error = config.Close(); error != 0) return ReportFileFailure(error);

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
