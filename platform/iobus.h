// The PC's I/O-port address space. Devices claim ranges of ports; a port that no device
// claims reads 0xFF and ignores writes, as on an open ISA bus. Tests may record every access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t Read(uint16_t offset) = 0;  // offset from the start of the claimed range
  virtual void Write(uint16_t offset, uint8_t value) = 0;
};

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool write;
  bool interruptsEnabled;  // the interrupt flag at the access
  bool operator==(const PortAccess&) const = default;
};

class IoBus {
 public:
  static constexpr int kMaxClaims = 8;
  static constexpr size_t kRecordCapacity = 4096;

  // The device answers ports first .. first + count - 1. A full table ignores the claim.
  void Claim(uint16_t first, uint16_t count, PortDevice* device);
  uint8_t Read(uint16_t port, bool interruptsEnabled);
  void Write(uint16_t port, uint8_t value, bool interruptsEnabled);

  // Recording (tests): every access from now on, up to the capacity.
  void StartRecording() {
    recording_ = true;
    recorded_ = 0;
  }
  void StopRecording() { recording_ = false; }
  size_t RecordedCount() const { return recorded_; }
  const PortAccess& Recorded(size_t i) const { return record_[i]; }

 private:
  struct Range {
    uint16_t first, count;
    PortDevice* device;
  };
  void Note(const PortAccess& access) {
    if (recording_ && recorded_ < kRecordCapacity) record_[recorded_++] = access;
  }
  const Range* Find(uint16_t port);

  std::array<Range, kMaxClaims> claims_{};
  int claimCount_ = 0;
  const Range* last_ = nullptr;  // the range of the last access: a driver stays on one device
  bool recording_ = false;
  size_t recorded_ = 0;
  std::array<PortAccess, kRecordCapacity> record_{};
};
