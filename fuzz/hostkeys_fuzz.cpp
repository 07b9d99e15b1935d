// The terminal host's decoding of what a terminal sends, on any bytes: the real host on a
// pseudo-terminal (ncursesw and terminfo for TERM=xterm, then the key matcher), as the sysop's
// keyboard reaches the door. Every function key comes out whole (0 and its scan code) and
// nothing else comes out as 0.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/base/host.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/keyboard.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int master = -1;
TerminalHost* host = nullptr;

bool SlaveHasInput() {
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// What the host draws is read away, so that it never blocks on a full pty.
void DrainScreen() {
  char buf[4096];
  while (read(master, buf, sizeof buf) > 0) {
  }
}

// Takes every key decoded so far out of the queue, checking that each 0 has its scan code;
// returns how many there were.
int TakeKeys(KeyQueue& keys, bool& scanCodeDue) {
  int taken = 0;
  for (; !keys.Empty(); ++taken) {
    uint8_t k = keys.Pop();
    if (scanCodeDue) {
      Check(k != 0);
      scanCodeDue = false;
    } else if (k == 0) {
      scanCodeDue = true;
    }
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The pty's program side becomes standard input and output; the fuzzer reports on stderr.
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) abort();
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0) abort();
  close(slave);
  fcntl(master, F_SETFL, O_NONBLOCK);
  setenv("TERM", "xterm", 1);
  setenv("LANG", "C.UTF-8", 1);
  host = StartHostTerminal();
  if (host == nullptr) abort();
  DrainScreen();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyQueue keys;
  bool scanCodeDue = false;
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = write(master, data + sent, size - sent);
    if (n > 0) sent += static_cast<size_t>(n);
    host->ReadKeys(keys);  // makes room in the pty for the rest
    TakeKeys(keys, scanCodeDue);
    DrainScreen();
  }
  // Until everything typed is decoded (a sequence left open waits out the ESC delay).
  int taken = 0;
  do {
    host->ReadKeys(keys);
    taken = TakeKeys(keys, scanCodeDue);
    DrainScreen();
  } while (taken > 0 || SlaveHasInput());
  Check(!scanCodeDue);
  return 0;
}
