// The local ANSI screen. The door's text reaches the console one byte at a time through a
// small state machine; the sequences it knows are carried out on the console, the ones it
// does not know are dropped without a trace, and every other byte is drawn. The only state
// is the escape sequence received so far (its length is the parser state) and the cursor
// position kept by the save-cursor sequence, so a sequence may be split across writes.
#include "runtime/ansi.h"

#include "platform/console.h"

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kHt = 0x09;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr int kTabWidth = 8;

enum class AnsiState {
  Ground,     // no sequence open
  Escape,     // ESC received
  Bracket,    // ESC "[" received
  Parameter,  // ESC "[" and at least one parameter character
};

ShortString EscapeBuffer;
int AnsiSavedColumn = 1;
int AnsiSavedRow = 1;

AnsiState State() {
  switch (EscapeBuffer.Length()) {
    case 0: return AnsiState::Ground;
    case 1: return AnsiState::Escape;
    case 2: return AnsiState::Bracket;
    default: return AnsiState::Parameter;
  }
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Cursor columns and rows reach the console as their low 8 bits; the console leaves the
// cursor where it is when either is 0 or beyond the window.
void MoveCursor(int column, int row) { GotoXY(column & 0xFF, row & 0xFF); }

// TextAttr after one parameter of "m".
uint8_t ApplyColorParameter(uint8_t attr, uint16_t p) {
  constexpr const auto& kPcColor = kPcToAnsiColour;  // its own inverse: ANSI colour k is PC colour kPcColor[k]
  if (p == 0) return 0x07;
  if (p == 1) return static_cast<uint8_t>(attr | 0x08);
  if (p == 5) return static_cast<uint8_t>(attr | 0x80);
  if (p >= 30 && p <= 37) return static_cast<uint8_t>((attr & 0xF8) | kPcColor[p - 30]);
  if (p >= 40 && p <= 47) return static_cast<uint8_t>((attr & 0x8F) | (kPcColor[p - 40] << 4));
  return attr;
}

// Removes a ";" at the front of p; true when there was one.
bool TakeSeparator(ShortString& p) {
  if (p.Empty() || p[0] != ';') return false;
  p.Erase(0, 1);
  return true;
}

// Carries out the collected sequence whose final byte is c.
void CarryOut(uint8_t c) {
  ShortString p = EscapeBuffer;
  p.Erase(0, 2);  // ESC "["
  p.Append(static_cast<char>(c));
  uint16_t first = TakeNumber(p);
  switch (c) {
    case 'H':
    case 'F':
      if (p[0] != ';') {
        MoveCursor(1, first);
      } else if (p.Length() > 1 && IsDigit(p.Byte(1))) {
        TakeSeparator(p);
        MoveCursor(TakeNumber(p), first);
      }
      break;
    case 'A': MoveCursor(WhereX(), WhereY() - first); break;
    case 'B': MoveCursor(WhereX(), WhereY() + first); break;
    case 'C': MoveCursor(WhereX() + first, WhereY()); break;
    case 'D': MoveCursor(WhereX() - first, WhereY()); break;
    case 'J':
      if (first == 2) ClrScr();
      break;
    case 'm':
      TextAttr = ApplyColorParameter(TextAttr, first);
      while (TakeSeparator(p)) TextAttr = ApplyColorParameter(TextAttr, TakeNumber(p));
      break;
    default:
      break;  // an unknown final byte: the sequence is dropped
  }
}

void GroundChar(uint8_t c) {
  switch (c) {
    case kEsc:
      EscapeBuffer.Append(static_cast<char>(kEsc));
      break;
    case kNul:
      break;
    case kBs:
    case kDel:
      // Rub out: the character left of the cursor is blanked and the cursor ends on it.
      if (WhereX() > 1) ConWrite("\x08 \x08");
      break;
    case kHt:
      do ConWriteChar(' ');
      while (WhereX() % kTabWidth != 1);
      break;
    case kFf:
      ClrScr();
      break;
    default:
      ConWriteChar(c);
  }
}

void EscapeChar(uint8_t c) {
  if (c == '[') {
    EscapeBuffer.Append('[');
    return;
  }
  ConWriteChar(kEsc);  // the held ESC was no sequence: it shows as its glyph
  if (c == kEsc) return;  // the new ESC opens a sequence of its own
  ConWriteChar(c);
  EscapeBuffer.Clear();
}

void BracketChar(uint8_t c) {
  if (IsDigit(c)) {
    EscapeBuffer.Append(static_cast<char>(c));
    return;
  }
  EscapeBuffer.Clear();
  switch (c) {
    case 's':
      AnsiSavedRow = WhereY();
      AnsiSavedColumn = WhereX();
      break;
    case 'u': MoveCursor(AnsiSavedColumn, AnsiSavedRow); break;
    case 'K': ClrEol(); break;
    case 'H':
    case 'F': MoveCursor(1, 1); break;
    case 'A': MoveCursor(WhereX(), WhereY() - 1); break;
    case 'B': MoveCursor(WhereX(), WhereY() + 1); break;
    case 'C': MoveCursor(WhereX() + 1, WhereY()); break;
    case 'D': MoveCursor(WhereX() - 1, WhereY()); break;
    default:
      break;  // ";", "J", "m" and the rest: dropped without a trace
  }
}

void ParameterChar(uint8_t c) {
  if (IsDigit(c) || c == ';') {
    EscapeBuffer.Append(static_cast<char>(c));  // a full buffer drops it
    return;
  }
  CarryOut(c);
  EscapeBuffer.Clear();
}

}  // namespace

uint16_t TakeNumber(ShortString& s) {
  uint16_t n = 0;
  int digits = 0;
  while (digits < s.Length() && IsDigit(s.Byte(digits))) {
    n = static_cast<uint16_t>(n * 10 + (s.Byte(digits) - '0'));
    ++digits;
  }
  s.Erase(0, digits);
  return n;
}

void LocalAnsiChar(uint8_t c) {
  switch (State()) {
    case AnsiState::Ground: GroundChar(c); break;
    case AnsiState::Escape: EscapeChar(c); break;
    case AnsiState::Bracket: BracketChar(c); break;
    case AnsiState::Parameter: ParameterChar(c); break;
  }
}

void LocalWrite(std::string_view s) {
  for (char c : s) LocalAnsiChar(static_cast<uint8_t>(c));
}

void ResetAnsiState() {
  EscapeBuffer.Clear();
  AnsiSavedColumn = 1;
  AnsiSavedRow = 1;
}
