#include "platform/lines/serialdevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

struct Speed {
  uint32_t bitsPerSecond;
  speed_t code;
};

// The speeds a PC's UART reaches through its divisor (115200 / divisor), as far as termios
// has a name for them.
constexpr std::array<Speed, 14> kSpeeds = {{{50, B50}, {75, B75}, {110, B110}, {150, B150}, {300, B300},
                                            {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800},
                                            {9600, B9600}, {19200, B19200}, {38400, B38400},
                                            {57600, B57600}, {115200, B115200}}};

// The nearest speed termios can set: an odd divisor gives a speed between two of them.
speed_t NearestSpeed(uint32_t bps) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds) {
    uint32_t d = s.bitsPerSecond > bps ? s.bitsPerSecond - bps : bps - s.bitsPerSecond;
    uint32_t bestD = best->bitsPerSecond > bps ? best->bitsPerSecond - bps : bps - best->bitsPerSecond;
    if (d < bestD) best = &s;
  }
  return best->code;
}

ShortString Failure(std::string_view what, std::string_view name) {
  ShortString reason(what);
  reason += name;
  reason += ": ";
  reason += std::strerror(errno);
  return reason;
}

}  // namespace

bool SerialDeviceLine::OpenDevice(std::string_view path, bool utf8, ShortString& reason) {
  ShortString name(path);
  // Non-blocking, so that a modem without carrier does not hold the open; never our
  // controlling terminal, so that its hang-up is a lost carrier and not a signal.
  int fd = open(name.CStr(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = Failure("cannot open ", name);
    return false;
  }
  if (!isatty(fd)) {
    close(fd);
    reason = name;
    reason += " is not a serial device";
    return false;
  }
  return Setup(fd, utf8, reason);
}

bool SerialDeviceLine::Adopt(int fd, bool utf8, ShortString& reason) {
  // A private open file description, so that non-blocking mode is ours alone and the board
  // finds its terminal as it left it.
  int own = ReopenDescriptor(fd, O_RDWR);
  if (own < 0) {
    reason = Failure("cannot take over handle ", IntToStr(fd));
    return false;
  }
  return Setup(own, utf8, reason);
}

bool SerialDeviceLine::Setup(int fd, bool utf8, ShortString& reason) {
  if (tcgetattr(fd, &saved_) != 0) {
    reason = Failure("cannot set up ", "the serial device");
    close(fd);
    return false;
  }
  int lines = 0;
  modemLines_ = ioctl(fd, TIOCMGET, &lines) == 0;  // a pty has none
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cflag |= CREAD;
  // DTR stays up when the door lets the device go: the board keeps the call.
  raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  if (modemLines_) {
    // Carrier is watched: when DCD drops, the device hangs up and the wait wakes at once.
    raw.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    raw.c_cflag |= CRTSCTS;  // the buffered output waits for CTS in the device itself
  } else {
    raw.c_cflag |= CLOCAL;
  }
  raw.c_cc[VMIN] = 1;  // with O_NONBLOCK: "nothing there" is EAGAIN, never a false end of file
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    reason = Failure("cannot set up ", "the serial device");
    close(fd);
    return false;
  }
  LineCoding coding;
  coding.utf8 = utf8;
  Attach(fd, fd, false, false, coding);
  return true;
}

void SerialDeviceLine::Release() {
  termios back = saved_;
  back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  tcsetattr(inFd_, TCSANOW, &back);
}

void ApplyLineFormat(termios& t, const LineFormat& format) {
  if (format.bitsPerSecond != 0) cfsetspeed(&t, NearestSpeed(format.bitsPerSecond));
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  switch (format.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (format.stopBits == 2) t.c_cflag |= CSTOPB;
  switch (format.parity) {
    case Parity::kNone: break;
    case Parity::kEven: t.c_cflag |= PARENB; break;
    case Parity::kOdd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::kMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case Parity::kSpace: t.c_cflag |= PARENB | CMSPAR; break;
  }
}

void SerialDeviceLine::SetFormat(const LineFormat& format) {
  if (!Open()) return;
  termios t{};
  if (tcgetattr(inFd_, &t) != 0) return;
  ApplyLineFormat(t, format);
  tcsetattr(inFd_, TCSANOW, &t);
}

void SerialDeviceLine::SetModemControl(bool dtr, bool rts) {
  if (!Open() || !modemLines_) return;
  int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  if (on) ioctl(inFd_, TIOCMBIS, &on);
  if (off) ioctl(inFd_, TIOCMBIC, &off);
}

ModemStatus SerialDeviceLine::Modem() {
  ModemStatus status = FdLine::Modem();
  if (!modemLines_ || !Connected()) return status;
  int lines = 0;
  if (ioctl(inFd_, TIOCMGET, &lines) != 0) {
    Hangup();
    return FdLine::Modem();
  }
  status.cts = (lines & TIOCM_CTS) != 0;
  status.dsr = (lines & TIOCM_DSR) != 0;
  status.ri = (lines & TIOCM_RNG) != 0;
  status.dcd = (lines & TIOCM_CAR) != 0;
  return status;
}
