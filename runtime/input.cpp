// Stand-in until key input lands.
#include "runtime/input.h"

#include "platform/keyboard.h"

bool ChatActive = false;

uint8_t DoorReadKey() { return ReadKey(); }
void DoorReadLine(ShortString& line) { line.Clear(); }
uint8_t ReadLocalKey() { return ReadKey(); }
