// Door output: every text goes to the local screen first, then, in a remote call, to the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/shortstring.h"

void SendString(std::string_view s);
// A copy of the caller's bytes: each text, colour sequence and line end that goes to the
// caller is handed to watcher as well, as it is sent; while one is set, the output is a
// remote call's even with no port (a sysop tool that shows what callers see). nullptr: none.
using CallerBytesWatcher = void (*)(std::string_view bytes);
void WatchCallerBytes(CallerBytesWatcher watcher);
ShortString AnsiColorCode(uint16_t attr);
void LocalSetColor(int16_t fg, int16_t bg);
void DoorWrite(std::string_view s);
void DoorWriteLn(std::string_view s = {});
void DoorSetColor(int16_t fg, int16_t bg);
int16_t DoorForeground();
int16_t DoorBackground();
void DoorClearScreen();
void DoorGotoXY(int16_t x, int16_t y);
