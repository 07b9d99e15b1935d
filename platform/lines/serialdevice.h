// A serial device (/dev/ttyS0, a USB adapter, a pty) as a COM port's line: raw 8-bit
// termios, speed and format as the driver programs them, DTR and RTS from MCR, and CTS,
// DSR, RI and DCD from the device's modem lines. A device without modem lines (a pty) counts
// as carrier present for as long as its other side is open.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/lines/fdline.h"
#include "platform/base/shortstring.h"

// Speed, data bits, parity and stop bits of format into t (a speed of 0 leaves t's speed).
void ApplyLineFormat(termios& t, const LineFormat& format);

class SerialDeviceLine final : public FdLine {
 public:
  ~SerialDeviceLine() override { Close(); }

  // Opens the device at path; false with the reason when it cannot be had.
  bool OpenDevice(std::string_view path, bool utf8, ShortString& reason);
  // Takes over an open terminal handed over by the board (fd:N).
  bool Adopt(int fd, bool utf8, ShortString& reason);

  void SetFormat(const LineFormat& format) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemStatus Modem() override;

  bool HasModemLines() const { return modemLines_; }

 private:
  bool Setup(int fd, bool utf8, ShortString& reason);
  void Release() override;

  bool modemLines_ = false;
  termios saved_{};
};
