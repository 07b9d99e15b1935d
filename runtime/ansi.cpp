// The local ANSI screen. The door's text reaches the console one byte at a time through a
// small state machine; the sequences it knows are carried out on the console, the ones it
// does not know are dropped without a trace, and every other byte is drawn. The only state
// is the escape sequence received so far (its length is the parser state) and the cursor
// position kept by the save-cursor sequence, so a sequence may be split across writes.
#include "runtime/ansi.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/terminal/console.h"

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
bool IsParameter(uint8_t c) { return IsDigit(c) || c == ';'; }

// Cursor columns and rows reach the console as their low 8 bits; the console leaves the
// cursor where it is when either is 0 or beyond the window.
void MoveCursor(int column, int row) { GotoXY(column & 0xFF, row & 0xFF); }

// TextAttr after one parameter of "m".
uint8_t ApplyColorParameter(uint8_t attr, uint16_t p) {
  constexpr const auto& kPcColor = kPcToAnsiColour;  // its own inverse: ANSI colour k is PC colour kPcColor[k]
  // Each parameter below 48 keeps the bits of its mask and sets its bits; any other leaves
  // TextAttr as it is. One look-up, as the colour sequences come thick in the door's text.
  struct Change {
    uint8_t keep = 0xFF, set = 0;
  };
  static constexpr auto kChanges = [] {
    std::array<Change, 49> t{};
    t[0] = {0x00, 0x07};  // light grey on black, no bright, no blink
    t[1] = {0xFF, 0x08};  // bright
    t[5] = {0xFF, 0x80};  // blink
    for (int k = 0; k < 8; ++k) {
      t[static_cast<size_t>(30 + k)] = {0xF8, kPcColor[k]};  // foreground; bright stays
      t[static_cast<size_t>(40 + k)] = {0x8F, static_cast<uint8_t>(kPcColor[k] << 4)};  // background; blink stays
    }
    return t;
  }();
  const Change& change = kChanges[p < 48 ? p : 48];
  return static_cast<uint8_t>((attr & change.keep) | change.set);
}

// What a sequence's parameter characters say, read from their front in one pass, each number
// as TakeNumber reads it and each ";" starting the next one (an empty one reads as 0). Only
// the first two numbers steer a move; the colour is what TextAttr becomes when the sequence
// is "m": every number applied in turn, so that no number needs keeping.
struct Parameters {
  uint16_t first = 0, second = 0;
  int count = 0;
  bool secondHasDigit = false;  // a digit right after the first ";"
  uint8_t colour = 0;
};

// Reads the numbers at the front of the count characters at p; returns how many characters
// they took. p holds only parameter characters, or ends in a byte that is none.
size_t ReadParameters(const uint8_t* p, size_t count, Parameters& out) {
  const uint8_t* at = p;
  const uint8_t* const end = p + count;
  Parameters r;
  r.colour = TextAttr;
  for (;;) {
    uint16_t n = 0;
    while (at != end && IsDigit(*at)) n = static_cast<uint16_t>(n * 10 + (*at++ - '0'));
    r.colour = ApplyColorParameter(r.colour, n);
    if (r.count == 0) r.first = n;
    else if (r.count == 1) r.second = n;
    ++r.count;
    if (at == end || *at != ';') break;
    ++at;
    if (r.count == 1) r.secondHasDigit = at != end && IsDigit(*at);
  }
  out = r;
  return static_cast<size_t>(at - p);
}

// Carries out a sequence with the numbers of its parameters and its final byte c.
[[gnu::always_inline]] inline void CarryOut(const Parameters& p, uint8_t c) {
  uint16_t first = p.first;
  switch (c) {
    case 'H':
    case 'F':
      // Row alone; row and column when a digit follows the ";"; a ";" and no digit: nothing.
      if (p.count == 1)
        MoveCursor(1, first);
      else if (p.secondHasDigit)
        MoveCursor(p.second, first);
      break;
    case 'A': MoveCursor(WhereX(), WhereY() - first); break;
    case 'B': MoveCursor(WhereX(), WhereY() + first); break;
    case 'C': MoveCursor(WhereX() + first, WhereY()); break;
    case 'D': MoveCursor(WhereX() - first, WhereY()); break;
    case 'J':
      if (first == 2) ClrScr();
      break;
    case 'm': TextAttr = p.colour; break;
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
  if (IsParameter(c)) {
    EscapeBuffer.Append(static_cast<char>(c));  // a full buffer drops it
    return;
  }
  Parameters p;
  std::string_view held = EscapeBuffer.View().substr(2);  // behind ESC "["
  ReadParameters(reinterpret_cast<const uint8_t*>(held.data()), held.size(), p);
  CarryOut(p, c);
  EscapeBuffer.Clear();
}

// Bytes that the ground state hands to the console as they are.
// (A table: the door's text is scanned for them byte by byte.)
constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<size_t>(c)] = c != kEsc && c != kNul && c != kBs && c != kHt && c != kFf && c != kDel;
  return t;
}();
bool IsPlain(uint8_t c) { return kPlain[c]; }

// At ground: carries out a sequence that lies whole at the front of s (ESC "[" and a letter,
// or ESC "[", parameters and a final byte) straight from s, and removes it. The result is
// what the byte-by-byte steps give: EscapeBuffer ends empty either way, and the parameter
// characters it would have dropped once full are left out here as well. A sequence that
// goes on past s waits in EscapeBuffer, as the steps leave it. False when s holds no more
// than ESC "[" or ESC and no "[": the bytes then take the steps one by one.
bool TakeWholeSequence(std::string_view& s) {
  if (s.size() < 3 || s[1] != '[') return false;
  auto third = static_cast<uint8_t>(s[2]);
  if (!IsDigit(third)) {
    BracketChar(third);
    s.remove_prefix(3);
    return true;
  }
  // EscapeBuffer would keep 253 parameter characters and drop the rest.
  constexpr size_t kKept = ShortString::kMaxLength - 2;
  Parameters p;
  size_t end = 2 + ReadParameters(reinterpret_cast<const uint8_t*>(s.data()) + 2, std::min(s.size() - 2, kKept), p);
  if (end == 2 + kKept)
    while (end < s.size() && IsParameter(static_cast<uint8_t>(s[end]))) ++end;
  if (end == s.size()) {
    // The sequence goes on past s: EscapeBuffer keeps what the steps would have kept of it.
    EscapeBuffer.Assign(s);
    s.remove_prefix(s.size());
    return true;
  }
  CarryOut(p, static_cast<uint8_t>(s[end]));
  s.remove_prefix(end + 1);
  return true;
}

// The longest sequence that TakeCursorPosition takes: ESC "[" 999 ";" 999 "H".
constexpr size_t kLongestCursorPosition = 10;

constexpr unsigned kNoNumber = 1000;

// The number of one to three digits at at, read in a step or three rather than a digit at a
// time, and at moved past it; kNoNumber when at holds no digit. Reads three bytes at most.
unsigned ShortNumber(const uint8_t*& at) {
  auto digit = [](uint8_t c) { return static_cast<unsigned>(c) - '0'; };  // above 9: no digit
  unsigned n = digit(at[0]), d = 0;
  if (n > 9) return kNoNumber;
  if ((d = digit(at[1])) > 9) {
    at += 1;
  } else if (n = n * 10 + d; (d = digit(at[2])) > 9) {
    at += 2;
  } else {
    n = n * 10 + d;
    at += 3;
  }
  return n;
}

// At ground: the sequence the door sends for every cursor position, ESC "[" row ";" column
// "H" (or "F"), with numbers of one to three digits, read and carried out straight from s;
// its numbers cannot wrap, and the move is the one CarryOut makes. It reads no further than
// kLongestCursorPosition bytes, so s must hold that many. False for any other sequence:
// TakeWholeSequence then takes it.
bool TakeCursorPosition(std::string_view& s) {
  const auto* const start = reinterpret_cast<const uint8_t*>(s.data());
  if (start[1] != '[') return false;
  const uint8_t* at = start + 2;
  unsigned row = ShortNumber(at);
  if (row == kNoNumber || *at != ';') return false;  // a fourth digit shows as no ";"
  ++at;
  unsigned column = ShortNumber(at);
  if (column == kNoNumber || (*at != 'H' && *at != 'F')) return false;
  MoveCursor(static_cast<int>(column), static_cast<int>(row));
  s.remove_prefix(static_cast<size_t>(at + 1 - start));
  return true;
}

// At ground: the sequences the door sends all the time (colours, cursor positions), whose
// every number has one to three digits, read and carried out straight from s with
// ShortNumber. The result is what TakeWholeSequence gives. False, with nothing done, for any
// other sequence (an empty number, a longer one, one that ends past s or goes beyond what
// EscapeBuffer keeps): TakeWholeSequence then takes it.
bool TakeShortSequence(std::string_view& s) {
  const auto* const start = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* const end = start + s.size();
  if (s.size() < 3 || start[1] != '[') return false;
  constexpr std::ptrdiff_t kKept = ShortString::kMaxLength - 2;  // parameter characters kept
  constexpr std::ptrdiff_t kLongestNumber = 3;
  const uint8_t* at = start + 2;
  // The number at at, and at moved past it; false for none, or one that is too long or may
  // end past s or past what EscapeBuffer keeps.
  auto number = [&at, start, end](uint16_t& out) {
    if (end - at <= kLongestNumber || at - start + kLongestNumber > 2 + kKept) return false;
    unsigned n = ShortNumber(at);
    if (n == kNoNumber || IsDigit(*at)) return false;  // none, or a fourth digit
    out = static_cast<uint16_t>(n);
    return true;
  };
  Parameters p;
  if (!number(p.first)) return false;
  p.count = 1;
  if (*at == ';') {
    ++at;
    if (!number(p.second)) return false;
    p.count = 2;
    p.secondHasDigit = true;  // no number here is empty
  }
  // The colour only when it counts: a move needs none.
  if (*at == ';' || *at == 'm') {
    p.colour = ApplyColorParameter(TextAttr, p.first);
    if (p.count == 2) p.colour = ApplyColorParameter(p.colour, p.second);
    for (uint16_t n = 0; *at == ';'; ++p.count) {
      ++at;
      if (!number(n)) return false;
      p.colour = ApplyColorParameter(p.colour, n);
    }
  }
  CarryOut(p, *at);
  s.remove_prefix(static_cast<size_t>(at + 1 - start));
  return true;
}

}  // namespace

uint16_t TakeNumber(std::string_view& s) {
  uint16_t n = 0;
  size_t digits = 0;
  while (digits < s.size() && IsDigit(static_cast<uint8_t>(s[digits]))) {
    n = static_cast<uint16_t>(n * 10 + (s[digits] - '0'));
    ++digits;
  }
  s.remove_prefix(digits);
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
  // At ground, runs of plain text go to the console at once and whole sequences are carried
  // out where they lie; everything else takes the interpreter's steps byte by byte.
  while (!s.empty()) {
    if (EscapeBuffer.Empty()) {
      if (s[0] == static_cast<char>(kEsc)) {
        // Sequences come in runs (a screen drawn piece by piece): they stay at ground.
        bool took = false;
        while (s.size() >= kLongestCursorPosition && s[0] == static_cast<char>(kEsc) && TakeCursorPosition(s))
          took = true;
        while (!s.empty() && s[0] == static_cast<char>(kEsc) && TakeShortSequence(s)) took = true;
        if (took || TakeWholeSequence(s)) continue;
      } else {
        size_t plain = 0;
        while (plain < s.size() && IsPlain(static_cast<uint8_t>(s[plain]))) ++plain;
        if (plain > 0) {
          ConWrite(s.substr(0, plain));
          s.remove_prefix(plain);
          continue;
        }
      }
    } else if (State() == AnsiState::Parameter) {
      // The rest of a sequence begun in an earlier write: its parameter characters at once.
      size_t run = 0;
      while (run < s.size() && IsParameter(static_cast<uint8_t>(s[run]))) ++run;
      if (run > 0) {
        EscapeBuffer.Append(s.substr(0, run));  // a full buffer drops the rest
        s.remove_prefix(run);
        continue;
      }
    }
    LocalAnsiChar(static_cast<uint8_t>(s[0]));
    s.remove_prefix(1);
  }
}

void ResetAnsiState() {
  EscapeBuffer.Clear();
  AnsiSavedColumn = 1;
  AnsiSavedRow = 1;
}
