// Key and line input. Every wait for the caller watches the carrier, the caller's time and
// inactivity, and carries out the sysop's function keys (through the action handed in). The
// wait makes its passes in a fixed order; a pass that finds nothing blocks in the platform's
// wait until a key, a byte from the line or the next whole second, so an idle door uses no CPU.
#include "runtime/input.h"

#include <array>

#include "platform/lines/lineopen.h"
#include "platform/system/clock.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "runtime/ansi.h"
#include "runtime/caller.h"
#include "runtime/keysequence.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/status.h"

namespace {

constinit FunctionKeyAction functionKeyAction = nullptr;  // set before any constructor runs

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kNul = 0x00;
constexpr uint8_t kDelete = 0x7F;  // most terminals send it for their Backspace key
constexpr uint8_t kFirstPrintable = 0x20;

constexpr int32_t kInactivitySeconds = 60;  // more than this without a key counts one minute
constexpr int kInactivityMinutes = 3;       // minutes counted before the door gives up

// The longest gap between two bytes of one key sequence: an ESC with nothing after it for
// this long stands alone, and a begun sequence that stops this long is cut. A terminal sends
// a key's bytes in one write; the gap is for a line that splits them (a slow modem, a
// network). Four character times at the port's speed come on top: at the slowest speeds the
// line's own pace between two bytes of a key is a good part of the gap.
constexpr int kKeySequenceGapMs = 250;
constexpr int kCharacterTimesHeld = 4;
constexpr int kBitsPerCharacter = 10;

constinit CallerInput callerInput = CallerInput::kKeys;
// The byte that ended the caller's last Enter (CR or LF), while the next caller byte may be
// the rest of the same Enter (LF or NUL after CR, CR after LF); 0 otherwise.
constinit uint8_t enterStarted = 0;

constexpr std::string_view kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";
constexpr int kNoPause = 0;
constexpr int kEndPauseMs = 1000;

// Tells both screens why the door stops, then ends it with exit code 0.
[[noreturn]] void EndDoor(std::string_view message, int pauseMs) {
  DoorGotoXY(1, 23);
  DoorSetColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  Delay(pauseMs);
  Halt(0);
}

// Waits up to the gap for the caller's next byte of a key sequence; true when one is there.
bool CallerByteWithinGap() {
  const int32_t speed = CallerInfo.LockedBaud != 0 ? CallerInfo.LockedBaud : CallerInfo.BaudRate;  // the port's
  const int32_t bps = speed > 0 ? speed : 1;
  const int64_t held = int64_t{kCharacterTimesHeld} * kBitsPerCharacter * 1000 / bps;
  const uint64_t deadline = MonotonicMilliseconds() + static_cast<uint64_t>(kKeySequenceGapMs + held);
  for (;;) {
    const uint64_t now = MonotonicMilliseconds();  // lets the receive interrupt run
    if (ComCharReady()) return true;
    if (now >= deadline) return false;
    PlatformWaitUntil(deadline);
  }
}

// The key a sequence that began with ESC stands for: the rest of the sequence is taken from
// the ring; a byte that is not part of it stays there. DEL for the Delete key, ESC for every
// other key and for a lone ESC.
uint8_t TakeKeySequence() {
  std::array<uint8_t, kMaxKeySequence> bytes{};
  bytes[0] = kKeyEscape;
  size_t n = 1;
  for (;;) {
    KeySequenceMatch m{};
    if (!CallerByteWithinGap()) {
      m = MatchKeySequence(bytes.data(), n, true);
    } else {
      bytes[n] = ComPeekChar();
      m = MatchKeySequence(bytes.data(), n + 1, false);
      if (m.match == KeyMatch::kNone) {
        m = MatchKeySequence(bytes.data(), n, true);  // the byte is the next key's
      } else {
        ComReadChar();
        ++n;
      }
    }
    if (m.match == KeyMatch::kPartial) continue;
    return m.match == KeyMatch::kComplete && m.key == SequenceKey::kDelete ? kDelete : kKeyEscape;
  }
}

// The caller's next key from the ring, or false when the byte was the rest of an Enter.
bool TakeCallerKey(uint8_t& key) {
  const uint8_t b = ComReadChar();
  const uint8_t started = enterStarted;
  enterStarted = 0;
  if (callerInput == CallerInput::kAsTyped) {
    key = b;
    return true;
  }
  // LF or NUL after CR, CR after LF: one Enter, whichever form the caller's terminal sends.
  if ((started == kReturn && (b == kLineFeed || b == kNul)) || (started == kLineFeed && b == kReturn)) return false;
  if (b == kReturn || b == kLineFeed) enterStarted = b;
  key = b == kKeyEscape ? TakeKeySequence() : b;
  return true;
}

// The echo of the caller's typing: on both screens, or on the local one alone when the
// caller's terminal shows the keys itself.
void Echo(std::string_view s) {
  if (CallerInfo.BaudRate != 0 && PortLineEchoRefused(CallerInfo.ComPort))
    LocalWrite(s);
  else
    DoorWrite(s);
}

}  // namespace

void SetCallerInput(CallerInput form) { callerInput = form; }

void ResetInput() {
  callerInput = CallerInput::kKeys;
  enterStarted = 0;
}

uint8_t DoorReadKey() {
  const bool remote = CallerInfo.BaudRate != 0;
  for (;;) {
    int32_t mark = MonotonicSeconds();
    StatusLine(false);
    int minutesWaited = 0;
    if (remote && !ComCarrier()) EndDoor(kCarrierLost, kNoPause);

    for (;;) {
      if (KeyPressed()) break;
      if (remote && ComCharReady()) break;
      // Every pass, not only on entry: a caller who hangs up at a prompt would otherwise hold
      // the node until the inactivity limit, and then be told so on a dead line.
      if (remote && !ComCarrier()) EndDoor(kCarrierLost, kNoPause);
      if (SecondsSince(mark) > kInactivitySeconds) {
        StatusLine(false);
        mark = MonotonicSeconds();
        if (++minutesWaited == kInactivityMinutes) EndDoor("Keyboard input time has expired!", kEndPauseMs);
      }
      if (TimeLeft() < 1) EndDoor("Sorry, your time has expired!", kEndPauseMs);
      PlatformWait();
    }

    // A local key wins; a byte from the line then stays in the ring for the next call.
    if (KeyPressed()) {
      uint8_t key = ReadLocalKey();
      if (key != 0) return key;
      continue;  // a function key was carried out: a fresh wait, and the carrier again
    }
    uint8_t key = 0;
    if (TakeCallerKey(key)) return key;
    // The rest of an Enter is no key: a fresh wait, as after a function key.
  }
}

void DoorReadLine(ShortString& line) {
  line.Clear();
  for (;;) {
    uint8_t c = DoorReadKey();
    if (c == kReturn || c == kLineFeed) {
      DoorWriteLn("");
      return;
    }
    if (c == kBackspace || c == kDelete) {
      if (!line.Empty()) {
        line.Truncate(line.Length() - 1);
        Echo("\b");  // the cursor moves back; the character stays on the screens
      }
      continue;
    }
    // No other control character is taken or echoed: an ESC on the wall would be replayed
    // into every later caller's terminal, and a Ctrl-Z would end the wall file early. A key
    // sequence other than Delete comes as one ESC, and does nothing.
    if (c < kFirstPrintable) continue;
    line.Append(static_cast<char>(c));  // a full line does not grow; the echo still goes out
    const char echo = static_cast<char>(c);
    Echo(std::string_view(&echo, 1));
  }
}

uint8_t ReadLocalKey() {
  uint8_t key = ReadKey();
  if (key != 0) return key;
  const uint8_t scanCode = ReadKey();
  if (functionKeyAction) functionKeyAction(scanCode);
  return 0;
}

void SetFunctionKeyAction(FunctionKeyAction action) { functionKeyAction = action; }
