// The PC keyboard: ordinary keys as their character code, function and cursor keys as 0
// followed by the PC scan code (F1-F10 59-68, Home 71, Alt-D 32, ...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/base/shortstring.h"

// Keys decoded by the terminal host and not yet read. A full queue drops new keys,
// as the PC's keyboard buffer does.
class KeyQueue {
 public:
  static constexpr int kCapacity = 64;
  bool Empty() const { return head_ == tail_; }
  int Count() const { return (tail_ - head_ + kCapacity) % kCapacity; }
  int Room() const { return kCapacity - 1 - Count(); }
  void Push(uint8_t code) {
    if (Room() < 1) return;
    codes_[static_cast<size_t>(tail_)] = code;
    tail_ = (tail_ + 1) % kCapacity;
  }
  // A function key: 0 and the scan code, both or neither.
  void PushScan(uint8_t scan) {
    if (Room() < 2) return;
    Push(0);
    Push(scan);
  }
  uint8_t Peek() const { return codes_[static_cast<size_t>(head_)]; }  // the next code; not when Empty
  uint8_t Pop() {
    uint8_t c = codes_[static_cast<size_t>(head_)];
    head_ = (head_ + 1) % kCapacity;
    return c;
  }
  void Clear() { head_ = tail_ = 0; }

 private:
  std::array<uint8_t, kCapacity> codes_{};
  int head_ = 0, tail_ = 0;
};

extern KeyQueue LocalKeys;

// PC scan codes that the system uses.
namespace Scan {
constexpr uint8_t AltD = 32;
constexpr uint8_t F1 = 59;
constexpr uint8_t F6 = 64;
constexpr uint8_t F7 = 65;
constexpr uint8_t F9 = 67;
constexpr uint8_t F10 = 68;
constexpr uint8_t Home = 71;
constexpr uint8_t CtrlBreak = 0;  // the BIOS puts Ctrl-Break in the buffer as 0, 0
}  // namespace Scan

constexpr uint8_t kCtrlC = 3;


// True when a key waits (looks at the terminal first, without blocking).
bool KeyPressed();
// The next key; waits for one.
uint8_t ReadKey();

// Reads a line typed at the local keyboard, with echo; BS rubs out; Enter ends it
// (and moves to the next line). A function key goes to functionKey when one is given (it may
// end the program), and is otherwise ignored.
void ConReadLn(ShortString& line, void (*functionKey)(uint8_t scanCode) = nullptr);

// Empties the queue.
void ResetKeyboard();
