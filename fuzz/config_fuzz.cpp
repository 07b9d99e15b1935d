// The door's start-up on any configuration file: it either goes on to the door's logic with
// lines 1-5 taken in, or stops with exit code 0 through the exit procedure; it never crashes
// or waits. The second argument, when the input's first byte asks for one, is "/L" or a number.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/base/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/startup.h"
#include "fuzz/fuzz_hosts.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

class StillClock final : public ClockHost {
 public:
  DosDateTime Now() override { return {}; }
  uint64_t MonotonicMs() override { return ms; }
  void Sleep(uint64_t deadlineMs, const int*, int) override {
    ++sleeps;
    if (deadlineMs > ms) ms = deadlineMs;
  }
  uint64_t ms = 0;
  int sleeps = 0;
};

// A local keyboard on which the sysop has typed a name already.
class TypedTerminal final : public TerminalHost {
 public:
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue& keys) override {
    if (typed) return;
    for (char c : std::string_view("Sysop\r")) keys.Push(static_cast<uint8_t>(c));
    typed = true;
  }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return false; }
  bool typed = false;
};

StillClock clockHost;
TypedTerminal terminalHost;
fuzzing::ThrowingProcess processHost;
char folder[] = "/tmp/muralfuzz.XXXXXX";
char configPath[sizeof folder + 16];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file lives in a folder of its own, named by its full path: the fuzzer's own
  // working folder (where its corpus may be) stays the current directory.
  static bool ready = [] {
    if (!mkdtemp(folder)) std::abort();
    std::snprintf(configPath, sizeof configPath, "%s/MURAL.CFG", folder);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;

  clockHost = StillClock();
  terminalHost = TypedTerminal();
  SetClockHost(&clockHost);
  SetTerminalHost(&terminalHost);
  SetProcessHost(&processHost);
  ResetConsole();
  LocalKeys.Clear();
  CallerInfo = CallerRecord{};
  LocalLogon = false;
  SetExitProc(nullptr);

  const char* second[] = {nullptr, "/L", "/l", "16", "-1", "7", "$F", "x"};
  const char* argv[] = {"muraldoor", configPath, second[data[0] % 8]};
  SetArguments(second[data[0] % 8] ? 3 : 2, argv);

  FILE* f = std::fopen(configPath, "wb");
  if (!f) std::abort();
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  bool returned = false;
  try {
    DoorStartup();
    returned = true;
  } catch (const fuzzing::Ended& e) {
    Check(e.code == 0);
  }
  if (returned) {
    Check(LocalLogon || (!CallerInfo.BbsPath.Empty() && CallerInfo.BbsPath[CallerInfo.BbsPath.Length() - 1] == '\\'));
    Check(!LocalLogon || CallerInfo.UserName == "Sysop");
    Check(WindowTop() == 1 && WindowBottom() == 23);
    Check(CallerInfo.IrqOverride >= 0 && CallerInfo.IrqOverride <= 15);
  }
  Check(clockHost.sleeps == 0);  // nothing waited: the name was there, and nothing else asks
  return 0;
}
