// The in-memory line: what a COM port leads to in tests. It records every byte the UART
// puts on it, delivers the bytes a test makes the caller type, and lets a test script the
// carrier, CTS and a receiver that takes nothing more (a stalled line).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/machine/line.h"

class MemoryLine final : public Line {
 public:
  static constexpr size_t kOutputBuffer = 256;      // held until a flush, like a real line's
  static constexpr size_t kSentCapacity = 64 * 1024;  // most recent bytes sent; then starts over
  static constexpr size_t kInputCapacity = 64 * 1024;  // the system's buffers on the way in

  bool CanWrite() override { return outLength_ < kOutputBuffer; }
  void Write(uint8_t b) override;
  void Flush() override;
  bool OutputPending() override { return outLength_ > 0; }
  size_t Read(uint8_t* bytes, size_t max) override;
  void SetFormat(const LineFormat& f) override {
    format = f;
    ++formatChanges;
  }
  void SetModemControl(bool dtrOn, bool rtsOn) override {
    dtr = dtrOn;
    rts = rtsOn;
  }
  ModemStatus Modem() override { return {cts, true, false, carrier}; }
  int InputFd() override { return -1; }
  int OutputFd() override { return -1; }

  // Everything sent and delivered (a stalled line's held bytes are not).
  std::string_view Sent();
  void ClearSent() { sentLength_ = 0; }
  // The caller types bytes; what finds no room in the system's buffers is lost.
  void Receive(std::string_view bytes);
  size_t Unread() const { return inLength_ - inRead_; }
  void Reset();

  bool carrier = true;
  bool cts = true;
  bool stalled = false;  // the other side takes nothing: the output buffer stays full
  bool dtr = false, rts = false;
  LineFormat format;
  int formatChanges = 0;
  int flushes = 0;

 private:
  void OutputMoved() { NoteOutput({CanWrite(), !OutputPending()}); }

  std::array<uint8_t, kOutputBuffer> out_{};
  size_t outLength_ = 0;
  std::array<char, kSentCapacity> sent_{};
  size_t sentLength_ = 0;
  std::array<uint8_t, kInputCapacity> in_{};
  size_t inLength_ = 0, inRead_ = 0;
};

// The line that the test fixture leads COM1 to.
MemoryLine& TestLine();

// Shorthands on TestLine().
std::string_view SentToLine();
void ClearSentToLine();
void LineReceive(std::string_view bytes);
void SetLineCarrier(bool up);
void SetLineCts(bool up);
void StallLine(bool stalled);
