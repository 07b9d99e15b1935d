// platform/base: what every room of the PC stand-in stands on. The host interfaces (clock,
// terminal, process: the real ones in hosts.cpp and the terminal room, fakes in tests), the
// fixed-capacity string, code page 437 and the board types. Nothing here includes any other
// room.
//
// The host side of the PC stand-in: the few things that come from Linux. The models (video
// memory and console, keyboard queue, DOS clock, files) sit above these interfaces; the real
// hosts live in hosts.cpp and terminal/host_terminal.cpp, and tests put fakes in their place.
#pragma once

#include <array>
#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;  // 4000: character, attribute
using VideoMemory = std::array<uint8_t, kVideoBytes>;

// Local date and time as DOS reports it.
struct DosDateTime {
  uint16_t year = 1980, month = 1, day = 1, dayOfWeek = 2;  // dayOfWeek: 0 Sunday
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// A descriptor for the wait: readable (input) or writable (room for output). The wait sets
// ready when it may have become so.
struct WaitFd {
  int fd = -1;
  bool output = false;
  bool ready = false;
};

// What the real clock gives when the system's clock cannot be read: the last reading that
// worked, moved on by secondsSince (the monotonic clock still runs). Until a reading has
// worked, lastGood is a PC whose clock was never set, 1/1/1980 0:00 (DosDateTime's own
// value) at the program's start. A header is never dated 1/1/1970, a date DOS cannot hold.
DosDateTime ClockAfterFailedRead(const DosDateTime& lastGood, uint64_t secondsSince);

class ClockHost {
 public:
  virtual ~ClockHost() = default;
  virtual DosDateTime Now() = 0;     // the local wall clock
  virtual uint64_t MonotonicMs() = 0;  // never goes back; drives the BIOS tick counter
  // The same clock in microseconds, for what must not wait to the next millisecond (the
  // UART's character time-out). A clock that counts whole milliseconds gives those.
  virtual uint64_t MonotonicUs() { return MonotonicMs() * 1000; }
  // Blocks until the monotonic clock reaches deadlineMs, one of fds becomes readable,
  // or a signal arrives. A fake advances its time instead of sleeping.
  virtual void Sleep(uint64_t deadlineMs, const int* fds, int count) = 0;
  // Like Sleep, for input and output descriptors alike. A clock without output waits sleeps
  // on the input descriptors and reports every descriptor as possibly ready.
  virtual void Wait(uint64_t deadlineMs, WaitFd* fds, int count);
  // Like Wait, until the microsecond count reaches deadlineUs. A clock that counts whole
  // milliseconds waits to the millisecond that holds the deadline.
  virtual void WaitUs(uint64_t deadlineUs, WaitFd* fds, int count);
};

class KeyQueue;

class TerminalHost {
 public:
  virtual ~TerminalHost() = default;
  // Draws video memory; cursor column and row are 0-based on the whole screen.
  virtual void Present(const VideoMemory& video, int column, int row, bool cursorVisible) = 0;
  virtual void Beep() = 0;
  // Descriptor to wait on for local keys; -1 when there is no local keyboard.
  virtual int InputFd() = 0;
  // Decodes whatever the keyboard has sent into PC key codes (without blocking).
  virtual void ReadKeys(KeyQueue& keys) = 0;
  // The terminal handed to another program (a shell) and taken back.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Puts the terminal back in its normal mode; the last screen stays visible.
  virtual void Shutdown() = 0;
  // True when the screen exists only in memory (no terminal on stdin/stdout).
  virtual bool Headless() const = 0;
  // How much of the PC screen the terminal can show: all of it unless it is smaller.
  virtual void ShownSize(int& columns, int& rows) const {
    columns = kScreenColumns;
    rows = kScreenRows;
  }
};

class ProcessHost {
 public:
  virtual ~ProcessHost() = default;
  // Ends the process with the code; the exit procedure has already run.
  [[noreturn]] virtual void Exit(int code) = 0;
};

// The system may let a timed wait run on by its timer slack, 50 us unless told otherwise: a
// sixth of the UART's character time-out at 115200 bps, which every lone key a caller types
// waits out before the door echoes it. The program's timed waits are few (one a second when
// idle), so they end on time (true, as the program starts); a program it runs gets the slack
// it was started with (false) and inherits nothing of it.
void SetOwnTimerSlack(bool own);

// Installed by main() (real hosts) or by a test (fakes). Never null after start-up:
// the defaults are a headless terminal, the real clock and the real process.
void SetClockHost(ClockHost* host);
void SetTerminalHost(TerminalHost* host);
void SetProcessHost(ProcessHost* host);
ClockHost& Clock();
TerminalHost& Terminal();
ProcessHost& Process();
