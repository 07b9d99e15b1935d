// Door output: every text is shown on the local screen first, through the ANSI interpreter,
// and then, in a remote call, the same bytes go to the caller. Colour and cursor operations
// do nothing at all for a caller without ANSI.
#include "runtime/output.h"

#include "platform/terminal/console.h"
#include "runtime/ansi.h"
#include "runtime/caller.h"
#include "runtime/serial.h"
#include "runtime/status.h"

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kLineEnd = "\r\n";

CallerBytesWatcher callerBytesWatcher = nullptr;

bool Remote() { return CallerInfo.BaudRate != 0 || callerBytesWatcher != nullptr; }

uint16_t Combine(int16_t fg, int16_t bg) { return static_cast<uint16_t>(fg | (bg << 4)); }

}  // namespace

void WatchCallerBytes(CallerBytesWatcher watcher) { callerBytesWatcher = watcher; }

void SendString(std::string_view s) {
  if (callerBytesWatcher) callerBytesWatcher(s);
  for (char c : s) ComSendChar(static_cast<uint8_t>(c));
}

ShortString AnsiColorCode(uint16_t attr) {
  // The same colour order for the foreground and the background.
  auto ansiDigit = [](int pc) { return static_cast<char>('0' + kPcToAnsiColour[static_cast<size_t>(pc)]); };
  ShortString s;
  s.Append(kEsc);
  s.Append("[0");
  if (attr & 0x80) s.Append(";5");
  if (attr & 0x08) s.Append(";1");
  s.Append(";3");
  s.Append(ansiDigit(attr & 7));
  s.Append(";4");
  s.Append(ansiDigit((attr >> 4) & 7));
  s.Append('m');
  return s;
}

// The local colour changes only through the interpreter, so both screens read the same bytes.
void LocalSetColor(int16_t fg, int16_t bg) { LocalWrite(AnsiColorCode(Combine(fg, bg))); }

void DoorWrite(std::string_view s) {
  LocalWrite(s);
  if (Remote()) SendString(s);
}

// Every line end goes out in light grey on black; the colour in force comes back after it.
void DoorWriteLn(std::string_view s) {
  DoorWrite(s);
  uint8_t attr = TextAttr;
  DoorSetColor(7, 0);
  LocalWrite(kLineEnd);
  if (Remote()) SendString(kLineEnd);
  DoorSetColor(attr & 0x0F, attr >> 4);
}

void DoorSetColor(int16_t fg, int16_t bg) {
  if (!CallerInfo.AnsiMode) return;
  LocalSetColor(fg, bg);
  if (Remote()) SendString(AnsiColorCode(Combine(fg, bg)));
}

int16_t DoorForeground() { return TextAttr & 0x0F; }
int16_t DoorBackground() { return TextAttr >> 4; }

void DoorClearScreen() {
  // An ANSI.SYS-type terminal homes the cursor on the clear; xterm-type terminals leave it
  // where it was, so the home is sent too.
  if (CallerInfo.AnsiMode)
    DoorWrite("\x1B[2J\x1B[H");
  else
    DoorWrite("\x0C");
  StatusLine(false);
}

// The row comes first in the sequence, the column second.
void DoorGotoXY(int16_t x, int16_t y) {
  if (!CallerInfo.AnsiMode) return;
  ShortString s;
  s.Append(kEsc);
  s.Append('[');
  s.Append(IntToStr(y));
  s.Append(';');
  s.Append(IntToStr(x));
  s.Append('H');
  DoorWrite(s);
}
