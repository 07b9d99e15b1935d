#include "platform/lines/socketline.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/base/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"

namespace {

// Addresses one listen: may stand for (IPv4 and IPv6 "any", or a name's addresses).
constexpr int kMaxListeners = 4;
// Without the stop signals' pipe (no descriptor was left for it) a signal only interrupts
// the poll; one that comes just before it is seen at the latest this much later.
constexpr int kStopLookMs = 250;

int PollLimit(int timeoutMs) {
  if (StopSignalFd() >= 0) return timeoutMs;
  return timeoutMs < 0 || timeoutMs > kStopLookMs ? kStopLookMs : timeoutMs;
}

// accept() failed for want of a descriptor or of memory: the knock stays, and every poll
// would find it again at once.
bool OutOfResources(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

ShortString HostPort(std::string_view host, uint16_t port) {
  bool v6 = host.find(':') != std::string_view::npos;
  ShortString s;
  if (v6) s += '[';
  s += host;
  if (v6) s += ']';
  s += ':';
  s += IntToStr(port);
  return s;
}

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Blocks until fd is ready for events, a stop signal arrives, or timeoutMs passes (-1: no
// limit). Returns 1 ready, 0 timed out, -1 stopped.
int WaitFor(int fd, short events, int timeoutMs) {
  int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {StopSignalFd(), POLLIN, 0}};
    int left = deadline < 0 ? -1 : static_cast<int>(deadline - NowMs() > 0 ? deadline - NowMs() : 0);
    int r = poll(p, p[1].fd >= 0 ? 2 : 1, PollLimit(left));
    // The stop signal's byte is left in place: the door's next wait sees it and ends.
    if (p[1].fd >= 0 && (p[1].revents & POLLIN)) return -1;
    if (StopRequested()) return -1;
    if (r > 0 && p[0].revents) return 1;
    if (r == 0 && (deadline >= 0 && NowMs() >= deadline)) return 0;
    if (r < 0 && errno != EINTR) return 0;
  }
}

// Keys the sysop types while the door waits for a caller: F9 ends the door, as it does in
// every wait; nothing else means anything yet, so the rest are dropped.
bool SysopPressedF9() {
  Terminal().ReadKeys(LocalKeys);
  bool f9 = false;
  while (!LocalKeys.Empty()) {
    if (LocalKeys.Pop() == 0 && !LocalKeys.Empty() && LocalKeys.Pop() == Scan::F9) f9 = true;
  }
  return f9;
}

bool Lookup(std::string_view host, uint16_t port, bool passive, addrinfo** found, ShortString& reason) {
  ShortString name(host);
  ShortString service = IntToStr(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  int r = getaddrinfo(name.Empty() ? nullptr : name.CStr(), service.CStr(), &hints, found);
  if (r == 0) return true;
  reason = "cannot find ";
  reason += name.Empty() ? ShortString("the local addresses") : name;
  reason += ": ";
  reason += gai_strerror(r);
  return false;
}

void SetUpConnected(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly off TCP
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

uint16_t LocalPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void SetPort(sockaddr* addr, uint16_t port) {
  if (addr->sa_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(addr)->sin6_port = htons(port);
  else
    reinterpret_cast<sockaddr_in*>(addr)->sin_port = htons(port);
}

LineCoding Passive(LineCoding coding) {
  coding.telnetMode = TelnetEngine::Mode::kPassive;
  return coding;
}

LineCoding Negotiating(LineCoding coding) {
  coding.telnetMode = TelnetEngine::Mode::kNegotiate;
  return coding;
}

}  // namespace

ShortString SocketAddress(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
               : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (r != 0) return {};
  char text[INET6_ADDRSTRLEN] = "";
  uint16_t port = 0;
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  } else {
    return {};
  }
  return HostPort(text, port);
}

bool SocketLine::Connect(std::string_view host, uint16_t port, const LineCoding& coding, ShortString& reason) {
  addrinfo* found = nullptr;
  if (!Lookup(host, port, false, &found, reason)) return false;
  int fd = -1;
  int error = ECONNREFUSED;
  bool stopped = false;
  // Each address in turn (a name may have an IPv6 and an IPv4 one), within one time limit.
  int64_t deadline = NowMs() + kConnectTimeoutMs;
  for (addrinfo* a = found; a && fd < 0 && !stopped; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      error = errno;
      continue;
    }
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      fd = s;
      break;
    }
    if (errno == EINPROGRESS) {
      int left = static_cast<int>(deadline - NowMs() > 0 ? deadline - NowMs() : 0);
      int ready = WaitFor(s, POLLOUT, left);
      int soError = 0;
      socklen_t len = sizeof soError;
      if (ready < 0) {
        stopped = true;
      } else if (ready == 0) {
        error = ETIMEDOUT;
      } else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
        fd = s;
        break;
      } else {
        error = soError ? soError : errno;
      }
    } else {
      error = errno;
    }
    close(s);
  }
  freeaddrinfo(found);
  if (fd < 0) {
    reason = "cannot connect to ";
    reason += HostPort(host, port);
    reason += ": ";
    reason += stopped ? "stopped by a signal" : std::strerror(error);
    return false;
  }
  SetUpConnected(fd);
  Attach(fd, fd, true, true, Negotiating(coding));
  return true;
}

bool SocketLine::Listen(std::string_view host, uint16_t port, const LineCoding& coding, LineNotice notice,
                        ShortString& reason) {
  addrinfo* found = nullptr;
  if (!Lookup(host, port, true, &found, reason)) return false;
  // Every address the name has ("localhost": ::1 and 127.0.0.1; no host: both "any"), each
  // IPv6 one for IPv6 alone, so that the IPv4 one can be bound beside it.
  std::array<int, kMaxListeners> listeners;
  listeners.fill(-1);
  int count = 0;
  int error = EADDRNOTAVAIL;
  for (addrinfo* a = found; a && count < kMaxListeners; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) {
      error = errno;
      continue;
    }
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a->ai_family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // Port 0 takes any free port; a second address then gets the port the first one got.
    if (port == 0 && count > 0) SetPort(a->ai_addr, LocalPort(listeners[0]));
    if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, 1) == 0) {
      listeners[static_cast<size_t>(count++)] = s;
    } else {
      error = errno;
      close(s);
    }
  }
  freeaddrinfo(found);
  auto closeAll = [&] {
    for (int i = 0; i < count; ++i) close(listeners[static_cast<size_t>(i)]);
  };
  if (count == 0) {
    reason = "cannot listen on ";
    reason += HostPort(host, port);
    reason += ": ";
    reason += std::strerror(error);
    return false;
  }
  if (notice) {
    ShortString text("Waiting for a caller on ");
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += " and ";
      text += SocketAddress(listeners[static_cast<size_t>(i)], false);
    }
    notice(text);
  }
  int fd = -1;
  while (fd < 0) {
    std::array<pollfd, kMaxListeners + 2> p{};  // the listeners, the stop signals, the keyboard
    for (int i = 0; i < count; ++i) p[static_cast<size_t>(i)] = {listeners[static_cast<size_t>(i)], POLLIN, 0};
    int watched = count;
    if (StopSignalFd() >= 0) p[static_cast<size_t>(watched++)] = {StopSignalFd(), POLLIN, 0};
    int keys = Terminal().InputFd();
    if (keys >= 0) p[static_cast<size_t>(watched++)] = {keys, POLLIN, 0};
    int r = poll(p.data(), static_cast<nfds_t>(watched), PollLimit(-1));
    bool f9 = keys >= 0 && (p[static_cast<size_t>(watched - 1)].revents & POLLIN) && SysopPressedF9();
    if (f9) RequestStop();  // the door then ends as for a stop signal: exit 0, no message
    // The stop signal's byte is left in place: the door's next wait sees it and ends.
    if (f9 || StopRequested()) {
      closeAll();
      reason = f9 ? "ended by the sysop while waiting for a caller" : "stopped by a signal while waiting for a caller";
      return false;
    }
    if (r < 0 && errno != EINTR) {
      closeAll();
      reason = "cannot wait for a caller: ";
      reason += std::strerror(errno);
      return false;
    }
    for (int i = 0; i < count && fd < 0; ++i) {
      if (!p[static_cast<size_t>(i)].revents) continue;
      // A caller who gave up between the knock and the accept is no error: wait on.
      fd = accept4(listeners[static_cast<size_t>(i)], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && OutOfResources(errno)) {
        const int error = errno;
        closeAll();  // the caller's knock goes with them: the caller is told at once
        reason = "cannot take the caller's connection: ";
        reason += std::strerror(error);
        return false;
      }
    }
  }
  closeAll();  // one caller, and no more
  SetUpConnected(fd);
  Attach(fd, fd, true, true, Negotiating(coding));
  return true;
}

bool SocketLine::Adopt(int fd, const LineCoding& coding, ShortString& reason) {
  // A descriptor of our own (the board's stays as it was, blocking or not) on the same socket.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    reason = "cannot take over handle ";
    reason += IntToStr(fd);
    reason += ": ";
    reason += std::strerror(errno);
    return false;
  }
  int one = 1;
  setsockopt(own, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // No O_NONBLOCK here: it would change the board's descriptor as well; recv and send are
  // made with MSG_DONTWAIT instead.
  Attach(own, own, true, true, Passive(coding));
  return true;
}
