// An 8259A programmable interrupt controller as the PC's BIOS leaves it: fixed priority
// (IRQ 0 highest), non-specific end of interrupt, vectors from the BIOS's base. The inputs
// are taken as levels, so a request still held after its end of interrupt is raised again
// instead of being lost.
#pragma once

#include <bit>
#include <cstdint>

class Pic {
 public:
  static constexpr int kNoIrq = -1;

  explicit Pic(uint8_t vectorBase) : vectorBase_(vectorBase) {}

  // Offset 0: command (EOI, OCW3 register select), reads IRR or ISR; offset 1: mask (IMR).
  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);

  // An input's level; inline, as the machine hands the UARTs' lines on at every change.
  void SetIrq(int irq, bool level) {
    auto bit = static_cast<uint8_t>(1u << irq);
    if (level) {
      lines_ = static_cast<uint8_t>(lines_ | bit);
      irr_ = static_cast<uint8_t>(irr_ | bit);
    } else {
      lines_ = static_cast<uint8_t>(lines_ & ~bit);
      irr_ = static_cast<uint8_t>(irr_ & ~bit);  // a request withdrawn before it was taken
    }
    UpdateInt();
  }
  // The highest request that its mask and the in-service ones let through, or kNoIrq: the
  // controller's INT output, worked out after every change, so that the processor's test
  // before each operation is one load.
  int Pending() const { return pending_; }
  // The processor takes the interrupt: irq goes in service and its request is taken.
  void Acknowledge(int irq);
  uint8_t VectorBase() const { return vectorBase_; }
  uint8_t Mask() const { return imr_; }
  uint8_t InService() const { return isr_; }
  uint8_t Requests() const { return irr_; }
  bool Level(int irq) const { return (lines_ >> irq) & 1; }

 private:
  uint8_t vectorBase_;
  uint8_t lines_ = 0;   // input levels
  uint8_t irr_ = 0;     // requests not yet taken
  uint8_t isr_ = 0;     // in service, until the end of interrupt
  uint8_t imr_ = 0xFF;  // everything masked until the BIOS's values are set
  bool readIsr_ = false;
  int pending_ = kNoIrq;

  // Fixed priority: the lowest-numbered request asks, unless one at its level or above is
  // in service.
  void UpdateInt() {
    auto asking = static_cast<uint8_t>(irr_ & ~imr_);
    int first = std::countr_zero(asking);  // 8: none
    pending_ = first < 8 && std::countr_zero(isr_) > first ? first : kNoIrq;
  }
};
