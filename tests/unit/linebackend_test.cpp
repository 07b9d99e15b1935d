// The real lines, each driven directly over what it stands for: loopback TCP sockets (made,
// waited for, handed over), a pty as a serial device, standard I/O on a socketpair, a pty
// and pipes. Waits are for what must arrive, with a generous deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/host.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "platform/lines/serialdevice.h"
#include "platform/lines/socketline.h"
#include "platform/lines/stdioline.h"
#include "platform/lines/telnet.h"

namespace {

using namespace telnet;
constexpr int kDeadlineMs = 5000;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

const std::string kOffer = B({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kWill, kBinary, kIac, kDo, kBinary});

bool Readable(int fd, int timeoutMs = kDeadlineMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

// Reads from fd until n bytes have come or the deadline passes.
std::string Receive(int fd, size_t n) {
  std::string got;
  while (got.size() < n && Readable(fd)) {
    char buf[4096];
    ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

void Send(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

// What the line gives once the bytes sent to it have arrived at its descriptor.
std::string ReadLine(Line& line, size_t max = 256) {
  std::string got;
  if (line.InputFd() < 0 || !Readable(line.InputFd())) return got;
  uint8_t buf[4096];
  size_t n = line.Read(buf, max);
  got.append(reinterpret_cast<char*>(buf), n);
  return got;
}

void WriteLine(Line& line, const std::string& bytes) {
  for (char c : bytes) {
    ASSERT_TRUE(line.CanWrite());
    line.Write(static_cast<uint8_t>(c));
  }
  line.Flush();
}

// The room and emptiness LSR shows are the ones the line noted: they must agree with its own
// answers at every step.
void ExpectOutputAgrees(Line& line) {
  OutputState out = line.Output();
  EXPECT_EQ(out.room, line.CanWrite());
  EXPECT_EQ(out.empty, !line.OutputPending());
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

int LoopbackListener() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) return -1;
  return s;
}

int ConnectTo(uint16_t port, int family = AF_INET) {
  int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int r = -1;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    r = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    r = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (r != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The caller of a listen: connects from inside the notice, before the line's wait begins.
std::string noticeText;
int callerFd = -1;
int callerFamily = AF_INET;
bool stopInNotice = false;
void CallIn(std::string_view text) {
  noticeText = std::string(text);
  if (stopInNotice) {
    raise(SIGTERM);
    return;
  }
  size_t colon = noticeText.rfind(':');
  callerFd = ConnectTo(static_cast<uint16_t>(std::stoi(noticeText.substr(colon + 1))), callerFamily);
}

class LineBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ClearStopRequest();
    noticeText.clear();
    callerFd = -1;
    callerFamily = AF_INET;
    stopInNotice = false;
  }
  void TearDown() override {
    if (callerFd >= 0) close(callerFd);
    ClearStopRequest();
  }
  LineCoding Telnet(bool utf8 = false) {
    LineCoding c;
    c.telnet = true;
    c.utf8 = utf8;
    return c;
  }
};

TEST_F(LineBackendTest, ListenTakesOneCallerAndSpeaksTelnet) {
  SocketLine line;
  ShortString reason;
  ASSERT_TRUE(line.Listen("127.0.0.1", 0, Telnet(), CallIn, reason)) << reason.CStr();
  ASSERT_EQ(noticeText.rfind("Waiting for a caller on 127.0.0.1:", 0), 0u) << noticeText;
  ASSERT_GE(callerFd, 0);
  EXPECT_EQ(Receive(callerFd, kOffer.size()), kOffer);

  // No more callers: the listening socket is gone.
  size_t colon = noticeText.rfind(':');
  int second = ConnectTo(static_cast<uint16_t>(std::stoi(noticeText.substr(colon + 1))));
  EXPECT_LT(second, 0);
  if (second >= 0) close(second);

  // The client's answers are not answered; its data arrives clean.
  Send(callerFd, B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill, kBinary}) +
                     "hi\r\n" + B({kIac, kIac}));
  std::string got;
  while (got.size() < 4 && line.Connected()) got += ReadLine(line);
  EXPECT_EQ(got, "hi\r\xff");
  EXPECT_FALSE(line.OutputPending());

  WriteLine(line, "A\xff" "B");
  EXPECT_EQ(Receive(callerFd, 4), "A\xff\xff" "B");
  EXPECT_TRUE(line.Modem().dcd);

  // The caller hangs up: the line is down, takes bytes and drops them.
  close(callerFd);
  callerFd = -1;
  EXPECT_EQ(ReadLine(line), "");
  EXPECT_FALSE(line.Connected());
  EXPECT_FALSE(line.Modem().dcd);
  EXPECT_TRUE(line.Modem().cts);
  EXPECT_EQ(line.InputFd(), -1);
  EXPECT_TRUE(line.CanWrite());
  line.Write('x');
  line.Flush();
  EXPECT_FALSE(line.OutputPending());
}

TEST_F(LineBackendTest, ListenOnIpv6) {
  int probe = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool v6 = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (probe >= 0) close(probe);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
  callerFamily = AF_INET6;
  SocketLine line;
  ShortString reason;
  ASSERT_TRUE(line.Listen("::1", 0, Telnet(), CallIn, reason)) << reason.CStr();
  EXPECT_EQ(noticeText.rfind("Waiting for a caller on [::1]:", 0), 0u) << noticeText;
  ASSERT_GE(callerFd, 0);
  EXPECT_EQ(Receive(callerFd, kOffer.size()), kOffer);
}

TEST_F(LineBackendTest, AStopSignalEndsTheWaitForACaller) {
  stopInNotice = true;
  SocketLine line;
  ShortString reason;
  EXPECT_FALSE(line.Listen("127.0.0.1", 0, Telnet(), CallIn, reason));
  EXPECT_EQ(reason, "stopped by a signal while waiting for a caller");
  EXPECT_TRUE(StopRequested());
}

// The sysop's keyboard while the door waits for a caller: F9 ends the wait (and the door).
class F9Keyboard final : public TerminalHost {
 public:
  F9Keyboard() {
    if (pipe(keys_) != 0) keys_[0] = keys_[1] = -1;
  }
  ~F9Keyboard() override {
    close(keys_[0]);
    close(keys_[1]);
  }
  void Press(char key) { ASSERT_EQ(write(keys_[1], &key, 1), 1); }
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return keys_[0]; }
  void ReadKeys(KeyQueue& queue) override {
    char key = 0;
    while (read(keys_[0], &key, 1) == 1) {
      if (key == '9')
        queue.PushScan(Scan::F9);
      else
        queue.Push(static_cast<uint8_t>(key));
    }
  }
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return false; }

 private:
  int keys_[2];
};
F9Keyboard* sysopKeys = nullptr;
void PressF9(std::string_view) {
  sysopKeys->Press('x');
  sysopKeys->Press('9');
}

TEST_F(LineBackendTest, TheSysopsF9EndsTheWaitForACaller) {
  F9Keyboard keyboard;
  fcntl(keyboard.InputFd(), F_SETFL, O_NONBLOCK);
  sysopKeys = &keyboard;
  SetTerminalHost(&keyboard);
  SocketLine line;
  ShortString reason;
  EXPECT_FALSE(line.Listen("127.0.0.1", 0, Telnet(), PressF9, reason));
  SetTerminalHost(nullptr);
  EXPECT_EQ(reason, "ended by the sysop while waiting for a caller");
  EXPECT_TRUE(StopRequested());
  EXPECT_TRUE(LocalKeys.Empty());
}

TEST_F(LineBackendTest, ConnectReachesTheCallerOrSaysWhyNot) {
  int listener = LoopbackListener();
  ASSERT_GE(listener, 0);
  uint16_t port = PortOf(listener);
  SocketLine line;
  ShortString reason;
  ASSERT_TRUE(line.Connect("127.0.0.1", port, Telnet(), reason)) << reason.CStr();
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(Receive(peer, kOffer.size()), kOffer);
  line.Close();
  close(peer);

  ASSERT_TRUE(line.Connect("127.0.0.1", port, LineCoding(), reason)) << reason.CStr();
  peer = accept(listener, nullptr, nullptr);
  WriteLine(line, "raw\xff\x1b[2J");
  EXPECT_EQ(Receive(peer, 8), "raw\xff\x1b[2J");  // ",raw": no telnet, 0xFF as it is
  line.Close();
  close(peer);

  close(listener);  // nobody there any more
  SocketLine refused;
  EXPECT_FALSE(refused.Connect("127.0.0.1", port, Telnet(), reason));
  EXPECT_EQ(reason, ShortString("cannot connect to 127.0.0.1:") + IntToStr(port) + ": Connection refused");
}

// A socketpair whose first end the board hands over; the second is the caller's.
struct SocketPair {
  int board = -1, caller = -1;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      board = fds[0];
      caller = fds[1];
    }
  }
  ~SocketPair() {
    if (board >= 0) close(board);
    if (caller >= 0) close(caller);
  }
  // A line on the board's end.
  bool HandOver(SocketLine& line, const LineCoding& coding) {
    ShortString reason;
    return board >= 0 && line.Adopt(board, coding, reason);
  }
};

TEST_F(LineBackendTest, AHandedOverSocketNegotiatesNothingAndKeepsTheBoardsDescriptor) {
  SocketPair pair;
  int flagsBefore = fcntl(pair.board, F_GETFL);
  SocketLine line;
  ASSERT_TRUE(pair.HandOver(line, Telnet()));
  EXPECT_FALSE(Readable(pair.caller, 50));  // no offer
  Send(pair.caller, B({kIac, kDo, 24, 'k', kIac, kWill, 31, '\r', 0}));
  EXPECT_EQ(ReadLine(line), "k\r");
  ASSERT_TRUE(line.OutputPending());
  line.Flush();
  EXPECT_EQ(Receive(pair.caller, 6), B({kIac, kWont, 24, kIac, kDont, 31}));
  line.Close();
  EXPECT_EQ(fcntl(pair.board, F_GETFL), flagsBefore);
  EXPECT_NE(fcntl(pair.board, F_GETFD), -1);  // the board's handle stays open
}

TEST_F(LineBackendTest, Utf8CallerGetsGlyphsAndTypesCodePage437) {
  SocketPair pair;
  SocketLine line;
  ASSERT_TRUE(pair.HandOver(line, Telnet(true)));
  WriteLine(line, "\xc9\xcd\xbb\xfe\xff\r\n");
  EXPECT_EQ(Receive(pair.caller, 16), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x96\xa0\xc2\xa0\r\n");
  // Escape sequences pass as they are (the door's clear homes the cursor itself).
  WriteLine(line, "\x1b[2J\x1b[H\x1b[0;37;40m!");
  EXPECT_EQ(Receive(pair.caller, 18), "\x1b[2J\x1b[H\x1b[0;37;40m!");
  // A form feed, which a Unicode terminal would take as a line feed, is a clear that homes.
  WriteLine(line, "a\x0c" "b");
  EXPECT_EQ(Receive(pair.caller, 9), "a\x1b[2J\x1b[Hb");
  Send(pair.caller, "\xc3\xa9\xe2\x82\xac\xe2" "A");
  EXPECT_EQ(ReadLine(line), "\x82??A");
  // A read of one byte at a time loses nothing of a sequence that gives two.
  Send(pair.caller, "\xe2" "B");
  ASSERT_TRUE(Readable(pair.board));
  uint8_t one = 0;
  std::string got;
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(line.Read(&one, 1), 1u);
    got.push_back(static_cast<char>(one));
  }
  EXPECT_EQ(got, "?B");
}

TEST_F(LineBackendTest, ACallerWhoNeverReadsFillsTheBufferAndHoldsTheSender) {
  SocketPair pair;
  int small = 4096;
  setsockopt(pair.board, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SocketLine line;
  ASSERT_TRUE(pair.HandOver(line, LineCoding()));
  ExpectOutputAgrees(line);
  size_t taken = 0;
  while (line.CanWrite() && taken < 10 * 1024 * 1024) {
    line.Write('x');
    ++taken;
  }
  ASSERT_FALSE(line.CanWrite());  // THRE shows no room: the sender waits
  EXPECT_TRUE(line.OutputPending());
  EXPECT_GE(line.OutputFd(), 0);
  EXPECT_TRUE(line.Modem().dcd);
  ExpectOutputAgrees(line);
  // The caller reads again: room comes back.
  std::string drained;
  for (int round = 0; round < 1000 && !line.CanWrite(); ++round) {
    drained += Receive(pair.caller, 1024);
    line.Flush();
    ExpectOutputAgrees(line);
  }
  EXPECT_TRUE(line.CanWrite());
  EXPECT_EQ(drained, std::string(drained.size(), 'x'));
  // The caller goes away with bytes still held: the line is down, with room and nothing held.
  close(pair.caller);
  pair.caller = -1;
  for (int round = 0; round < 1000 && line.Connected(); ++round) {
    line.Write('y');
    line.Flush();
    ExpectOutputAgrees(line);
  }
  EXPECT_FALSE(line.Connected());
  EXPECT_TRUE(line.Output().room);
  EXPECT_TRUE(line.Output().empty);
}

TEST_F(LineBackendTest, AResetOrClosedPeerIsALostCarrierNotACrash) {
  SocketPair pair;
  SocketLine line;
  ASSERT_TRUE(pair.HandOver(line, LineCoding()));
  close(pair.caller);
  pair.caller = -1;
  WriteLine(line, "anyone there?");  // EPIPE, without SIGPIPE
  EXPECT_FALSE(line.Connected());
  EXPECT_FALSE(line.Modem().dcd);
}

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) path = ttyname(slave);
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST(LineFormat, SpeedAndFormatBecomeTheTermiosOfTheDevice) {
  const struct {
    LineFormat format;
    speed_t speed;
    tcflag_t size;
    tcflag_t parity;
    bool twoStops;
  } formats[] = {
      {{2400, 8, Parity::kNone, 1}, B2400, CS8, 0, false},
      {{9600, 7, Parity::kEven, 1}, B9600, CS7, PARENB, false},
      {{38400, 7, Parity::kOdd, 2}, B38400, CS7, PARENB | PARODD, true},
      {{16457, 5, Parity::kMark, 1}, B19200, CS5, PARENB | PARODD | CMSPAR, false},  // divisor 7
      {{300, 6, Parity::kSpace, 2}, B300, CS6, PARENB | CMSPAR, true},
      {{115200, 8, Parity::kNone, 1}, B115200, CS8, 0, false},
      {{0, 8, Parity::kNone, 1}, B115200, CS8, 0, false},  // divisor 0: the speed stays
  };
  termios t{};
  cfmakeraw(&t);
  t.c_cflag |= PARENB | CSTOPB;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format.bitsPerSecond);
    ApplyLineFormat(t, f.format);
    EXPECT_EQ(cfgetospeed(&t), f.speed);
    EXPECT_EQ(cfgetispeed(&t), f.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, f.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), f.parity);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, f.twoStops);
  }
}

TEST_F(LineBackendTest, APtyIsASerialDeviceWithoutModemLines) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  termios before{};
  tcgetattr(pty.slave, &before);
  ASSERT_TRUE(before.c_lflag & ICANON);
  SerialDeviceLine line;
  ShortString reason;
  ASSERT_TRUE(line.OpenDevice(pty.path, false, reason)) << reason.CStr();
  EXPECT_FALSE(line.HasModemLines());
  ModemStatus m = line.Modem();
  EXPECT_TRUE(m.dcd && m.cts && m.dsr);

  termios raw{};
  tcgetattr(pty.slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_cflag & HUPCL);  // DTR stays up when the door lets go

  // A pty keeps its speed (its data bits and parity are fixed at 8, none).
  line.SetFormat({2400, 8, Parity::kNone, 2});
  tcgetattr(pty.slave, &raw);
  EXPECT_EQ(cfgetospeed(&raw), B2400);
  EXPECT_TRUE(raw.c_cflag & CSTOPB);
  line.SetModemControl(false, false);  // no modem lines: nothing to do, nothing fails

  Send(pty.master, "typed\x11\x13\x03\x1a");
  std::string got;
  while (got.size() < 9 && line.Connected()) got += ReadLine(line);
  EXPECT_EQ(got, "typed\x11\x13\x03\x1a");  // 8 bits clean: XON, XOFF, ^C, ^Z are the driver's
  WriteLine(line, "\r\nout\xff");
  EXPECT_EQ(Receive(pty.master, 6), "\r\nout\xff");
  line.Close();
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(after.c_lflag & ICANON);  // given back as it was

  // The terminal's other side goes: carrier lost.
  ASSERT_TRUE(line.OpenDevice(pty.path, false, reason)) << reason.CStr();
  close(pty.master);
  pty.master = -1;
  EXPECT_EQ(ReadLine(line), "");
  EXPECT_FALSE(line.Connected());
  EXPECT_FALSE(line.Modem().dcd);
  EXPECT_EQ(line.InputFd(), -1);
}

TEST_F(LineBackendTest, StdioOnAPtyIsRawForTheCallAndGivenBackAfter) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  int flagsBefore = fcntl(pty.slave, F_GETFL);
  {
    StdioLine line;
    ShortString reason;
    ASSERT_TRUE(line.OpenStdio(false, reason, pty.slave, pty.slave)) << reason.CStr();
    termios raw{};
    tcgetattr(pty.slave, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    Send(pty.master, "a\x7f\x03\r");
    EXPECT_EQ(ReadLine(line), "a\x7f\x03\r");
    WriteLine(line, "\xfe ok\r\n");
    EXPECT_EQ(Receive(pty.master, 6), "\xfe ok\r\n");
    EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);  // the board's descriptor keeps blocking
  }  // the line goes however the program ends: its mode is put back
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST_F(LineBackendTest, StdioOnASocketpairAndOnPipes) {
  {
    SocketPair pair;
    StdioLine line;
    ShortString reason;
    ASSERT_TRUE(line.OpenStdio(true, reason, pair.board, pair.board)) << reason.CStr();
    Send(pair.caller, "\xc3\xa9\r");
    EXPECT_EQ(ReadLine(line), "\x82\r");
    WriteLine(line, "\xc9");
    EXPECT_EQ(Receive(pair.caller, 3), "\xe2\x95\x94");
    shutdown(pair.caller, SHUT_WR);  // the board's end of file: carrier lost
    EXPECT_EQ(ReadLine(line), "");
    EXPECT_FALSE(line.Modem().dcd);
  }

  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  StdioLine line;
  ShortString reason;
  ASSERT_TRUE(line.OpenStdio(false, reason, in[0], out[1])) << reason.CStr();
  Send(in[1], "x\r");
  EXPECT_EQ(ReadLine(line), "x\r");
  WriteLine(line, "seen");
  EXPECT_EQ(Receive(out[0], 4), "seen");
  close(out[0]);  // nobody reads stdout any more: a lost carrier, not SIGPIPE's end
  WriteLine(line, "gone?");
  EXPECT_FALSE(line.Connected());
  line.Close();
  close(in[0]);
  close(in[1]);
  close(out[1]);

  StdioLine closed;
  EXPECT_FALSE(closed.OpenStdio(false, reason, 999, 998));
  EXPECT_EQ(reason, "standard input or output is not open");
}

}  // namespace
