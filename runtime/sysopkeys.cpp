#include "runtime/sysopkeys.h"

#include <algorithm>
#include <limits>

#include "platform/system/process.h"
#include "platform/terminal/keyboard.h"
#include "runtime/caller.h"
#include "runtime/chat.h"
#include "runtime/input.h"
#include "runtime/shell.h"
#include "runtime/status.h"

namespace {

constexpr int16_t kMinutesPerSysopKey = 5;  // F6 takes, F7 gives

// The minutes stop at the ends of their range: wrapped round, F7 on a caller with
// 32767 minutes would end the call for lack of time.
void ChangeMinutesLeft(int minutes) {
  CallerInfo.MinutesLeft = static_cast<int16_t>(std::clamp<int>(CallerInfo.MinutesLeft + minutes,
                                                                std::numeric_limits<int16_t>::min(),
                                                                std::numeric_limits<int16_t>::max()));
}

}  // namespace

void SysopKey(uint8_t scanCode) {
  switch (scanCode) {
    case Scan::AltD:
      DosShell();
      break;
    case Scan::F6:
      ChangeMinutesLeft(-kMinutesPerSysopKey);
      StatusLine(false);
      break;
    case Scan::F7:
      ChangeMinutesLeft(kMinutesPerSysopKey);
      StatusLine(false);
      break;
    case Scan::F9:
      Halt(0);
    case Scan::F10:
      if (!ChatActive) ChatMode();
      break;
    case Scan::Home:
      HelpShown = !HelpShown;
      StatusLine(true);
      break;
    default:
      break;
  }
}

void ResetSysopKeys() { SetFunctionKeyAction(SysopKey); }

namespace {
// As the program starts, as the stand-in's parts add their wait sources.
const bool sysopKeysInstalled = (ResetSysopKeys(), true);
}  // namespace
