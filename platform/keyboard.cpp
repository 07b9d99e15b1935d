#include "platform/keyboard.h"

#include "platform/clock.h"

KeyQueue LocalKeys;

bool KeyPressed() {
  if (LocalKeys.Empty()) PumpEvents();
  return !LocalKeys.Empty();
}

uint8_t ReadKey() {
  while (!KeyPressed()) PlatformWait();
  return LocalKeys.Pop();
}
