// What passes over a sysop console's socket. The door sends messages, each a kind byte and
// its fields (numbers little-endian); the attached terminal sends the PC's key codes as
// they are (an ordinary key as its code, a function key as 0 and its scan code).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/host.h"
#include "platform/base/shortstring.h"

namespace ConsoleMessage {
// status (kAttached / kBusy), node (2), seconds on (4), the caller's name and, when busy,
// who has the console (each a length byte and its characters, code page 437).
constexpr uint8_t Hello = 'H';
// first cell (2, 0-1999), count (2), then count cells of character and attribute.
constexpr uint8_t Cells = 'R';
// column, row (0-based), visible: the end of one screen update.
constexpr uint8_t Cursor = 'C';
constexpr uint8_t Beep = 'B';
// A line for the sysop at the console (a length byte and its characters).
constexpr uint8_t Note = 'N';
// The sysop's shell (Alt-D): the door asks for a terminal to run it on; it starts on the
// terminal it was given; it has ended and the door's screen is back.
constexpr uint8_t ShellRequest = 'S';
constexpr uint8_t ShellStart = 's';
constexpr uint8_t ShellEnd = 'e';
}  // namespace ConsoleMessage

// The console's answer to a ShellRequest, in its stream of keys: 0 and this code, which is no
// key's, with the terminal for the shell passed along (SCM_RIGHTS), or without one when the
// console has none to give.
constexpr uint8_t kShellTerminalScan = 0xFF;

constexpr uint8_t kConsoleAttached = 0;
constexpr uint8_t kConsoleBusy = 1;
constexpr uint8_t kConsoleRefused = 2;

constexpr int kScreenCells = kScreenColumns * kScreenRows;
// Room for the largest update: every cell changed, in runs as short as they come.
constexpr size_t kConsoleUpdateBytes = 8192;

using ConsoleBuffer = std::array<uint8_t, kConsoleUpdateBytes>;

// Appends to a message being built; false (and nothing appended) when it does not fit.
struct ConsoleWriter {
  ConsoleBuffer* buffer;
  size_t length = 0;
  bool Byte(uint8_t b);
  bool Word(uint16_t w);
  bool Long(uint32_t l);
  bool Text(std::string_view s);  // a length byte, then at most 255 characters
};

// The changes from shown to latest as Cells messages (runs that are apart by fewer cells
// than a message's head costs are sent as one), then the cursor. shown becomes latest.
// False when the buffer is too small (it never is for kConsoleUpdateBytes).
bool EncodeScreenUpdate(const VideoMemory& latest, VideoMemory& shown, bool shownValid, int column, int row,
                        bool cursorVisible, ConsoleWriter& out);

struct ConsoleHello {
  uint8_t status = kConsoleAttached;
  uint16_t node = 0;
  uint32_t secondsOn = 0;
  ShortString callerName;
  ShortString holder;  // who has the console, when busy
};
bool EncodeHello(const ConsoleHello& hello, ConsoleWriter& out);

// Reads the door's messages out of what has arrived. Each Take consumes whole messages
// from the front of bytes and returns how many bytes it used; a message not complete yet
// stays for the next call. A message the reader does not know ends the stream (Broken).
class ConsoleReader {
 public:
  struct Events {
    virtual ~Events() = default;
    virtual void OnHello(const ConsoleHello& hello) = 0;
    virtual void OnCells(int first, const uint8_t* cells, int count) = 0;  // count cells, 2 bytes each
    virtual void OnCursor(int column, int row, bool visible) = 0;
    virtual void OnBeep() = 0;
    virtual void OnNote(std::string_view text) = 0;
    virtual void OnShell(uint8_t kind) = 0;  // ShellRequest, ShellStart or ShellEnd
  };
  size_t Take(const uint8_t* bytes, size_t length, Events& events);
  bool Broken() const { return broken_; }

 private:
  bool broken_ = false;
};

// The console's socket name for a node in a door folder: "mural-node1.console", and for the
// second and later door of the same node "mural-node1-2.console" and so on.
ShortString ConsoleSocketName(int node, int instance);
// The node of such a name, or -1 for any other name.
int NodeOfConsoleSocketName(std::string_view name);
