#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

KeyQueue LocalKeys;

bool KeyPressed() {
  if (LocalKeys.Empty()) PumpEvents();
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
