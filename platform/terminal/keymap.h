// Decoding of the terminal's keys into PC key codes: ordinary characters as their
// code-page-437 code, function and cursor keys as 0 and the PC scan code.
//
// A pure matcher. The terminal host hands it what ncursesw has read (a byte or a KEY_ code),
// one at a time; an ESC that may start an Alt key or an unknown escape sequence, and a
// UTF-8 character under way, are held until the next input or until the host, after its
// ESC delay, calls KeyExpire.
#pragma once

#include <array>
#include <cstdint>

#include "platform/terminal/keyboard.h"

enum class KeyInputKind {
  Character,  // a Unicode character
  KeyCode,    // an ncurses KEY_ code
  // A byte as the terminal sent it (getch returned it). A UTF-8 terminal's bytes are put
  // together into characters here rather than by ncursesw, whose wide read throws away all
  // input that is waiting when one byte is not UTF-8; such a byte is taken as the Latin-1
  // character of its value (one key or none), and the bytes after it as they come.
  Byte,
};

enum class KeyMatchState {
  Ground,
  Escape,  // ESC seen: an Alt key, a lone ESC or the start of a sequence ncurses did not know
  Csi,     // ESC [ seen: parameters and intermediates until the final byte are swallowed
  Ss3,     // ESC O seen: one more character ends it (or it was Alt-O)
};

struct KeyMatcher {
  KeyMatchState state = KeyMatchState::Ground;
  // A character from 0x80 to 0xFF is a key with the meta bit (Alt) set. Only sound when the
  // terminal's input is not UTF-8: in a UTF-8 terminal such characters are Latin-1 letters.
  bool eightBitMeta = false;
  // The bytes so far of a UTF-8 character (Byte inputs), and how many it has in all.
  std::array<uint8_t, 4> utf8{};
  uint8_t utf8Held = 0, utf8Length = 0;
};

// The PC scan code for an ncurses KEY_ code, or 0 when the key has none.
uint8_t ScanFromKeyCode(int keyCode);
// The PC Alt scan code for a letter (either case), or 0 when c is not a letter.
uint8_t AltScanFromLetter(char32_t c);

// Takes one input and pushes what it completes onto keys.
void KeyFeed(KeyMatcher& m, KeyInputKind kind, uint32_t value, KeyQueue& keys);
// The ESC delay has passed with nothing more: a held ESC is the ESC key itself.
void KeyExpire(KeyMatcher& m, KeyQueue& keys);
// True while the matcher holds input that a following key may still complete.
bool KeyPending(const KeyMatcher& m);
