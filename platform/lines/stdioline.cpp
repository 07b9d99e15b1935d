#include "platform/lines/stdioline.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The terminals put in raw mode, with their modes before: given back by Release and, should
// the program end some other way, at exit.
struct SavedTerminal {
  int fd = -1;
  termios mode{};
};
SavedTerminal savedTerminals[2];
bool restoreAtExit = false;

void RestoreTerminals() {
  for (SavedTerminal& t : savedTerminals) {
    if (t.fd < 0) continue;
    tcsetattr(t.fd, TCSANOW, &t.mode);
    close(t.fd);
    t.fd = -1;
  }
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Raw mode for a terminal on fd (once per terminal: stdin and stdout are mostly the same one).
bool MakeRaw(int fd, size_t slot) {
  if (isatty(fd) != 1) return true;
  struct stat mine {}, other {};
  fstat(fd, &mine);
  if (slot == 1 && savedTerminals[0].fd >= 0 && fstat(savedTerminals[0].fd, &other) == 0 &&
      mine.st_rdev == other.st_rdev)
    return true;
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  // A descriptor of its own to put the mode back through, even once stdin is closed.
  int keep = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (keep < 0) return false;
  savedTerminals[slot].fd = keep;
  savedTerminals[slot].mode = mode;
  if (!restoreAtExit) {
    std::atexit(RestoreTerminals);
    restoreAtExit = true;
  }
  termios raw = mode;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

// A non-blocking descriptor on the same file as fd, whose mode does not reach the board's:
// a fresh open of a terminal or a pipe; a socket is used as it is (with MSG_DONTWAIT).
int OwnDescriptor(int fd, int flags) {
  if (IsSocket(fd)) return fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return ReopenDescriptor(fd, flags);
}

}  // namespace

bool StdioLine::OpenStdio(bool utf8, ShortString& reason, int inFd, int outFd) {
  if (fcntl(inFd, F_GETFD) == -1 || fcntl(outFd, F_GETFD) == -1) {
    reason = "standard input or output is not open";
    return false;
  }
  bool inSocket = IsSocket(inFd), outSocket = IsSocket(outFd);
  int in = OwnDescriptor(inFd, O_RDONLY);
  int out = in >= 0 && inSocket && outFd == inFd ? in : OwnDescriptor(outFd, O_WRONLY);
  if (in < 0 || out < 0) {
    reason = "cannot take over standard input and output: ";
    reason += std::strerror(errno);
    if (in >= 0) close(in);
    if (out >= 0 && out != in) close(out);
    return false;
  }
  if (!MakeRaw(inFd, 0) || !MakeRaw(outFd, 1)) {
    reason = "cannot put the terminal in raw mode: ";
    reason += std::strerror(errno);
    RestoreTerminals();
    close(in);
    if (out != in) close(out);
    return false;
  }
  signal(SIGPIPE, SIG_IGN);  // a reader that has gone is a lost carrier, not the end of us
  LineCoding coding;
  coding.utf8 = utf8;
  Attach(in, out, inSocket, outSocket, coding);
  return true;
}

void StdioLine::Release() { RestoreTerminals(); }
