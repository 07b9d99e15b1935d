#include "platform/console/consolehost.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/host.h"
#include "platform/console/consoleproto.h"
#include "platform/machine/machine.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"

namespace {

constexpr int kMaxInstances = 9;        // doors of one node in one folder, each its own socket
constexpr int kBacklog = 4;
constexpr int kMaxAcceptsPerPump = 8;   // a flood of connections cannot hold the door
constexpr int kMaxKeyBytesPerPump = 256;
constexpr mode_t kOwnerOnly = 0177;     // umask while the socket is made: rw for the user
constexpr mode_t kOwnerAndGroup = 0117;  // and for the group in a shared-group set-up
// What may wait in the socket for a console that does not read (the system doubles it for
// its own book-keeping): some dozen whole screens, or a hundred or so small updates, each of
// which the system counts at a kilobyte or so. Once it is full the console is dropped.
constexpr int kConsoleSendBuffer = 64 * 1024;
constexpr size_t kSocketPathRoom = sizeof(sockaddr_un{}.sun_path);
constexpr uint8_t kScanAltD = Scan::AltD;
constexpr int kStandardFds = 3;

using SocketPath = std::array<char, kSocketPathRoom>;

void (*goneAction)() = nullptr;

// One line on stderr, as the program's other start-up notes.
void SayOnStderr(const char* path, const char* reason) {
  char line[512];
  int n = std::snprintf(line, sizeof line, "%s: no sysop console%s%s: %s\n", program_invocation_short_name,
                        path[0] != '\0' ? " at " : "", path, reason);
  if (n <= 0) return;
  ssize_t ignored = write(2, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
  (void)ignored;
}

bool Send(int fd, const uint8_t* bytes, size_t length) {
  ssize_t n = send(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  return n == static_cast<ssize_t>(length);
}

bool AddressOf(const char* path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, n);
  return true;
}

// A socket that is there but that no program listens on any more: its door has died.
bool StaleSocket(int dirFd, const char* name, const char* path) {
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_un address;
  if (!AddressOf(path, address)) return false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool stale = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  close(probe);
  return stale;
}

// The user name and process of a peer, for a second console that is told who is attached.
ShortString Describe(uid_t uid, pid_t pid) {
  std::array<char, 1024> scratch{};
  passwd entry{}, *found = nullptr;
  ShortString who;
  if (getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr)
    who.Assign(found->pw_name);
  else
    who.Assign(IntToStr(static_cast<int64_t>(uid)));
  who.Append(" (process ");
  who.Append(IntToStr(pid));
  who.Append(")");
  return who;
}

bool ReadPeer(int fd, ConsolePeer& peer, pid_t& pid) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  peer.uid = cred.uid;
  peer.gid = cred.gid;
  pid = cred.pid;
  socklen_t groupsLength = sizeof peer.groups;
  peer.groupCount = 0;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, peer.groups.data(), &groupsLength) == 0)
    peer.groupCount = static_cast<int>(groupsLength / sizeof(gid_t));
  return true;
}

class ConsoleTerminal final : public TerminalHost {
 public:
  // The console's state; the listener below fills it in.
  int listenFd = -1;
  int dirFd = -1;
  SocketPath path{};   // as bound, relative to the folder the door started in
  SocketPath name{};   // the last part, in dirFd
  dev_t device = 0;
  ino_t inode = 0;
  bool groupOpen = false;
  gid_t folderGroup = 0;
  int node = 0;
  ShortString callerName;
  uint64_t offeredMs = 0;

  int peerFd = -1;
  ShortString holder;
  uid_t peerUid = 0;

  void Present(const VideoMemory& video, int column, int row, bool cursorVisible) override {
    if (peerFd < 0) return;
    ConsoleWriter out{&buffer_};
    if (!EncodeScreenUpdate(video, shown_, shownValid_, column, row, cursorVisible, out)) return;
    shownValid_ = true;
    if (!Send(peerFd, buffer_.data(), out.length)) Drop();
  }

  void Beep() override {
    if (peerFd < 0) return;
    uint8_t beep = ConsoleMessage::Beep;
    if (!Send(peerFd, &beep, 1)) Drop();
  }

  int InputFd() override { return peerFd; }

  void ReadKeys(KeyQueue& keys) override {
    if (peerFd < 0) return;
    std::array<uint8_t, kMaxKeyBytesPerPump> bytes;
    size_t room = static_cast<size_t>(keys.Room());
    if (room > bytes.size()) room = bytes.size();
    if (room == 0) return;
    // The terminal for the sysop's shell comes along with the keys, as the one descriptor a
    // message may carry; any other is closed unused.
    iovec data{bytes.data(), room};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t n = recvmsg(peerFd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        if (receivedFd_ < 0 && awaitingTerminal_) {
          receivedFd_ = fd;
        } else {
          close(fd);
        }
      }
    }
    if (n <= 0) {
      Drop();  // closed, detached or broken: the door goes on without
      return;
    }
    for (ssize_t i = 0; i < n && peerFd >= 0; ++i) Key(bytes[static_cast<size_t>(i)], keys);
    if (!awaitingTerminal_) CloseReceived();
  }

  // The shell runs on the console's terminal: it becomes the shell's standard input, output
  // and error while it runs, and the door's own are put back afterwards. The door does
  // nothing meanwhile but wait for the shell.
  void Suspend() override {
    if (shellTerminal_ < 0 || suspended_) return;
    uint8_t start = ConsoleMessage::ShellStart;
    Send(peerFd, &start, 1);
    for (int i = 0; i < kStandardFds; ++i) {
      savedFds_[static_cast<size_t>(i)] = fcntl(i, F_DUPFD_CLOEXEC, kStandardFds);
      dup2(shellTerminal_, i);
    }
    suspended_ = true;
  }

  void Resume() override {
    if (!suspended_) return;
    for (int i = 0; i < kStandardFds; ++i) {
      int saved = savedFds_[static_cast<size_t>(i)];
      if (saved >= 0) {
        dup2(saved, i);
        close(saved);
      } else {
        close(i);  // it was closed before
      }
    }
    suspended_ = false;
    close(shellTerminal_);
    shellTerminal_ = -1;
    if (peerFd >= 0) {
      uint8_t end = ConsoleMessage::ShellEnd;
      if (!Send(peerFd, &end, 1)) Drop();
    }
    shownValid_ = false;  // the console's terminal was the shell's: all of the screen again
    MarkScreenChanged();
  }

  void Shutdown() override {
    if (peerFd >= 0) close(peerFd);
    peerFd = -1;
    if (listenFd >= 0) close(listenFd);
    listenFd = -1;
    // Only the socket this door made: another door may have put its own in its place.
    struct stat st {};
    if (dirFd >= 0 && fstatat(dirFd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device &&
        st.st_ino == inode)
      unlinkat(dirFd, name.data(), 0);
    if (dirFd >= 0) close(dirFd);
    dirFd = -1;
  }

  // A console is no terminal of the door's own, but for the shell it has passed one.
  bool Headless() const override { return shellTerminal_ < 0; }

  // A console whose peer the listener has accepted and checked.
  void Attach(int fd, uid_t uid, pid_t pid) {
    peerFd = fd;
    peerUid = uid;
    holder = Describe(uid, pid);
    pendingZero_ = false;
    shownValid_ = false;
    MarkScreenChanged();  // the whole screen goes to it before the next wait
  }

  void Drop() {
    if (peerFd < 0) return;
    close(peerFd);
    peerFd = -1;
    awaitingTerminal_ = false;
    CloseReceived();
    if (shellTerminal_ >= 0 && !suspended_) {
      close(shellTerminal_);
      shellTerminal_ = -1;
    }
    if (goneAction) goneAction();
  }

  void Note(std::string_view text) {
    if (peerFd < 0) return;
    ConsoleWriter out{&buffer_};
    if (out.Byte(ConsoleMessage::Note) && out.Text(text) && !Send(peerFd, buffer_.data(), out.length)) Drop();
  }

 private:
  // The attached terminal sends PC key codes; a function key's 0 may come at the end of one
  // read and its scan code at the start of the next.
  void Key(uint8_t b, KeyQueue& keys) {
    if (!pendingZero_ && b == 0) {
      pendingZero_ = true;
      return;
    }
    if (!pendingZero_) {
      keys.Push(b);
      return;
    }
    pendingZero_ = false;
    if (b == kScanAltD) {
      AskForShellTerminal();
    } else if (b == kShellTerminalScan) {
      TakeShellTerminal(keys);
    } else {
      keys.PushScan(b);
    }
  }

  // Alt-D: the shell runs as the door's user, so only that user's console gets one.
  void AskForShellTerminal() {
    if (peerUid != geteuid()) {
      Note("Alt-D: the shell is only for the door's own user; nothing was started.");
      return;
    }
    if (awaitingTerminal_ || shellTerminal_ >= 0) return;
    uint8_t request = ConsoleMessage::ShellRequest;
    if (!Send(peerFd, &request, 1)) {
      Drop();
      return;
    }
    awaitingTerminal_ = true;
  }

  // The console's answer: a terminal, and the Alt-D it was asked for goes to the door as the
  // key; or none, and the sysop is told.
  void TakeShellTerminal(KeyQueue& keys) {
    if (!awaitingTerminal_) return;
    awaitingTerminal_ = false;
    if (receivedFd_ < 0 || isatty(receivedFd_) != 1) {
      Note("Alt-D: this console has no terminal to give to the shell; nothing was started.");
      return;
    }
    shellTerminal_ = receivedFd_;
    receivedFd_ = -1;
    keys.PushScan(kScanAltD);
  }

  void CloseReceived() {
    if (receivedFd_ >= 0) close(receivedFd_);
    receivedFd_ = -1;
  }

  ConsoleBuffer buffer_{};
  VideoMemory shown_{};
  bool shownValid_ = false;
  bool pendingZero_ = false;
  bool awaitingTerminal_ = false;  // a ShellRequest went out
  int receivedFd_ = -1;            // a descriptor that came with the keys just read
  int shellTerminal_ = -1;         // the terminal for the shell, until the shell has run
  bool suspended_ = false;
  std::array<int, 3> savedFds_{-1, -1, -1};
};

ConsoleTerminal consoleTerminal;

// Takes in consoles that connect. Each peer is checked before a byte of it is read; one that
// may not attach, or that comes while another console is attached, is told so and closed.
class ConsoleListener final : public WaitSource {
 public:
  int InputFd() override { return consoleTerminal.listenFd; }
  void Pump() override {
    for (int i = 0; i < kMaxAcceptsPerPump && consoleTerminal.listenFd >= 0; ++i) {
      int fd = accept4(consoleTerminal.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      Take(fd);
    }
  }

 private:
  void Take(int fd) {
    ConsoleTerminal& t = consoleTerminal;
    ConsolePeer peer;
    pid_t pid = 0;
    ConsoleHello hello;
    hello.node = static_cast<uint16_t>(t.node);
    hello.secondsOn = static_cast<uint32_t>((Clock().MonotonicMs() - t.offeredMs) / 1000);
    hello.callerName = t.callerName;
    ConsoleBuffer buffer{};
    ConsoleWriter out{&buffer};
    if (!ReadPeer(fd, peer, pid) || !ConsolePeerAllowed(peer, geteuid(), t.groupOpen, t.folderGroup)) {
      out.Byte(ConsoleMessage::Note);
      out.Text("This console is open only to the door's own user (and, in a shared-group set-up, its group).");
      Send(fd, buffer.data(), out.length);
      close(fd);
      return;
    }
    if (t.peerFd >= 0) {
      hello.status = kConsoleBusy;
      hello.holder = t.holder;
      EncodeHello(hello, out);
      Send(fd, buffer.data(), out.length);
      close(fd);
      return;
    }
    hello.status = kConsoleAttached;
    EncodeHello(hello, out);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kConsoleSendBuffer, sizeof kConsoleSendBuffer);
    if (!Send(fd, buffer.data(), out.length)) {
      close(fd);
      return;
    }
    t.Attach(fd, peer.uid, pid);
  }
};

ConsoleListener consoleListener;

// Makes and binds the socket at path (name in dirFd); false with the reason said.
bool Bind(ConsoleTerminal& t, const char* path, const char* name, bool& inUse) {
  inUse = false;
  sockaddr_un address;
  if (!AddressOf(path, address)) {
    SayOnStderr(path, "the path is too long for a socket (at most 107 bytes)");
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      SayOnStderr(path, std::strerror(errno));
      return false;
    }
    // The mode is set as the socket is made: there is no moment at which others may connect.
    mode_t old = umask(t.groupOpen ? kOwnerAndGroup : kOwnerOnly);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int error = errno;
    umask(old);
    if (bound == 0) {
      struct stat st {};
      if (listen(fd, kBacklog) != 0 || fstatat(t.dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        close(fd);
        unlinkat(t.dirFd, name, 0);
        SayOnStderr(path, std::strerror(error));
        return false;
      }
      if (t.groupOpen && st.st_gid != t.folderGroup) fchownat(t.dirFd, name, static_cast<uid_t>(-1), t.folderGroup, AT_SYMLINK_NOFOLLOW);
      t.listenFd = fd;
      t.device = st.st_dev;
      t.inode = st.st_ino;
      return true;
    }
    close(fd);
    if (error != EADDRINUSE) {
      SayOnStderr(path, std::strerror(error));
      return false;
    }
    // The socket of a door that died is replaced; a live door's is left alone.
    if (attempt == 0 && StaleSocket(t.dirFd, name, path) && unlinkat(t.dirFd, name, 0) == 0) continue;
    inUse = true;
    return false;
  }
  inUse = true;
  return false;
}

bool CopyPath(SocketPath& into, std::string_view from) {
  if (from.size() >= into.size()) return false;
  std::memcpy(into.data(), from.data(), from.size());
  into[from.size()] = '\0';
  return true;
}

}  // namespace

bool ConsolePeerAllowed(const ConsolePeer& peer, uid_t doorUser, bool groupOpen, gid_t folderGroup) {
  if (peer.uid == doorUser) return true;
  if (!groupOpen) return false;
  if (peer.gid == folderGroup) return true;
  for (int i = 0; i < peer.groupCount && i < static_cast<int>(peer.groups.size()); ++i)
    if (peer.groups[static_cast<size_t>(i)] == folderGroup) return true;
  return false;
}

void SetConsoleGoneAction(void (*action)()) { goneAction = action; }

std::string_view ConsoleSocketPath() {
  return consoleTerminal.listenFd >= 0 ? std::string_view(consoleTerminal.path.data()) : std::string_view();
}

void OfferConsole(int node, std::string_view callerName) {
  if (!Terminal().Headless() || consoleTerminal.listenFd >= 0) return;
  const char* setting = std::getenv("MURAL_CONSOLE");
  if (setting != nullptr && std::strcmp(setting, "off") == 0) return;
  bool ownPath = setting != nullptr && setting[0] != '\0';

  ConsoleTerminal& t = consoleTerminal;
  t.node = node < 0 ? 0 : node;
  t.callerName = callerName;
  SocketPath folder{};
  if (ownPath) {
    std::string_view given(setting);
    size_t slash = given.rfind('/');
    if (!CopyPath(t.path, given)) {
      SayOnStderr("", "MURAL_CONSOLE names a path too long for a socket (at most 107 bytes)");
      return;
    }
    std::string_view last = slash == std::string_view::npos ? given : given.substr(slash + 1);
    std::string_view dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
    if (last.empty() || !CopyPath(t.name, last) || !CopyPath(folder, dir)) {
      SayOnStderr(t.path.data(), "MURAL_CONSOLE must name a socket file, not a folder");
      return;
    }
  } else {
    CopyPath(folder, ".");
  }
  t.dirFd = open(folder.data(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (t.dirFd < 0 || fstat(t.dirFd, &st) != 0) {
    SayOnStderr(folder.data(), std::strerror(errno));
    if (t.dirFd >= 0) close(t.dirFd);
    t.dirFd = -1;
    return;
  }
  t.groupOpen = (st.st_mode & S_IWGRP) != 0;
  t.folderGroup = st.st_gid;

  bool bound = false, inUse = false;
  if (ownPath) {
    bound = Bind(t, t.path.data(), t.name.data(), inUse);
    if (inUse) SayOnStderr(t.path.data(), "another door's console is there");
  } else {
    for (int instance = 1; instance <= kMaxInstances && !bound; ++instance) {
      ShortString socketName = ConsoleSocketName(t.node, instance);
      CopyPath(t.name, socketName.View());
      CopyPath(t.path, socketName.View());
      bound = Bind(t, t.path.data(), t.name.data(), inUse);
      if (!bound && !inUse) break;
    }
    if (!bound && inUse) SayOnStderr(t.path.data(), "every console name of this node is in use");
  }
  if (!bound) {
    close(t.dirFd);
    t.dirFd = -1;
    return;
  }
  t.offeredMs = Clock().MonotonicMs();
  AddWaitSource(&consoleListener);
  SetTerminalHost(&t);
}
