// Line values (MURAL_COM1 ...): what each names, with its options, and a clear reason for
// every value that names no line; opening a value that cannot be reached says why.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/lines/lineopen.h"
#include "platform/lines/lines.h"

namespace {

// One row of the table: a setting's text and what parsing it must leave in the LineSetting. Each
// field is compared in each row, so a kind without a port expects 0 and one without a handle
// expects -1; 0 cannot mean "no handle", because fd:0 names a real one.
struct SpecCase {
  std::string value;
  LineKind kind;
  std::string name;
  int port, fd;
  bool raw, utf8;
};

// The rows sit on the edges of the syntax. An address without brackets splits at its last colon,
// so tcp:::1:2323 gives "::1" and 2323. An empty host and port 0 are good for listen: but refused
// for tcp:. An unknown word after a comma stays part of a device's name, as in /dev/odd,name,
// while for the other kinds it is an error.
const SpecCase kGood[] = {
    {"/dev/ttyS0", LineKind::kDevice, "/dev/ttyS0", 0, -1, false, false},
    {"/dev/ttyUSB0,utf8", LineKind::kDevice, "/dev/ttyUSB0", 0, -1, false, true},
    {"/dev/odd,name", LineKind::kDevice, "/dev/odd,name", 0, -1, false, false},
    {"tcp:bbs.example.org:23", LineKind::kConnect, "bbs.example.org", 23, -1, false, false},
    {"tcp:127.0.0.1:65535,raw", LineKind::kConnect, "127.0.0.1", 65535, -1, true, false},
    {"tcp:[::1]:2323,utf8,raw", LineKind::kConnect, "::1", 2323, -1, true, true},
    {"tcp:::1:2323", LineKind::kConnect, "::1", 2323, -1, false, false},
    {"listen:127.0.0.1:2323", LineKind::kListen, "127.0.0.1", 2323, -1, false, false},
    {"listen::2323", LineKind::kListen, "", 2323, -1, false, false},
    {"listen:[::]:0,utf8", LineKind::kListen, "::", 0, -1, false, true},
    {"fd:5", LineKind::kHandle, "", 0, 5, false, false},
    {"fd:0,raw", LineKind::kHandle, "", 0, 0, true, false},
    {"stdio", LineKind::kStdio, "", 0, -1, false, false},
    {"stdio,utf8", LineKind::kStdio, "", 0, -1, false, true},
};

TEST(LineSetting, ValuesNameTheirLineAndOptions) {
  for (const SpecCase& c : kGood) {
    SCOPED_TRACE(c.value);
    // Made anew for each row, so no option or number carries over from the row before.
    LineSetting setting;
    EXPECT_EQ(ParseLineSetting(c.value, setting), "");
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.name, c.name);
    EXPECT_EQ(setting.port, c.port);
    EXPECT_EQ(setting.fd, c.fd);
    EXPECT_EQ(setting.raw, c.raw);
    EXPECT_EQ(setting.utf8, c.utf8);
  }
}

TEST(LineSetting, BadValuesSayWhy) {
  // The option rows fit known options coming off the end one by one: fd:5,utf9,raw loses raw and
  // complains of "utf9", but stdio,utf8,color stops at once and complains of "utf8,color". With
  // only an option, as in ",utf8", nothing is left and the line counts as empty.
  const struct {
    std::string value, reason;
  } bad[] = {
      {"", "the line is empty"},
      {",utf8", "the line is empty"},
      {"tcp:", "tcp: needs HOST:PORT after its name"},
      {"tcp:host", "tcp: needs HOST:PORT after its name"},
      {"tcp::23", "tcp: needs a host name or address"},
      {"tcp:host:0", "the port \"0\" is not a number from 1 to 65535"},
      {"tcp:host:65536", "the port \"65536\" is not a number from 1 to 65535"},
      {"tcp:host:23x", "the port \"23x\" is not a number from 1 to 65535"},
      {"tcp:host:", "the port \"\" is not a number from 1 to 65535"},
      {"tcp:host:-1", "the port \"-1\" is not a number from 1 to 65535"},
      {"tcp:[::1:23", "tcp: needs [ADDRESS]:PORT after its name"},
      {"listen:[::1]23", "listen: needs [ADDRESS]:PORT after its name"},
      {"listen:", "listen: needs HOST:PORT after its name"},
      {"fd:", "the handle \"\" is not a number"},
      {"fd:five", "the handle \"five\" is not a number"},
      {"fd:-3", "the handle \"-3\" is not a number"},
      {"fd:99999999999", "the handle \"99999999999\" is not a number"},
      {"tcp:host:23,fast", "unknown option \"fast\""},
      {"stdio,utf8,color", "unknown option \"utf8,color\""},
      {"fd:5,utf9,raw", "unknown option \"utf9\""},
      {"/dev/" + std::string(300, 'x'), "the device name is longer than 255 characters"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.value);
    LineSetting setting;
    EXPECT_EQ(ParseLineSetting(c.value, setting), c.reason);
  }
}

TEST(LineSetting, LinesThatCannotBeReachedAreReportedWithTheirReason) {
  // An open descriptor that is neither socket nor terminal, so its row fails for what the handle
  // is, not for being closed.
  int notASocket = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(notASocket, 0);
  // The first row fails in parsing, and its reason is led by the quoted value; the others parse
  // and fail when the line is opened.
  const struct {
    std::string value, reason;
  } cases[] = {
      {"tcp:host:0", "\"tcp:host:0\": the port \"0\" is not a number from 1 to 65535"},
      {"/nonexistent/ttyS9", "cannot open /nonexistent/ttyS9: No such file or directory"},
      {"/dev/null", "/dev/null is not a serial device"},
      {"fd:987", "handle 987 is not an open socket or terminal"},
      {"fd:" + std::to_string(notASocket), "handle " + std::to_string(notASocket) + " is not an open socket or terminal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ShortString reason;
    EXPECT_EQ(OpenLineAs(1, c.value, reason), nullptr);
    // Only the start is compared, so a reason may say more after the expected text, but a shorter
    // one fails.
    EXPECT_EQ(reason.View().substr(0, c.reason.size()), c.reason);
  }
  ShortString reason;
  // The value is good here; the port number alone is refused.
  EXPECT_EQ(OpenLineAs(5, "stdio", reason), nullptr);
  EXPECT_EQ(reason, "there is no such COM port");
  close(notASocket);
  ClosePortLines();
}

// A handle the board hands over is taken as what it is: a socket speaks telnet, a terminal
// is a serial device whose mode comes back when the line goes.
TEST(LineSetting, AHandedOverTerminalIsASerialDevice) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ShortString reason;
  Line* line = OpenLineAs(2, "fd:" + std::to_string(slave), reason);
  ASSERT_NE(line, nullptr) << reason.CStr();
  termios raw{};
  tcgetattr(slave, &raw);
  // A new pty starts in canonical mode, so a cleared ICANON shows that the line changed it.
  EXPECT_FALSE(raw.c_lflag & ICANON);
  // O_NONBLOCK belongs to the open file description, so it would show here even if set through a
  // duplicate of the handle.
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);  // the board's descriptor keeps blocking
  ClosePortLines();
  termios after{};
  // This also needs the slave still open: had the line closed it, the call would fail and leave
  // the zeroed termios without ICANON.
  tcgetattr(slave, &after);
  EXPECT_TRUE(after.c_lflag & ICANON);
  close(master);
  close(slave);
}

}  // namespace
