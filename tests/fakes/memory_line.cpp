/*
 * Holds a serial line in memory: written bytes wait in the output buffer until Flush moves them to
 * the sent record, unless the line is stalled, and Receive stores input for Read. TestLine hands
 * out one shared line, so Reset has to clear it between tests.
 */
#include "tests/fakes/memory_line.h"

#include <algorithm>
#include <cstring>

void MemoryLine::Write(uint8_t b) {
  if (outLength_ < kOutputBuffer) out_[outLength_++] = b;
  OutputMoved();
}

void MemoryLine::Flush() {
  ++flushes;
  if (stalled) return;
  for (size_t i = 0; i < outLength_; ++i) {
    // A full record starts over, so the earlier bytes are lost.
    if (sentLength_ == kSentCapacity) sentLength_ = 0;
    sent_[sentLength_++] = static_cast<char>(out_[i]);
  }
  outLength_ = 0;
  OutputMoved();
}

size_t MemoryLine::Read(uint8_t* bytes, size_t max) {
  size_t n = std::min(max, inLength_ - inRead_);
  std::memcpy(bytes, in_.data() + inRead_, n);
  inRead_ += n;
  // Room for input comes back only once everything has been read.
  if (inRead_ == inLength_) inRead_ = inLength_ = 0;
  return n;
}

std::string_view MemoryLine::Sent() {
  Flush();
  return std::string_view(sent_.data(), sentLength_);
}

void MemoryLine::Receive(std::string_view bytes) {
  size_t n = std::min(bytes.size(), kInputCapacity - inLength_);
  std::memcpy(in_.data() + inLength_, bytes.data(), n);
  inLength_ += n;
}

void MemoryLine::Reset() {
  carrier = cts = true;
  stalled = false;
  dtr = rts = false;
  format = LineFormat{};
  formatChanges = flushes = 0;
  outLength_ = sentLength_ = inLength_ = inRead_ = 0;
  OutputMoved();
}

MemoryLine& TestLine() {
  static MemoryLine line;
  return line;
}

std::string_view SentToLine() { return TestLine().Sent(); }
void ClearSentToLine() {
  // Bytes still waiting are flushed first, or they would turn up in the next Sent.
  TestLine().Flush();
  TestLine().ClearSent();
}
void LineReceive(std::string_view bytes) { TestLine().Receive(bytes); }
void SetLineCarrier(bool up) { TestLine().carrier = up; }
void SetLineCts(bool up) { TestLine().cts = up; }
void StallLine(bool stalled) { TestLine().stalled = stalled; }
