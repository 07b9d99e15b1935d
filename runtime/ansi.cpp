// Stand-in until the interpreter lands: every byte goes straight to the console.
#include "runtime/ansi.h"

#include "platform/console.h"

void LocalWrite(std::string_view s) {
  for (char c : s) LocalAnsiChar(static_cast<uint8_t>(c));
}
void LocalAnsiChar(uint8_t c) { ConWriteChar(c); }
uint16_t TakeNumber(ShortString&) { return 0; }
void ResetAnsiState() {}
