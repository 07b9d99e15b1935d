#include "platform/console/attach.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/base/host.h"
#include "platform/console/consoleproto.h"
#include "platform/system/process.h"
#include "platform/terminal/host_terminal.h"
#include "platform/terminal/keyboard.h"

namespace {

constexpr int kHelloWaitMs = 3000;     // a live door answers at once
constexpr int kNoteShownMs = 3000;     // a line for the sysop on the bottom row
constexpr int kMaxListed = 16;
constexpr uint8_t kNoteAttribute = 0x70;  // black on grey, as a PC's message bar
constexpr size_t kReceiveRoom = 3 * kConsoleUpdateBytes;

using PathText = std::array<char, sizeof(sockaddr_un{}.sun_path)>;

void Say(const char* format, const char* a = "", const char* b = "", const char* c = "") {
  std::fprintf(stderr, "%s: ", program_invocation_short_name);
  std::fprintf(stderr, format, a, b, c);
  std::fputc('\n', stderr);
}

// Code page 437 as UTF-8, for the caller's name on the sysop's terminal.
void Utf8(std::string_view cp437, char* out, size_t room) {
  size_t at = 0;
  for (unsigned char c : cp437) {
    char glyph[4];
    int n = EncodeUtf8(kCp437ToUnicode[c < 0x20 ? '?' : c], glyph);
    if (at + static_cast<size_t>(n) + 1 > room) break;
    std::memcpy(out + at, glyph, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
  out[at] = '\0';
}

void TimeOn(uint32_t seconds, char* out, size_t room) {
  std::snprintf(out, room, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Connects to a console; -1 with the reason said (when say).
int Connect(const char* path, bool say) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof address.sun_path) {
    if (say) Say("%s: the path is too long for a socket (at most 107 bytes)", path);
    return -1;
  }
  std::memcpy(address.sun_path, path, n);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  int error = errno;
  close(fd);
  if (!say) return -1;
  if (error == ENOENT)
    Say("%s: no console there (a door without a terminal offers one while a call is on)", path);
  else if (error == ECONNREFUSED)
    Say("%s: the door of this console has gone", path);
  else if (error == EACCES || error == EPERM)
    Say("%s: permission denied: a console is open only to the door's own user (and its group)", path);
  else
    Say("%s: %s", path, std::strerror(error));
  return -1;
}

// Collects what the door sends: its first message (hello or note), then the screen.
class Session final : public ConsoleReader::Events {
 public:
  bool helloSeen = false, noteSeen = false;
  ConsoleHello hello;
  ShortString note;
  VideoMemory video{};
  int column = 0, row = 0;
  bool cursorVisible = true;
  bool screenReady = false;  // a cursor message has ended an update since the last draw
  int beeps = 0;
  bool shellRequested = false, shellStarted = false, shellEnded = false;

  void OnHello(const ConsoleHello& h) override {
    hello = h;
    helloSeen = true;
  }
  void OnCells(int first, const uint8_t* cells, int count) override {
    std::memcpy(video.data() + static_cast<size_t>(first) * 2, cells, static_cast<size_t>(count) * 2);
  }
  void OnCursor(int c, int r, bool visible) override {
    column = c;
    row = r;
    cursorVisible = visible;
    screenReady = true;
  }
  void OnBeep() override { ++beeps; }
  void OnNote(std::string_view text) override {
    note.Assign(text);
    noteSeen = true;
  }
  void OnShell(uint8_t kind) override {
    if (kind == ConsoleMessage::ShellRequest) shellRequested = true;
    if (kind == ConsoleMessage::ShellStart) shellStarted = true;
    if (kind == ConsoleMessage::ShellEnd) shellEnded = true;
  }
};

// Reads what has arrived into buffer and hands whole messages to the session; false when
// the door has closed the socket (or sent what no door sends).
class Receiver {
 public:
  bool Read(int fd, Session& session) {
    if (length_ == buffer_.size()) return false;
    ssize_t n = recv(fd, buffer_.data() + length_, buffer_.size() - length_, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    length_ += static_cast<size_t>(n);
    size_t used = reader_.Take(buffer_.data(), length_, session);
    std::memmove(buffer_.data(), buffer_.data() + used, length_ - used);
    length_ -= used;
    return !reader_.Broken();
  }

 private:
  std::array<uint8_t, kReceiveRoom> buffer_{};
  size_t length_ = 0;
  ConsoleReader reader_;
};

// Waits for the door's first message, at most timeoutMs.
bool FirstMessage(int fd, Session& session, Receiver& receiver, int timeoutMs) {
  while (!session.helloSeen && !session.noteSeen) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    if (!receiver.Read(fd, session)) return session.helloSeen || session.noteSeen;
  }
  return true;
}

bool SendAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

uint64_t NowMs() { return Clock().MonotonicMs(); }

// The note on the bottom row over a copy of the door's screen.
void Present(TerminalHost& host, const Session& s, const ShortString& note, bool noteShown) {
  if (!noteShown) {
    host.Present(s.video, s.column, s.row, s.cursorVisible);
    return;
  }
  VideoMemory shown = s.video;
  size_t rowStart = static_cast<size_t>((kScreenRows - 1) * kScreenColumns * 2);
  for (int c = 0; c < kScreenColumns; ++c) {
    shown[rowStart + static_cast<size_t>(c) * 2] = c < note.Length() ? note.Byte(c) : ' ';
    shown[rowStart + static_cast<size_t>(c) * 2 + 1] = kNoteAttribute;
  }
  host.Present(shown, s.column, s.row, s.cursorVisible);
}

enum class SessionEnd { GoesOn, Detached, DoorGone, TerminalGone };

// The door asks for a terminal for the sysop's shell: a new pseudo-terminal of the size of
// this one, whose far side goes to the door, which runs the shell on it as its own user.
// This side stays here and carries the sysop's terminal to it while the shell runs. The
// answer goes out without a terminal when none can be made. Returns the pty's near side.
int OfferShellTerminal(int fd) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  int slave = -1;
  std::array<char, 64> name{};
  if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name.data(), name.size()) == 0)
    slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{};
  if (slave >= 0 && ioctl(1, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
  uint8_t answer[2] = {0, kShellTerminalScan};
  iovec data{answer, sizeof answer};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (slave >= 0) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &slave, sizeof slave);
  }
  sendmsg(fd, &message, MSG_NOSIGNAL);
  if (slave >= 0) close(slave);
  if (slave < 0 && master >= 0) {
    close(master);
    master = -1;
  }
  return master;
}

bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// While the shell runs: this terminal, raw, carried to the pty and back, until the door says
// the shell has ended (the session goes on). The door's screen updates meanwhile are kept for
// afterwards.
SessionEnd RunShell(int fd, int master, TerminalHost& host, Session& session, Receiver& receiver) {
  host.Suspend();
  termios saved{};
  bool modes = tcgetattr(0, &saved) == 0;
  if (modes) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  SessionEnd end = SessionEnd::GoesOn;
  std::array<char, 4096> bytes;
  while (!session.shellEnded) {
    pollfd p[4] = {{0, POLLIN, 0}, {master, POLLIN, 0}, {fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    if (poll(p, 4, -1) < 0 && errno != EINTR) break;
    if (StopRequested()) {
      end = SessionEnd::TerminalGone;
      break;
    }
    if (p[0].revents != 0) {
      ssize_t n = read(0, bytes.data(), bytes.size());
      if (n <= 0) {
        end = SessionEnd::TerminalGone;
        break;
      }
      if (master >= 0) WriteAll(master, bytes.data(), static_cast<size_t>(n));
    }
    if (master >= 0 && p[1].revents != 0) {
      ssize_t n = read(master, bytes.data(), bytes.size());
      if (n > 0) {
        WriteAll(1, bytes.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(master);  // the shell has gone; the door says so next
        master = -1;
      }
    }
    if (p[2].revents != 0 && !receiver.Read(fd, session)) {
      end = SessionEnd::DoorGone;
      break;
    }
  }
  if (master >= 0) close(master);
  if (modes) tcsetattr(0, TCSANOW, &saved);
  session.shellEnded = false;
  session.screenReady = true;
  if (end == SessionEnd::GoesOn) host.Resume();
  return end;
}

SessionEnd RunSession(int fd, Session& session, Receiver& receiver) {
  TerminalHost* host = StartHostTerminal();
  if (host == nullptr) return SessionEnd::TerminalGone;
  ShortString note("Console of node ");
  note.Append(IntToStr(session.hello.node));
  note.Append(": ");
  note.Append(kDetachKeyName);
  note.Append(" detaches.");
  uint64_t noteUntil = NowMs() + kNoteShownMs;
  bool noteShown = true;
  KeyQueue keys;
  SessionEnd end = SessionEnd::Detached;
  int shellMaster = -1;
  for (;;) {
    if (session.noteSeen) {
      // A line from the door (the shell it will not start from here) shows on the bottom row.
      note = session.note;
      session.noteSeen = false;
      noteUntil = NowMs() + kNoteShownMs;
      noteShown = true;
      session.screenReady = true;
    }
    if (noteShown && NowMs() >= noteUntil) {
      noteShown = false;
      session.screenReady = true;
    }
    for (; session.beeps > 0; --session.beeps) host->Beep();
    if (session.screenReady) {
      Present(*host, session, note, noteShown);
      session.screenReady = false;
    }
    if (session.shellRequested) {
      session.shellRequested = false;
      if (shellMaster >= 0) close(shellMaster);
      shellMaster = OfferShellTerminal(fd);
    }
    if (session.shellStarted) {
      session.shellStarted = false;
      end = RunShell(fd, shellMaster, *host, session, receiver);
      shellMaster = -1;
      if (end != SessionEnd::GoesOn) break;
      end = SessionEnd::Detached;
      continue;
    }
    pollfd p[3] = {{fd, POLLIN, 0}, {host->InputFd(), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    int timeout = noteShown ? static_cast<int>(noteUntil - NowMs()) + 1 : -1;
    if (poll(p, 3, timeout) < 0 && errno != EINTR) break;
    if (StopRequested()) {
      end = SessionEnd::TerminalGone;
      break;
    }
    if (p[0].revents != 0 && !receiver.Read(fd, session)) {
      end = SessionEnd::DoorGone;
      break;
    }
    if (p[1].revents != 0) {
      host->ReadKeys(keys);
      std::array<uint8_t, KeyQueue::kCapacity> out;
      size_t length = 0;
      bool detach = false;
      while (!keys.Empty()) {
        uint8_t k = keys.Pop();
        if (k == 0 && !keys.Empty()) {
          out[length++] = 0;
          out[length++] = keys.Pop();
        } else if (k == kDetachKey) {
          detach = true;
          break;
        } else if (k != 0) {
          out[length++] = k;
        }
      }
      if (length > 0 && !SendAll(fd, out.data(), length)) {
        end = SessionEnd::DoorGone;
        break;
      }
      if (detach) break;
      if (StopRequested()) {  // the terminal hung up while its keys were read
        end = SessionEnd::TerminalGone;
        break;
      }
    }
  }
  if (shellMaster >= 0) close(shellMaster);
  host->Shutdown();
  return end;
}

int Attached(int fd, Session& session, Receiver& receiver, const char* path) {
  if (session.noteSeen && !session.helloSeen) {
    Say("%s: %s", path, session.note.CStr());
    return 1;
  }
  char name[768];
  Utf8(session.hello.callerName, name, sizeof name);
  char node[16];
  std::snprintf(node, sizeof node, "%u", session.hello.node);
  if (session.hello.status == kConsoleBusy) {
    char holder[768];
    Utf8(session.hello.holder, holder, sizeof holder);
    Say("the console of node %s is in use by %s; one console at a time", node, holder);
    return 1;
  }
  if (!isatty(0) || !isatty(1)) {
    Say("a console needs a terminal on standard input and output");
    return 1;
  }
  session.noteSeen = false;
  SessionEnd end = RunSession(fd, session, receiver);
  close(fd);
  switch (end) {
    case SessionEnd::GoesOn:
    case SessionEnd::Detached:
      Say("detached from node %s (%s); the door goes on", node, name);
      break;
    case SessionEnd::TerminalGone:
      break;
    case SessionEnd::DoorGone:
      Say("the door on node %s has ended; the console is closed", node);
      break;
  }
  return 0;
}

int AttachTo(const char* path) {
  int fd = Connect(path, true);
  if (fd < 0) return 1;
  static Session session;
  static Receiver receiver;
  if (!FirstMessage(fd, session, receiver, kHelloWaitMs)) {
    Say("%s: the door did not answer", path);
    close(fd);
    return 1;
  }
  return Attached(fd, session, receiver, path);
}

struct Listed {
  PathText path{};
  int fd = -1;
  ConsoleHello hello;
};

// The live consoles of the current folder; attached to when there is one.
int ListAndAttach() {
  static std::array<Listed, kMaxListed> found;
  static std::array<Session, kMaxListed> sessions;
  static std::array<Receiver, kMaxListed> receivers;
  int count = 0;
  DIR* folder = opendir(".");
  if (folder == nullptr) {
    Say("the current folder cannot be read: %s", std::strerror(errno));
    return 1;
  }
  while (dirent* entry = readdir(folder)) {
    if (count == kMaxListed) break;
    if (NodeOfConsoleSocketName(entry->d_name) < 0 || std::strlen(entry->d_name) >= sizeof(PathText)) continue;
    struct stat st {};
    if (lstat(entry->d_name, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int fd = Connect(entry->d_name, false);  // a stale socket of a door that died is passed over
    if (fd < 0) continue;
    Listed& l = found[static_cast<size_t>(count)];
    if (!FirstMessage(fd, sessions[static_cast<size_t>(count)], receivers[static_cast<size_t>(count)], kHelloWaitMs) ||
        !sessions[static_cast<size_t>(count)].helloSeen) {
      close(fd);
      sessions[static_cast<size_t>(count)] = Session();
      receivers[static_cast<size_t>(count)] = Receiver();
      continue;
    }
    std::strcpy(l.path.data(), entry->d_name);
    l.fd = fd;
    l.hello = sessions[static_cast<size_t>(count)].hello;
    ++count;
  }
  closedir(folder);
  if (count == 0) {
    Say("no live console in this folder (a door without a terminal offers mural-nodeN.console while a call is on)");
    return 1;
  }
  if (count == 1) return Attached(found[0].fd, sessions[0], receivers[0], found[0].path.data());
  std::printf("%-6s %-30s %-9s %s\n", "NODE", "CALLER", "TIME ON", "SOCKET");
  for (int i = 0; i < count; ++i) {
    const Listed& l = found[static_cast<size_t>(i)];
    close(l.fd);
    char name[768], time[32];
    Utf8(l.hello.callerName, name, sizeof name);
    TimeOn(l.hello.secondsOn, time, sizeof time);
    std::printf("%-6u %-30s %-9s %s%s\n", l.hello.node, name, time, l.path.data(),
                l.hello.status == kConsoleBusy ? "  (attached)" : "");
  }
  std::printf("Attach to one with: muraldoor --attach NODE or --attach SOCKET\n");
  return 0;
}

bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

int AttachConsole(int argc, const char* const* argv) {
  if (argc > 1) {
    Say("--attach takes one socket or node number at most");
    return 2;
  }
  const char* target = argc == 1 ? argv[0] : nullptr;
  InstallSignalHandlers();
  if (target == nullptr) {
    const char* setting = std::getenv("MURAL_CONSOLE");
    if (setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "off") != 0) return AttachTo(setting);
    return ListAndAttach();
  }
  if (AllDigits(target) && std::strlen(target) <= 5) {
    ShortString name = ConsoleSocketName(std::atoi(target), 1);
    return AttachTo(name.CStr());
  }
  return AttachTo(target);
}
