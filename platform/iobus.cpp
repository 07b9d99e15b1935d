#include "platform/iobus.h"

namespace {
constexpr uint8_t kFloatingBus = 0xFF;  // what an unclaimed port reads
}

void IoBus::Claim(uint16_t first, uint16_t count, PortDevice* device) {
  if (claimCount_ < kMaxClaims) claims_[static_cast<size_t>(claimCount_++)] = {first, count, device};
}

void IoBus::Note(const PortAccess& access) {
  if (recording_ && recorded_ < kRecordCapacity) record_[recorded_++] = access;
}

uint8_t IoBus::Read(uint16_t port, bool interruptsEnabled) {
  uint8_t value = kFloatingBus;
  for (int i = 0; i < claimCount_; ++i) {
    const Range& r = claims_[static_cast<size_t>(i)];
    if (port >= r.first && port - r.first < r.count) {
      value = r.device->Read(static_cast<uint16_t>(port - r.first));
      break;
    }
  }
  Note({port, value, false, interruptsEnabled});
  return value;
}

void IoBus::Write(uint16_t port, uint8_t value, bool interruptsEnabled) {
  Note({port, value, true, interruptsEnabled});
  for (int i = 0; i < claimCount_; ++i) {
    const Range& r = claims_[static_cast<size_t>(i)];
    if (port >= r.first && port - r.first < r.count) {
      r.device->Write(static_cast<uint16_t>(port - r.first), value);
      return;
    }
  }
}
