// The line editors on any keys: the door's DoorReadLine with a caller's bytes on the serial
// line or the sysop's keys (function keys included), and the console's line input of the
// setup program. A line never takes a control character, never passes 255 characters, and
// the door's screen stays in its window; the keys running out ends the program cleanly.
// Input: a byte that picks the editor and the caller (bit 0: the console's line input; bit 1:
// a remote caller; bit 2: an ANSI caller), then the keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/mainflow.h"
#include "fuzz/fuzz_hosts.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/machine/machine.h"
#include "runtime/caller.h"
#include "runtime/input.h"
#include "runtime/serial.h"
#include "tests/fakes/memory_line.h"

namespace {

using fuzzing::Check;

fuzzing::Hosts hosts;

void CheckLine(const ShortString& line) {
  Check(line.Length() <= ShortString::kMaxLength);
  for (int i = 0; i < line.Length(); ++i) Check(line.Byte(i) >= 0x20 && line.Byte(i) != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool console = data[0] & 1, remote = data[0] & 2;
  const std::string_view keys(reinterpret_cast<const char*>(data + 1), size - 1);

  hosts.Install();
  ResetDoor();
  ClearStopRequest();
  SetExitProc(nullptr);
  Window(1, 1, kScreenColumns, 23);
  CallerInfo.UserName = "FUZZ CALLER";
  CallerInfo.MinutesLeft = 60;
  CallerInfo.AnsiMode = (data[0] & 4) != 0;
  TestLine().Reset();
  if (remote && !console) {
    AttachLine(1, &TestLine());
    ComOpen(1);
    ComConfigure(2400, 8, 0, 1);
    CallerInfo.ComPort = 1;
    CallerInfo.BaudRate = 2400;
    TestLine().Receive(keys);
    hosts.terminal.Type({});
  } else {
    hosts.terminal.Type(keys);
  }

  ShortString line;
  try {
    for (int lines = 0; lines < 1000; ++lines) {
      if (console)
        ConReadLn(line);
      else
        DoorReadLine(line);
      CheckLine(line);
      Check(WindowTop() == 1 && WindowBottom() == 23);
      Check(WhereY() >= 1 && WhereY() <= 23);
    }
  } catch (const fuzzing::Ended& e) {
    Check(e.code == 0);  // the keys ran out: a hang-up, inactivity, or the sysop's F9
  }
  if (remote && !console) ComClose();
  return 0;
}
