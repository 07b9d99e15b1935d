/*
 * Turns a line value into an open Line and carries messages about lines to the screen and stderr.
 * OpenLineAs closes whatever the port held, parses the value and passes the result to the backend
 * its kind selects. The pointer it returns refers to static storage here, so the caller must not
 * delete it, and opening or closing the same port again closes the line behind it. One standard
 * I/O object serves all ports, and stdioPort records which port holds it.
 */
#include "platform/lines/lineopen.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/terminal/console.h"
#include "platform/base/cp437.h"
#include "platform/base/host.h"
#include "platform/lines/serialdevice.h"
#include "platform/lines/stdioline.h"

namespace {

constexpr size_t kPorts = kLastComPort - kFirstComPort + 1;

std::array<SerialDeviceLine, kPorts> deviceLines;
std::array<SocketLine, kPorts> socketLines;
StdioLine stdioLine;
int stdioPort = 0;  // the port whose line is standard I/O; 0: none

// Closes both backends because nothing records which kind the slot last opened. Standard I/O is
// closed only through its holder: slot 1 is COM2, so closing it leaves a stdio line held by COM1
// alone.
void ClosePort(size_t slot) {
  deviceLines[slot].Close();
  socketLines[slot].Close();
  if (stdioPort == static_cast<int>(slot) + kFirstComPort) {
    stdioLine.Close();
    stdioPort = 0;
  }
}

}  // namespace

Line* OpenPortLine(int port, ShortString& reason, LineNotice notice) {
  return OpenLineAs(port, PortLine(port), reason, notice);
}

Line* OpenLineAs(int port, std::string_view value, ShortString& reason, LineNotice notice) {
  reason.Clear();
  if (port < kFirstComPort || port > kLastComPort) {
    reason = "there is no such COM port";
    return nullptr;
  }
  size_t slot = static_cast<size_t>(port - kFirstComPort);
  // Closing comes before parsing, so a bad value leaves the port without a line. It also frees
  // standard I/O held by this port, which lets the same port open stdio again.
  ClosePort(slot);
  LineSetting setting;
  ShortString bad = ParseLineSetting(value, setting);
  if (!bad.Empty()) {
    reason = ShortString("\"") + value + "\": " + bad;
    return nullptr;
  }
  LineCoding coding;
  coding.utf8 = setting.utf8;
  // Only the socket calls receive coding; devices, terminal handles and stdio are passed just the
  // utf8 flag.
  coding.telnet = !setting.raw;
  switch (setting.kind) {
    case LineKind::kDevice:
      if (deviceLines[slot].OpenDevice(setting.name, setting.utf8, reason)) return &deviceLines[slot];
      return nullptr;
    case LineKind::kConnect:
      if (socketLines[slot].Connect(setting.name, setting.port, coding, reason)) return &socketLines[slot];
      return nullptr;
    case LineKind::kListen:
      if (socketLines[slot].Listen(setting.name, setting.port, coding, notice, reason)) return &socketLines[slot];
      return nullptr;
    case LineKind::kHandle:
      if (!DescriptorUsable(setting.fd)) {
        reason = ShortString("handle ") + IntToStr(setting.fd) + " is not an open socket or terminal";
        return nullptr;
      }
      // DescriptorUsable has passed only sockets and terminals, so a handle that is no socket here
      // is a terminal.
      if (DescriptorIsSocket(setting.fd)) {
        if (socketLines[slot].Adopt(setting.fd, coding, reason)) return &socketLines[slot];
      } else if (deviceLines[slot].Adopt(setting.fd, setting.utf8, reason)) {
        return &deviceLines[slot];
      }
      return nullptr;
    case LineKind::kStdio:
      if (stdioPort != 0) {
        reason = ShortString("standard I/O is the line of COM") + IntToStr(stdioPort) + " already";
        return nullptr;
      }
      if (!stdioLine.OpenStdio(setting.utf8, reason)) return nullptr;
      // Recorded only after a successful open, so a failed one leaves standard I/O free for any
      // port.
      stdioPort = port;
      return &stdioLine;
  }
  return nullptr;
}

bool PortLineEchoRefused(int port) {
  if (port < kFirstComPort || port > kLastComPort) return false;
  const size_t slot = static_cast<size_t>(port - kFirstComPort);
  return socketLines[slot].EchoRefused() || deviceLines[slot].EchoRefused() ||
         (stdioPort == port && stdioLine.EchoRefused());
}

void ClosePortLines() {
  for (size_t slot = 0; slot < kPorts; ++slot) ClosePort(slot);
}

namespace {

// A line's problem that stderr shows once the terminal is given back (it is the local screen's
// terminal, so writing there during the call would tear the screen).
ShortString problemAtExit;

void WriteToStderr(std::string_view message) {
  // Room for four bytes a character, EncodeUtf8's longest, and the newline.
  char out[4 * ShortString::kMaxLength + 2];
  size_t n = 0;
  ShortString text(message);  // cut at 255, so that it fits out
  for (char c : text.View()) n += static_cast<size_t>(EncodeUtf8(kCp437ToUnicode[static_cast<uint8_t>(c)], out + n));
  out[n++] = '\n';
  ssize_t ignored = write(2, out, n);
  (void)ignored;
}

void WriteProblemAtExit() {
  if (!problemAtExit.Empty()) WriteToStderr(problemAtExit);
  problemAtExit.Clear();
}

}  // namespace

void ReportLineMessage(std::string_view message) {
  ConReportError(message);  // the local screen, and stderr when there is no terminal
  // When the screen is headless, ConReportError has already written to stderr, and a second write
  // would show the message twice.
  if (!Terminal().Headless() && isatty(2) != 1) WriteToStderr(message);
}

void ReportLineProblem(std::string_view message) {
  ReportLineMessage(message);
  if (Terminal().Headless() || isatty(2) != 1) return;
  static bool registered = false;
  if (!registered) registered = std::atexit(WriteProblemAtExit) == 0;
  // Each new problem replaces the one before, so only the latest is shown at exit.
  problemAtExit = message;
}
