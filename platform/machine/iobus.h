// The PC's I/O-port address space. Devices claim ranges of ports; a port that no device
// claims reads 0xFF and ignores writes, as on an open ISA bus. Tests may record every access.
//
// Every byte the program receives costs a few port accesses, so the decoding is a small
// table of the machine's own device kinds, called directly (no virtual calls) and inline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/pic.h"
#include "platform/machine/uart.h"

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool write;
  bool interruptsEnabled;  // the interrupt flag at the access
  bool operator==(const PortAccess&) const = default;
};

class IoBus {
 public:
  IoBus() = default;
  IoBus(const IoBus&) = delete;  // lastUart_ and lastPic_ point into the bus's own table
  IoBus& operator=(const IoBus&) = delete;

  static constexpr int kMaxClaims = 8;
  static constexpr size_t kRecordCapacity = 4096;
  static constexpr uint8_t kFloatingBus = 0xFF;  // what an unclaimed port reads

  // The device answers ports first .. first + count - 1. A full table ignores the claim.
  void Claim(uint16_t first, uint16_t count, Uart* uart) { Add({first, count, uart, nullptr}); }
  void Claim(uint16_t first, uint16_t count, Pic* pic) { Add({first, count, nullptr, pic}); }

  // Set while an access needs more than the device's answer: the bus records (kRecording), or a
  // device noted a moved interrupt line (the bits the machine wires them to). The caller of
  // Read and Write tests it once after each access, and hands the access to Note if recording.
  static constexpr uint8_t kRecording = 0x01;
  uint8_t attention = 0;

  // A driver stays on one UART, and ends each interrupt at the controllers: the range of the
  // last UART and of the last controller accessed are each tried first, the UART's inline.
  [[gnu::always_inline]] uint8_t Read(uint16_t port) {
    auto offset = static_cast<uint16_t>(port - lastUart_->first);
    if (offset < lastUart_->count) [[likely]]
      return lastUart_->uart->Read(offset);
    return ReadOther(port);
  }
  [[gnu::always_inline]] void Write(uint16_t port, uint8_t value) {
    auto offset = static_cast<uint16_t>(port - lastUart_->first);
    if (offset < lastUart_->count) [[likely]] {
      lastUart_->uart->Write(offset, value);
    } else {
      WriteOther(port, value);
    }
  }

  // Recording (tests): every access from now on, up to the capacity.
  void StartRecording() {
    attention = static_cast<uint8_t>(attention | kRecording);
    recorded_ = 0;
  }
  void StopRecording() { attention = static_cast<uint8_t>(attention & ~kRecording); }
  void Note(const PortAccess& access) {
    if ((attention & kRecording) && recorded_ < kRecordCapacity) record_[recorded_++] = access;
  }
  size_t RecordedCount() const { return recorded_; }
  const PortAccess& Recorded(size_t i) const { return record_[i]; }

 private:
  struct Range {
    uint16_t first, count;
    Uart* uart;  // exactly one of the two
    Pic* pic;
  };
  void Add(const Range& range) {
    if (claimCount_ < kMaxClaims) claims_[static_cast<size_t>(claimCount_++)] = range;
  }
  // Below first, the unsigned difference wraps round and fails the test.
  static bool Holds(const Range& r, uint16_t port) { return static_cast<uint16_t>(port - r.first) < r.count; }
  const Range* Find(uint16_t port) {
    if (Holds(*lastPic_, port)) return lastPic_;
    for (int i = 0; i < claimCount_; ++i) {
      const Range& r = claims_[static_cast<size_t>(i)];
      if (Holds(r, port)) {
        (r.uart ? lastUart_ : lastPic_) = &r;
        return &r;
      }
    }
    return nullptr;
  }
  [[gnu::noinline]] uint8_t ReadOther(uint16_t port) {
    const Range* r = Find(port);
    if (!r) return kFloatingBus;
    auto offset = static_cast<uint16_t>(port - r->first);
    return r->uart ? r->uart->Read(offset) : r->pic->Read(offset);
  }
  [[gnu::noinline]] void WriteOther(uint16_t port, uint8_t value) {
    const Range* r = Find(port);
    if (!r) return;
    auto offset = static_cast<uint16_t>(port - r->first);
    if (r->uart) {
      r->uart->Write(offset, value);
    } else {
      r->pic->Write(offset, value);
    }
  }

  std::array<Range, kMaxClaims> claims_{};
  int claimCount_ = 0;
  static constexpr Range kNoRange{0, 0, nullptr, nullptr};  // answers no port
  // Never null: the last UART's and the last controller's range, or one that answers no port.
  const Range* lastUart_ = &kNoRange;
  const Range* lastPic_ = &kNoRange;
  size_t recorded_ = 0;
  std::array<PortAccess, kRecordCapacity> record_{};
};
