#include "platform/terminal/keyboard.h"

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/system/process.h"
#include "platform/base/host.h"
#include "platform/machine/machine.h"

KeyQueue LocalKeys;

namespace {

constexpr int kRoomForAKey = 2;  // a function key takes two places in the queue

class KeyboardWaitSource final : public WaitSource {
 public:
  int InputFd() override { return Terminal().InputFd(); }
  // With no room left for a key, the keys stay in the terminal until the program reads some;
  // watched meanwhile, their descriptor would wake every sleep at once (a pause would spin).
  bool WantsInput() override { return LocalKeys.Room() >= kRoomForAKey; }
  void Pump() override {
    if (LocalKeys.Room() > 0) Terminal().ReadKeys(LocalKeys);
  }
};
KeyboardWaitSource keyboardWaitSource;
WaitSourceEntry keyboardWaitEntry(&keyboardWaitSource);

}  // namespace

void ResetKeyboard() { LocalKeys.Clear(); }

bool KeyPressed() {
  if (LocalKeys.Empty()) PumpEventsBetweenWaits();
  return !LocalKeys.Empty();
}

uint8_t ReadKey() {
  while (!KeyPressed()) PlatformWait();
  uint8_t key = LocalKeys.Pop();
  if (CheckBreak) {
    if (key == kCtrlC) HaltOnBreak();
    // A function key comes whole, so its scan code is in the queue already.
    if (key == 0 && !LocalKeys.Empty() && LocalKeys.Peek() == Scan::CtrlBreak) HaltOnBreak();
  }
  return key;
}

void ConReadLn(ShortString& line, void (*functionKey)(uint8_t scanCode)) {
  line.Clear();
  for (;;) {
    uint8_t k = ReadKey();
    if (k == 0) {  // a function key: its scan code follows
      uint8_t scan = ReadKey();
      if (functionKey) functionKey(scan);
      continue;
    }
    if (k == 0x0D) break;
    if (k == 0x08 || k == 0x7F) {
      if (!line.Empty()) {
        line.Truncate(line.Length() - 1);
        ConWrite("\x08 \x08");
      }
      continue;
    }
    if (k < 0x20 || line.Full()) continue;
    line.Append(static_cast<char>(k));
    ConWriteChar(k);
  }
  ConWriteChar(0x0D);
  ConWriteChar(0x0A);
}
