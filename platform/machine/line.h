// The line side of a COM port: what a UART's transmitter and receiver are wired to.
// A serial device, a telnet socket, standard I/O and the tests' in-memory line all sit
// behind this one narrow interface; the UART model drives it and never sees which it is.
// Every operation returns at once: nothing here blocks, the machine's one wait does.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// Speed and format as the driver programmed them through the divisor latch and LCR.
struct LineFormat {
  uint32_t bitsPerSecond = 0;  // 115200 / divisor; 0 while the divisor is 0
  uint8_t dataBits = 8;        // 5-8
  Parity parity = Parity::kNone;
  uint8_t stopBits = 1;        // 1 or 2
};

// The modem's lines as MSR shows them; the UART works out the delta bits itself.
// A line without modem lines reports CTS, DSR and DCD present for as long as it is
// connected (a socket, standard I/O, a pty), and DCD absent once the other side is gone.
// The output buffer as LSR shows it: room for a byte (THRE) and nothing left in it (TEMT).
struct OutputState {
  bool room = true;
  bool empty = true;
};

struct ModemStatus {
  bool cts = true;
  bool dsr = true;
  bool ri = false;
  bool dcd = true;
};

class Line {
 public:
  virtual ~Line() = default;

  // Room for one more byte in the output buffer: what THRE shows.
  virtual bool CanWrite() = 0;
  // One byte from THR into the output buffer (the line may encode it: telnet's doubled
  // 0xFF, UTF-8). Made only when CanWrite(); a line that is down takes the byte and drops it.
  virtual void Write(uint8_t b) = 0;
  // Hands what the output buffer holds to the system, as far as the other side takes it.
  virtual void Flush() = 0;
  // True while bytes wait in the output buffer; the wait then watches OutputFd for room.
  virtual bool OutputPending() = 0;
  // Both of the above, as the backend noted them at its last change: every read of LSR asks
  // (a receiving driver reads LSR for every byte), so the answer is a plain load.
  OutputState Output() const { return output_; }

  // Takes up to max received bytes (decoded: telnet commands stripped, UTF-8 turned into
  // code page 437) and returns how many. The UART asks only for what it has room for, so
  // nothing is lost between the line and the UART; the system's buffers hold the rest.
  virtual size_t Read(uint8_t* bytes, size_t max) = 0;

  virtual void SetFormat(const LineFormat& format) = 0;
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  virtual ModemStatus Modem() = 0;

  // Descriptors for the machine's wait (-1: none). Input is watched only while the UART
  // has room; output only while OutputPending().
  virtual int InputFd() = 0;
  virtual int OutputFd() = 0;

 protected:
  // Each backend notes {CanWrite(), !OutputPending()} whenever either can have changed.
  void NoteOutput(OutputState now) { output_ = now; }

 private:
  OutputState output_;  // an empty buffer to begin with
};
