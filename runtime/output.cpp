// Stand-in until door output lands.
#include "runtime/output.h"

#include "platform/console.h"
#include "runtime/ansi.h"
#include "runtime/caller.h"
#include "runtime/serial.h"
#include "runtime/status.h"

void SendString(std::string_view s) {
  for (char c : s) ComSendChar(static_cast<uint8_t>(c));
}
ShortString AnsiColorCode(uint16_t) { return {}; }
void LocalSetColor(int16_t fg, int16_t bg) { TextAttr = static_cast<uint8_t>(fg | (bg << 4)); }
void DoorWrite(std::string_view s) {
  LocalWrite(s);
  if (CallerInfo.BaudRate != 0) SendString(s);
}
void DoorWriteLn(std::string_view s) {
  DoorWrite(s);
  DoorWrite("\r\n");
}
void DoorSetColor(int16_t fg, int16_t bg) {
  if (CallerInfo.AnsiMode) LocalSetColor(fg, bg);
}
int16_t DoorForeground() { return TextAttr & 0x0F; }
int16_t DoorBackground() { return TextAttr >> 4; }
void DoorClearScreen() {
  ClrScr();
  StatusLine(false);
}
void DoorGotoXY(int16_t x, int16_t y) { GotoXY(x, y); }
