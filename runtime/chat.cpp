// The sysop chat. Both sides see the same text: everything is written with DoorWrite, which
// shows it on the local screen and sends it to the caller. The chat starts from inside a
// wait for input (F10) and returns into it.
#include "runtime/chat.h"

#include <array>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/status.h"

bool ChatActive = false;

void ResetChat() { ChatActive = false; }

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kDelete = 0x7F;  // most terminals send it for their Backspace key
constexpr char kSeparator = '\xCD';  // ═

constexpr int kRowCells = 80;
constexpr int kLastTypingColumn = 79;  // a row holds 79 characters; the 80th is carried
constexpr int kRepaintSeconds = 60;    // the line chat's status area is brought up to date
constexpr int kEndPauseMs = 1000;
constexpr int kTicksPerSecond = 18;
constexpr int16_t kNoByte = -1;
constexpr int32_t kSlowLine = 2400;  // below it the terminal gets 6 seconds to answer

constexpr int16_t kSysopColour = 15;   // white
constexpr int16_t kCallerColour = 11;  // light cyan

// One half of the split chat: where its next character goes, and its rows.
struct ChatSide {
  int16_t row, column;
  int16_t colour, firstRow, lastRow, restartRow;
};

constexpr ChatSide kSysopHalf{1, 1, kSysopColour, 1, 10, 5};
constexpr ChatSide kCallerHalf{12, 1, kCallerColour, 12, 21, 16};

std::array<uint8_t, kVideoBytes> ChatScreen;
std::array<uint8_t, 4 * kRowCells * 2> ChatRows;
int32_t ChatMark = 0;

bool Remote() { return CallerInfo.BaudRate != 0; }

void WriteByte(uint8_t c) {
  const char ch = static_cast<char>(c);
  DoorWrite(std::string_view(&ch, 1));
}

void WriteRubOut(int times) {
  for (int i = 0; i < times; ++i) DoorWrite("\b \b");
}

// The characters of ChatRows' first count cells.
ShortString SavedCharacters(int count) {
  ShortString s;
  for (int i = 0; i < count; ++i) s.Append(static_cast<char>(ChatRows[static_cast<size_t>(2 * i)]));
  return s;
}

// ---- Split chat ----

class SplitChat {
 public:
  void Run() {
    SetUp();
    for (;;) {
      if (KeyPressed()) {
        uint8_t c = DoorReadKey();  // the sysop's, also after a function key was carried out
        if (c == kFormFeed || c == kNul) continue;
        if (!Typed(sysop_, c, true)) return;
      } else if (Remote() && ComCharReady()) {
        uint8_t c = DoorReadKey();  // a local key pressed meanwhile wins and shows here
        if (c == kFormFeed) continue;
        Typed(caller_, c, false);
      } else {
        // A caller who hangs up is noticed at once; the input's own test gives the message.
        if (Remote() && !ComCarrier()) DoorReadKey();
        PlatformWait();
      }
    }
  }

 private:
  void SetUp() {
    DoorWrite("\x0C");
    DoorGotoXY(1, 11);
    DoorSetColor(14, 0);
    std::array<char, kRowCells> rule;
    rule.fill(kSeparator);
    DoorWrite(std::string_view(rule.data(), rule.size()));
    DoorGotoXY(33, 11);
    DoorWrite("[");
    DoorSetColor(10, 0);
    DoorWrite(" Chat Mode ");
    DoorSetColor(14, 0);
    DoorWrite("]");
    DoorGotoXY(1, 1);
    DoorSetColor(kSysopColour, 0);
  }

  // One character of a side; false when it ends the chat.
  bool Typed(ChatSide& side, uint8_t c, bool fromSysop) {
    if (typedLast_ != &side) {
      typedLast_ = &side;
      DoorSetColor(side.colour, 0);
      DoorGotoXY(side.column, side.row);
    }
    if (fromSysop && c == kEscape) return false;
    if (c == kDelete) c = kBackspace;

    if (c == kReturn || (c == kBlank && side.column == kLastTypingColumn)) {
      NextRow(side);
      DoorGotoXY(1, side.row);
    } else if (c == kBackspace) {
      if (side.column != 1) {  // never joins two rows
        WriteRubOut(1);
        --side.column;
      }
    } else if (side.column < kRowCells) {
      WriteByte(c);
      ++side.column;
    } else {
      ScreenSave(1, side.row, kRowCells, side.row, ChatRows.data());
      ShortString carried = CarryWord(SavedCharacters(kLastTypingColumn), c);
      NextRow(side);
      DoorGotoXY(1, side.row);
      DoorWrite(carried);
      side.column = static_cast<int16_t>(carried.Length() + 1);
    }
    return true;
  }

  static void NextRow(ChatSide& side) {
    ++side.row;
    side.column = 1;
    if (side.row == side.lastRow + 1) {
      ScrollChatArea(side.colour);
      side.row = side.restartRow;
    }
  }

  ChatSide sysop_ = kSysopHalf;
  ChatSide caller_ = kCallerHalf;
  ChatSide* typedLast_ = &sysop_;  // at the start the sysop counts as the side that typed last
};

// ---- Line chat ----

// One character of either side; false when it ends the chat (the sysop's ESC).
bool LineChatTyped(uint8_t c, bool fromSysop) {
  if (c == kDelete) c = kBackspace;
  if (c == kReturn) {
    DoorWriteLn();
    DoorWriteLn();
  } else if (fromSysop && c == kEscape) {
    return false;
  } else if (c == kBlank || c == kBackspace) {
    WriteByte(c);  // BS moves back on the caller's screen without erasing
  } else {
    LineChatWrite(c);
  }
  return true;
}

void RunLineChat() {
  DoorWriteLn();
  DoorWriteLn("Chat mode entered..........");
  DoorWriteLn();
  for (;;) {
    if (Remote() && !ComCarrier()) Halt(0);
    if (SecondsSince(ChatMark) > kRepaintSeconds) {
      StatusLine(false);
      ChatMark = MonotonicSeconds();
    }
    bool busy = false;
    if (KeyPressed()) {
      busy = true;
      uint8_t c = ReadLocalKey();  // 0: a function key was carried out
      if (c != kNul && !LineChatTyped(c, true)) break;
    }
    if (Remote() && ComCharReady()) {
      busy = true;
      LineChatTyped(ComReadChar(), false);
    }
    if (!busy) PlatformWait();
  }
  ChatActive = false;
  DoorWriteLn();
  DoorWriteLn("Chat mode ended..........");
  Delay(kEndPauseMs);
}

}  // namespace

void ChatMode() {
  ChatActive = true;
  ChatMark = MonotonicSeconds();
  const int16_t column = static_cast<int16_t>(WhereX());
  const int16_t row = static_cast<int16_t>(WhereY());
  const int16_t fg = DoorForeground();
  const int16_t bg = DoorBackground();
  ScreenSave(1, 1, kScreenColumns, kScreenRows, ChatScreen.data());

  if (CallerInfo.AnsiMode || DetectAnsi()) {
    // A caller whose terminal answered counts as ANSI until the door's screen is back, so
    // that the layout's cursor moves and colours, and the repaint's, reach both screens.
    const bool ansiMode = CallerInfo.AnsiMode;
    CallerInfo.AnsiMode = true;
    SplitChat chat;
    SetCallerInput(CallerInput::kAsTyped);
    chat.Run();
    SetCallerInput(CallerInput::kKeys);
    ChatActive = false;
    RepaintScreen(ChatScreen.data(), column, row, fg, bg);
    CallerInfo.AnsiMode = ansiMode;
  } else {
    RunLineChat();
    // The caller's bytes went to the local screen as typed, colour sequences too; a caller
    // without ANSI takes no colour, so only the local screen's colours are set back, before
    // the repaint clears and redraws in them.
    LocalSetColor(fg, bg);
    RepaintScreen(ChatScreen.data(), column, row, fg, bg);
  }
}

ShortString CarryWord(std::string_view line, uint8_t c) {
  ShortString carried;
  if (c == kBlank) return carried;  // the blank only moves the typing on
  size_t blank = line.rfind(' ');
  if (blank == std::string_view::npos) {
    DoorWriteLn();
  } else {
    const int b = static_cast<int>(blank) + 1;  // its column
    WriteRubOut(kRowCells - b);                 // the blank and the word after it
    carried.Assign(line.substr(blank + 1));
  }
  carried.Append(static_cast<char>(c));
  return carried;
}

void ScrollChatArea(int16_t colour) {
  const ChatSide& half = colour == kSysopColour ? kSysopHalf : kCallerHalf;
  ScreenSave(1, half.lastRow - 3, kRowCells, half.lastRow, ChatRows.data());
  DoorGotoXY(1, half.firstRow);
  for (int16_t r = half.firstRow; r <= half.lastRow; ++r) DoorWriteLn("\x1B[K");
  DoorGotoXY(1, half.firstRow);
  DoorSetColor(colour, 0);
  // The attributes are not used: the four rows come back in the half's colour.
  for (int r = 0; r < 4; ++r) {
    std::array<char, kRowCells> text;
    for (int i = 0; i < kRowCells; ++i) text[static_cast<size_t>(i)] = static_cast<char>(ChatRows[static_cast<size_t>((r * kRowCells + i) * 2)]);
    DoorWrite(std::string_view(text.data(), text.size()));
  }
}

void LineChatWrite(uint8_t c) {
  if (WhereX() != kRowCells) {
    WriteByte(c);
    return;
  }
  ScreenSave(1, WhereY(), kLastTypingColumn, WhereY(), ChatRows.data());
  ShortString line = SavedCharacters(kLastTypingColumn);
  int b = kLastTypingColumn;
  while (b >= 2 && line[b - 1] != ' ') --b;
  if (b < 2) {  // no blank, or only one in column 1: the character simply goes on
    WriteByte(c);
    return;
  }
  WriteRubOut(kLastTypingColumn - b);  // the word after the blank; the blank stays
  DoorWriteLn(" ");
  for (int i = b; i < kLastTypingColumn; ++i) WriteByte(line.Byte(i));
  WriteByte(c);
}

bool DetectAnsi() {
  if (!Remote()) return true;
  while (ComCarrier() && ComCharReady()) ComReadChar();  // nothing old is taken for the answer
  // The request, then each of its four characters rubbed out on a terminal that shows them.
  DoorWrite("\x1B[6n\b \b\b \b\b \b\b \b");
  if (WaitChar(CallerInfo.BaudRate < kSlowLine ? 6 : 3) != kEscape) return false;
  while (ComCarrier()) {
    if (WaitChar(1) == kNoByte) break;  // the rest of the answer is dropped
  }
  return true;
}

int16_t WaitChar(int16_t seconds) {
  int32_t ticks = kTicksPerSecond * seconds;
  uint16_t last = static_cast<uint16_t>(BiosTicks());
  for (;;) {
    if (!ComCarrier()) Halt(0);
    if (ComCharReady()) return ComReadChar();
    // Read again with nothing else done, the tick counter waits for the next tick.
    const uint16_t now = static_cast<uint16_t>(BiosTicks());
    if (now != last) {
      last = now;
      if (--ticks <= 0) return kNoByte;
    }
  }
}
