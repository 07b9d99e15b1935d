#include "runtime/serial.h"

#include <array>

namespace {

// Keeps the most recent bytes sent; enough for a full repainted screen several times over.
constexpr size_t kSentCapacity = 64 * 1024;
std::array<char, kSentCapacity> sent;
size_t sentLength = 0;

constexpr size_t kRingSize = 1024;
std::array<uint8_t, kRingSize> ring;
size_t ringHead = 0, ringTail = 0;
bool carrier = true;

}  // namespace

void ComOpen(int16_t) {}
void ComClose() {}
void ComConfigure(int32_t, int16_t, int16_t, int16_t) {}
bool ComCharReady() { return ringHead != ringTail; }
bool ComCarrier() { return carrier; }

uint8_t ComReadChar() {
  if (ringHead == ringTail) return 0xFF;
  uint8_t b = ring[ringHead];
  ringHead = (ringHead + 1) % kRingSize;
  return b;
}

void ComSendChar(uint8_t b) {
  if (sentLength == kSentCapacity) sentLength = 0;
  sent[sentLength++] = static_cast<char>(b);
}

std::string_view SentToLine() { return std::string_view(sent.data(), sentLength); }
void ClearSentToLine() { sentLength = 0; }

void LineReceive(std::string_view bytes) {
  for (char c : bytes) {
    size_t next = (ringTail + 1) % kRingSize;
    if (next == ringHead) return;  // a full ring drops the new byte
    ring[ringTail] = static_cast<uint8_t>(c);
    ringTail = next;
  }
}

void SetLineCarrier(bool up) { carrier = up; }
