// Fakes of the host side for tests: a clock that tests step, a terminal that records and
// takes scripted keys, and a process whose exit throws so that a test can see the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/host.h"
#include "platform/terminal/keyboard.h"
#include "tests/fakes/memory_line.h"

// Thrown by FakeProcess::Exit: the program ended with this exit code.
struct ProgramEnded {
  int code;
};

class FakeClock final : public ClockHost {
 public:
  // Local date and time at the start; the clock then runs only when Sleep or Advance moves it.
  void Set(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second);
  void Advance(uint64_t ms) { ms_ += ms; }
  // The wall clock set forward or back (summer time, a time server); the monotonic clock
  // runs on unmoved.
  void StepWallClock(int64_t seconds) { startEpochSeconds_ += seconds; }
  DosDateTime Now() override;
  uint64_t MonotonicMs() override { return ms_; }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override;

  uint64_t sleeps = 0;

 private:
  int64_t startEpochSeconds_ = 0;  // of Set(), in local civil time
  uint64_t ms_ = 0;
};

class FakeTerminal final : public TerminalHost {
 public:
  void Present(const VideoMemory& video, int column, int row, bool cursorVisible) override;
  void Beep() override { ++beeps; }
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue& keys) override;
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Shutdown() override { ++shutdowns; }
  bool Headless() const override { return headless; }

  // Keys that arrive once the fake clock has reached atMs.
  void TypeAt(uint64_t atMs, const std::string& keys);
  void TypeScanAt(uint64_t atMs, uint8_t scan);
  void Type(const std::string& keys) { TypeAt(0, keys); }

  FakeClock* clock = nullptr;
  bool headless = false;
  int beeps = 0, presents = 0, suspends = 0, resumes = 0, shutdowns = 0;
  bool lastCursorVisible = true;

 private:
  struct Pending {
    uint64_t atMs;
    std::vector<uint8_t> codes;
  };
  std::vector<Pending> pending_;
};

// Remembers the screen as it was first shown, i.e. at the first wait for a key.
class RecordingTerminal final : public TerminalHost {
 public:
  explicit RecordingTerminal(FakeTerminal& keys) : keys_(keys) {}
  void Present(const VideoMemory& video, int column, int row, bool cursorVisible) override {
    if (!shown) first = video;
    shown = true;
    keys_.Present(video, column, row, cursorVisible);
  }
  void Beep() override { keys_.Beep(); }
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue& queue) override { keys_.ReadKeys(queue); }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return keys_.Headless(); }

  bool shown = false;
  VideoMemory first{};

 private:
  FakeTerminal& keys_;
};

class FakeProcess final : public ProcessHost {
 public:
  [[noreturn]] void Exit(int code) override { throw ProgramEnded{code}; }
};

// Puts the whole program back in its start-up state and installs the fakes; COM1 leads to
// the in-memory line and is open, so a test makes a call remote by setting BaudRate alone.
// The scratch folder is the current directory for the test.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs f and returns the exit code it ended the program with, or -1 if it returned.
  template <typename F>
  int RunToEnd(F f) {
    try {
      f();
    } catch (const ProgramEnded& e) {
      return e.code;
    }
    return -1;
  }

  // Text of screen row (1-based), columns 1-80, as code-page-437 bytes.
  std::string ScreenRow(int row) const;
  uint8_t AttrAt(int column, int row) const;
  void WriteFile(const std::string& name, const std::string& bytes);
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  FakeClock clock;
  FakeTerminal terminal;
  FakeProcess process;
  std::string scratch;
  std::string previousDir;
};
