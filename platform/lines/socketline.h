// A TCP socket as a COM port's line: a connection the door makes (tcp:HOST:PORT), one it
// waits for (listen:HOST:PORT, one caller and no more), or one the board hands over (fd:N).
// IPv4 and IPv6 alike; TCP_NODELAY, so that each flush leaves at once; telnet unless raw.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/lines/fdline.h"
#include "platform/base/shortstring.h"

// Told what the door is waiting for before a wait that can be long ("Waiting for a caller
// on 127.0.0.1:2323").
using LineNotice = void (*)(std::string_view text);

// How long a connection to a caller may take before it counts as unreachable.
constexpr int kConnectTimeoutMs = 30000;

class SocketLine final : public FdLine {
 public:
  ~SocketLine() override { Close(); }

  // Connects to host:port; false with the reason (no such host, refused, timed out, a stop
  // signal).
  bool Connect(std::string_view host, uint16_t port, const LineCoding& coding, ShortString& reason);
  // Listens on host:port (an empty host: every address; port 0: any free one), says where
  // through notice, and waits for one caller. A stop signal (SIGHUP, SIGTERM) ends the wait.
  bool Listen(std::string_view host, uint16_t port, const LineCoding& coding, LineNotice notice,
              ShortString& reason);
  // Takes over a connected socket handed over by the board.
  bool Adopt(int fd, const LineCoding& coding, ShortString& reason);
};

// The address a socket is bound to (local) or connected to (peer): "127.0.0.1:2323" or
// "[::1]:2323".
ShortString SocketAddress(int fd, bool peer);
