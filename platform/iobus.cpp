/*
 * Routes each port access to the device that claimed the port, as an offset into its range.
 */
#include "platform/iobus.h"

namespace {
constexpr uint8_t kFloatingBus = 0xFF;  // what an unclaimed port reads
}

void IoBus::Claim(uint16_t first, uint16_t count, PortDevice* device) {
  if (claimCount_ < kMaxClaims) claims_[static_cast<size_t>(claimCount_++)] = {first, count, device};
}

const IoBus::Range* IoBus::Find(uint16_t port) {
  // Tried before table order, so with overlapping claims the previous access would decide the
  // answer. With first 0x3F8, port 0x3F7 gives 0xFFFF and misses.
  if (last_ && static_cast<uint16_t>(port - last_->first) < last_->count) return last_;
  for (int i = 0; i < claimCount_; ++i) {
    const Range& r = claims_[static_cast<size_t>(i)];
    if (static_cast<uint16_t>(port - r.first) < r.count) return last_ = &r;  // below first wraps round
  }
  return nullptr;
}

uint8_t IoBus::Read(uint16_t port, bool interruptsEnabled) {
  const Range* r = Find(port);
  uint8_t value = r ? r->device->Read(static_cast<uint16_t>(port - r->first)) : kFloatingBus;
  // Noted after the device has answered, as the record needs the value.
  Note({port, value, false, interruptsEnabled});
  return value;
}

void IoBus::Write(uint16_t port, uint8_t value, bool interruptsEnabled) {
  // Noted before the device acts, and for unclaimed ports too.
  Note({port, value, true, interruptsEnabled});
  if (const Range* r = Find(port)) r->device->Write(static_cast<uint16_t>(port - r->first), value);
}
