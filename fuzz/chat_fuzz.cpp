// The sysop chat on any mix of the caller's bytes (escape sequences and control codes
// included) and the sysop's keys, in either form of the chat: it ends on the sysop's ESC
// and leaves the console as the door had it, and nothing in between ends the program.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "door/mainflow.h"
#include "fuzz/fuzz_hosts.h"
#include "platform/terminal/console.h"
#include "platform/base/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/machine/machine.h"
#include "runtime/caller.h"
#include "runtime/chat.h"
#include "runtime/input.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "tests/fakes/memory_line.h"

namespace {

using fuzzing::Check;

constexpr uint64_t kStepMs = 100;  // one input event every tenth of a second

struct Event {
  uint64_t atMs;
  bool sysop;
  bool scan;  // a function key: 0 and the scan code
  uint8_t value;
};

std::vector<Event> events;
size_t nextEvent = 0;

// The shared step clock; each wait that reaches an event's time delivers the caller's byte.
class FuzzClock final : public ClockHost {
 public:
  DosDateTime Now() override { return step_.Now(); }
  uint64_t MonotonicMs() override { return step_.ms; }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    const uint64_t before = step_.ms;
    step_.Sleep(deadlineMs, fds, count);
    for (const Event& e : events)
      if (!e.sysop && e.atMs > before && e.atMs <= step_.ms)
        LineReceive(std::string_view(reinterpret_cast<const char*>(&e.value), 1));
  }
  void Restart() { step_ = fuzzing::StepClock(); }

 private:
  fuzzing::StepClock step_;
};

FuzzClock fuzzClock;

class FuzzTerminal final : public TerminalHost {
 public:
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue& keys) override {
    while (nextEvent < events.size() && events[nextEvent].atMs <= fuzzClock.MonotonicMs() && keys.Room() >= 2) {
      const Event& e = events[nextEvent++];
      if (!e.sysop) continue;
      if (e.scan)
        keys.PushScan(e.value);
      else
        keys.Push(e.value);
    }
  }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return false; }
};

// Nothing in these inputs may end the program.
class FuzzProcess final : public ProcessHost {
 public:
  [[noreturn]] void Exit(int) override { __builtin_trap(); }
};

FuzzTerminal fuzzTerminal;
FuzzProcess fuzzProcess;

// Function keys the sysop may press in a chat without leaving the door or the chat.
constexpr uint8_t kScans[] = {Scan::F6, Scan::F7, Scan::F10, Scan::Home, Scan::F1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzClock.Restart();
  SetClockHost(&fuzzClock);
  SetTerminalHost(&fuzzTerminal);
  SetProcessHost(&fuzzProcess);
  ResetDoor();
  TestLine().Reset();
  AttachLine(1, &TestLine());
  ComOpen(1);
  ComConfigure(2400, 8, 0, 1);
  Window(1, 1, kScreenColumns, 23);
  StartTime = {20, 0, 0};
  CallerInfo.BaudRate = 2400;
  CallerInfo.AnsiMode = (data[0] & 1) != 0;
  CallerInfo.MinutesLeft = 30000;

  // The first byte: bit 0, a caller whose drop file says ANSI. Then pairs of bytes, who and
  // what: bit 0 of who, the sysop (else the caller); bit 1 with it, a function key. The
  // sysop's ESC would end the chat early and is left out.
  events.clear();
  nextEvent = 0;
  uint64_t at = 4000;  // after the terminal test of a caller without ANSI
  for (size_t i = 1; i + 1 < size && events.size() < 2000; i += 2) {
    const bool sysop = (data[i] & 1) != 0;
    const bool scan = sysop && (data[i] & 2) != 0;
    uint8_t value = data[i + 1];
    if (scan) value = kScans[value % sizeof kScans];
    if (sysop && !scan && (value == 0x1B || value == 0)) value = 'e';
    events.push_back({at += kStepMs, sysop, scan, value});
  }
  events.push_back({at + 10 * kStepMs, true, false, 0x1B});

  ChatMode();
  Check(!ChatActive);
  Check(WindowTop() == 1 && WindowBottom() == 23);
  Check(WhereX() >= 1 && WhereX() <= kScreenColumns && WhereY() >= 1 && WhereY() <= 23);
  Check(TextAttr == 0x07);
  return 0;
}
