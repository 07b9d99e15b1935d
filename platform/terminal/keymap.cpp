#include "platform/terminal/keymap.h"

#include <curses.h>

#include <array>

#include "platform/base/cp437.h"

namespace {

constexpr uint8_t kEnter = 0x0D;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kAltO = 24;  // what ESC O stands for when no key sequence follows

struct KeyScan {
  int keyCode;
  uint8_t scan;
};

// ncurses key codes and the PC scan codes of the same keys. The keypad's corner keys and
// the VT220 Find/Select keys are Home, End, PgUp and PgDn where terminals send them so
// (the Linux console, tmux and screen send Home as Find on some terminfo entries).
constexpr std::array<KeyScan, 28> kKeyScans{{
    {KEY_F(1), 59},  {KEY_F(2), 60},  {KEY_F(3), 61},   {KEY_F(4), 62},    {KEY_F(5), 63},
    {KEY_F(6), 64},  {KEY_F(7), 65},  {KEY_F(8), 66},   {KEY_F(9), 67},    {KEY_F(10), 68},
    {KEY_F(11), 133}, {KEY_F(12), 134}, {KEY_HOME, 71}, {KEY_UP, 72},      {KEY_PPAGE, 73},
    {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_END, 79},    {KEY_DOWN, 80},    {KEY_NPAGE, 81},
    {KEY_IC, 82},    {KEY_DC, 83},    {KEY_A1, 71},     {KEY_A3, 73},      {KEY_C1, 79},
    {KEY_C3, 81},    {KEY_FIND, 71},  {KEY_SELECT, 79},
}};

// Alt scan codes of the letters A to Z: the PC keyboard's rows QWERTYUIOP (16-25),
// ASDFGHJKL (30-38) and ZXCVBNM (44-50).
constexpr std::array<uint8_t, 26> kAltLetterScans{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

void Ground(KeyMatcher& m, KeyInputKind kind, uint32_t value, KeyQueue& keys);

void FeedCharacter(KeyMatcher& m, char32_t c, KeyQueue& keys) {
  switch (c) {
    case U'\r':
    case U'\n':
      keys.Push(kEnter);
      return;
    case U'\b':
    case kDelete:
      keys.Push(kBackspace);
      return;
    case kEscape:
      m.state = KeyMatchState::Escape;
      return;
    case 0:
      return;  // a 0 would read as the start of a function key
    default:
      break;
  }
  if (c < 0x80) {
    keys.Push(static_cast<uint8_t>(c));
    return;
  }
  if (m.eightBitMeta) {
    if (c <= 0xFF) {
      uint8_t scan = AltScanFromLetter(c & 0x7F);
      if (scan != 0) keys.PushScan(scan);
    }
    return;
  }
  // A glyph that stands for a control code on the PC (☺ for 1, ⌂ for 127) would be read as
  // that control key, so only printable code-page-437 characters are taken.
  int code = Cp437FromUnicode(c);
  if (code >= 0x20 && code != kDelete) keys.Push(static_cast<uint8_t>(code));
}

void Ground(KeyMatcher& m, KeyInputKind kind, uint32_t value, KeyQueue& keys) {
  m.state = KeyMatchState::Ground;
  if (kind == KeyInputKind::Character) {
    FeedCharacter(m, static_cast<char32_t>(value), keys);
    return;
  }
  auto code = static_cast<int>(value);
  if (code == KEY_ENTER) {
    keys.Push(kEnter);
  } else if (code == KEY_BACKSPACE) {
    keys.Push(kBackspace);
  } else if (code == KEY_BREAK) {
    keys.PushScan(Scan::CtrlBreak);
  } else if (uint8_t scan = ScanFromKeyCode(code); scan != 0) {
    keys.PushScan(scan);
  }
}

bool IsCharacter(KeyInputKind kind, uint32_t value, uint32_t low, uint32_t high) {
  return kind == KeyInputKind::Character && value >= low && value <= high;
}

void FeedInput(KeyMatcher& m, KeyInputKind kind, uint32_t value, KeyQueue& keys);

// The held bytes of a UTF-8 character that did not come whole: each is the Latin-1
// character of its value.
void GiveUpUtf8(KeyMatcher& m, KeyQueue& keys) {
  uint8_t held = m.utf8Held;
  m.utf8Held = m.utf8Length = 0;
  for (uint8_t i = 0; i < held; ++i) FeedInput(m, KeyInputKind::Character, m.utf8[i], keys);
}

// The smallest value of a UTF-8 character of each length: a longer form of a smaller one
// (an overlong "/" as C0 AF) is no character.
constexpr std::array<uint32_t, 5> kUtf8Smallest{0, 0, 0x80, 0x800, 0x10000};

void FeedByte(KeyMatcher& m, uint8_t b, KeyQueue& keys) {
  if (m.eightBitMeta) {  // not a UTF-8 terminal: every byte is a character of its own
    FeedInput(m, KeyInputKind::Character, b, keys);
    return;
  }
  if (m.utf8Held > 0) {
    if ((b & 0xC0) != 0x80) {
      GiveUpUtf8(m, keys);  // and b starts afresh below
    } else {
      m.utf8[m.utf8Held++] = b;
      if (m.utf8Held < m.utf8Length) return;
      uint32_t c = m.utf8[0] & (0x7F >> m.utf8Length);
      for (uint8_t i = 1; i < m.utf8Length; ++i) c = c << 6 | (m.utf8[i] & 0x3F);
      if (c < kUtf8Smallest[m.utf8Length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        GiveUpUtf8(m, keys);
        return;
      }
      m.utf8Held = m.utf8Length = 0;
      FeedInput(m, KeyInputKind::Character, c, keys);
      return;
    }
  }
  if (b >= 0xC0 && b <= 0xF7) {
    m.utf8[0] = b;
    m.utf8Held = 1;
    m.utf8Length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return;
  }
  FeedInput(m, KeyInputKind::Character, b, keys);  // ASCII, or a byte no character starts with
}

}  // namespace

uint8_t ScanFromKeyCode(int keyCode) {
  for (const KeyScan& k : kKeyScans)
    if (k.keyCode == keyCode) return k.scan;
  return 0;
}

uint8_t AltScanFromLetter(char32_t c) {
  if (c >= U'a' && c <= U'z') return kAltLetterScans[c - U'a'];
  if (c >= U'A' && c <= U'Z') return kAltLetterScans[c - U'A'];
  return 0;
}

void KeyFeed(KeyMatcher& m, KeyInputKind kind, uint32_t value, KeyQueue& keys) {
  if (kind == KeyInputKind::Byte) {
    FeedByte(m, static_cast<uint8_t>(value), keys);
    return;
  }
  GiveUpUtf8(m, keys);  // a key code cuts a character short
  FeedInput(m, kind, value, keys);
}

namespace {

void FeedInput(KeyMatcher& m, KeyInputKind kind, uint32_t value, KeyQueue& keys) {
  switch (m.state) {
    case KeyMatchState::Ground:
      Ground(m, kind, value, keys);
      return;
    case KeyMatchState::Escape:
      if (IsCharacter(kind, value, '[', '[')) {
        m.state = KeyMatchState::Csi;
      } else if (IsCharacter(kind, value, 'O', 'O')) {
        m.state = KeyMatchState::Ss3;
      } else if (uint8_t scan = kind == KeyInputKind::Character ? AltScanFromLetter(value) : 0; scan != 0) {
        m.state = KeyMatchState::Ground;
        keys.PushScan(scan);
      } else {
        keys.Push(kEscape);
        Ground(m, kind, value, keys);
      }
      return;
    case KeyMatchState::Csi:
      // A key sequence that the terminfo entry does not list: dropped whole, so that its
      // bytes do not arrive as typed text.
      if (IsCharacter(kind, value, 0x20, 0x3F)) return;
      if (IsCharacter(kind, value, 0x40, 0x7E)) {
        m.state = KeyMatchState::Ground;
        return;
      }
      Ground(m, kind, value, keys);
      return;
    case KeyMatchState::Ss3:
      if (IsCharacter(kind, value, 0x40, 0x7E)) {
        m.state = KeyMatchState::Ground;
        return;
      }
      keys.PushScan(kAltO);
      Ground(m, kind, value, keys);
      return;
  }
}

}  // namespace

void KeyExpire(KeyMatcher& m, KeyQueue& keys) {
  GiveUpUtf8(m, keys);
  switch (m.state) {
    case KeyMatchState::Escape:
      keys.Push(kEscape);
      break;
    case KeyMatchState::Ss3:
      keys.PushScan(kAltO);
      break;
    case KeyMatchState::Csi:  // an unfinished sequence: nothing anyone typed
    case KeyMatchState::Ground:
      break;
  }
  m.state = KeyMatchState::Ground;
}

bool KeyPending(const KeyMatcher& m) { return m.state != KeyMatchState::Ground || m.utf8Held > 0; }
