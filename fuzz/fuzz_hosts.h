// Host sides for the fuzz targets: a clock that moves only when the program waits, a local
// keyboard that holds the keys an input types, a process whose end throws, so that the
// next input runs in the same process, and programs that are never started (the sysop's
// Alt-D in an input must not start a real shell on whatever terminal the run has). Only the
// fuzz targets throw across the layers.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/host.h"
#include "platform/dos/program.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"

namespace fuzzing {

// A failed check is a crash the fuzzer keeps.
inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A scratch folder of its own as the current directory, for targets that write the door's
// files under their own names.
inline void EnterScratchFolder() {
  char dir[] = "/tmp/muralfuzz.XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) abort();
}

struct Ended {
  int code;
};

class ThrowingProcess final : public ProcessHost {
 public:
  [[noreturn]] void Exit(int code) override { throw Ended{code}; }
};

// Runs nothing: the shell an input asks for is over at once.
class NoPrograms final : public ProgramHost {
 public:
  void Run(const char*) override {}
};

// Stands still until the program waits: a wait moves the clock to its deadline, so every
// time limit comes after a bounded number of waits.
class StepClock final : public ClockHost {
 public:
  DosDateTime Now() override {
    DosDateTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 24;
    uint64_t seconds = 20 * 3600 + ms / 1000;
    t.hour = static_cast<uint16_t>(seconds / 3600 % 24);
    t.minute = static_cast<uint16_t>(seconds / 60 % 60);
    t.second = static_cast<uint16_t>(seconds % 60);
    t.hundredths = static_cast<uint16_t>(ms % 1000 / 10);
    return t;
  }
  uint64_t MonotonicMs() override { return ms; }
  void Sleep(uint64_t deadlineMs, const int*, int) override {
    ++sleeps;
    ms = deadlineMs > ms ? deadlineMs : ms + 1;
  }
  uint64_t ms = 0;
  uint64_t sleeps = 0;
};

// The local keyboard with every key of an input typed at once (a 0 and a scan code are a
// function key). When the program asks for more than there are, the sysop's terminal hangs
// up (a stop, as on SIGHUP), so a program that waits for more ends.
class KeysTerminal final : public TerminalHost {
 public:
  void Type(std::string_view keys) {
    keys_ = keys;
    hungUp_ = false;
  }
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue& keys) override {
    if (keys_.empty() && !hungUp_) {  // asked for more than there is
      hungUp_ = true;
      RequestStop();
    }
    while (!keys_.empty() && keys.Room() >= 2) {
      keys.Push(static_cast<uint8_t>(keys_[0]));
      keys_.remove_prefix(1);
    }
  }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return false; }

 private:
  std::string_view keys_;
  bool hungUp_ = false;
};

// The four together, installed afresh for each input.
struct Hosts {
  void Install() {
    clock = StepClock();
    SetClockHost(&clock);
    SetTerminalHost(&terminal);
    SetProcessHost(&process);
    SetProgramHost(&programs);
  }
  StepClock clock;
  KeysTerminal terminal;
  ThrowingProcess process;
  NoPrograms programs;
};

}  // namespace fuzzing
