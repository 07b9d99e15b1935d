// What every real line shares: a descriptor (or two) that never blocks, an output buffer that
// leaves in a few writes, telnet and UTF-8 on the way in and out, and the other side's hang-up
// (end of file, a reset, a broken pipe), after which the line is down: it takes bytes and
// drops them, reads nothing and shows no carrier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/line.h"
#include "platform/lines/telnet.h"
#include "platform/lines/utf8.h"

// How the bytes on the wire are coded beside the data itself.
struct LineCoding {
  bool telnet = false;
  TelnetEngine::Mode telnetMode = TelnetEngine::Mode::kPassive;
  bool utf8 = false;
};

// A new non-blocking descriptor of the file open on fd (a terminal, a pipe), through an open
// file description of its own: its modes never reach the board's descriptor. -1 on failure.
int ReopenDescriptor(int fd, int accessMode);

class FdLine : public Line, private TelnetReplySink {
 public:
  // Output buffer: a whole wall screen in UTF-8 fits, so it leaves in one write.
  static constexpr size_t kOutputCapacity = 8192;
  // How long Close waits for the rest of the output to leave, in steps.
  static constexpr int kCloseDrainMs = 2000;
  static constexpr int kCloseDrainStepMs = 100;
  // Received bytes taken from the system at one time.
  static constexpr size_t kInputChunk = 1024;

  FdLine() = default;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;
  ~FdLine() override;

  bool CanWrite() override;
  void Write(uint8_t b) override;
  void Flush() override;
  bool OutputPending() override { return connected_ && outLength_ > 0; }
  size_t Read(uint8_t* bytes, size_t max) override;
  void SetFormat(const LineFormat&) override {}
  void SetModemControl(bool, bool) override {}
  // No modem lines: all present while the other side is there.
  ModemStatus Modem() override;
  int InputFd() override { return connected_ ? inFd_ : -1; }
  int OutputFd() override { return connected_ && outLength_ > 0 ? outFd_ : -1; }

  bool Open() const { return inFd_ >= 0; }
  bool Connected() const { return connected_; }
  // The telnet client asked the door not to echo its keys (DONT ECHO): it shows them itself.
  bool EchoRefused() const { return Open() && coding_.telnet && telnet_.EchoRefused(); }
  // Sends what is buffered (waiting kCloseDrainMs at most), gives back what the line changed
  // and closes its descriptors. Safe to call twice.
  void Close();

 protected:
  // Takes over the descriptors (they are closed by Close); inFd may be outFd. A socket is
  // read and written with recv/send, never blocking nor raising SIGPIPE; anything else must
  // have been opened non-blocking. The telnet offer, if any, is sent at once.
  void Attach(int inFd, int outFd, bool inSocket, bool outSocket, const LineCoding& coding);
  // The other side is gone: nothing more is read or sent.
  void Hangup();
  // Called by Close before the descriptors go (a terminal's mode is put back here).
  virtual void Release() {}

  int inFd_ = -1;
  int outFd_ = -1;

 private:
  bool TakeReply(const uint8_t* bytes, size_t n) override;
  bool Room(size_t n) const { return kOutputCapacity - outLength_ >= n; }
  // After every change of the connection, the coding or the buffer's length.
  void OutputMoved() { NoteOutput({!connected_ || Room(worstEncoding_), !connected_ || outLength_ == 0}); }
  void Append(const uint8_t* bytes, size_t n);
  long ReadSome(uint8_t* into, size_t n);

  bool inSocket_ = false;
  bool outSocket_ = false;
  bool connected_ = false;
  LineCoding coding_;
  size_t worstEncoding_ = 1;  // output bytes one data byte can take
  // A form feed, which a BBS caller's terminal takes as a clear and a Unicode terminal as a
  // line feed, goes to a UTF-8 caller as the clear it stands for, with the cursor home that a
  // PC's ANSI driver gives and a Unicode terminal does not.
  static constexpr uint8_t kFormFeed = 0x0C;
  static constexpr uint8_t kClearHome[7] = {0x1B, '[', '2', 'J', 0x1B, '[', 'H'};
  TelnetEngine telnet_;
  Utf8Decoder utf8_;
  std::array<uint8_t, kOutputCapacity> out_{};
  size_t outLength_ = 0;
  std::array<uint8_t, kInputChunk> in_{};
  // A decoded byte that did not fit the last Read (a broken UTF-8 sequence gives two).
  bool heldBack_ = false;
  uint8_t held_ = 0;
};
