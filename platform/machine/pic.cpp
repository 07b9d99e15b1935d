#include "platform/machine/pic.h"

namespace {

constexpr uint8_t kOcwSelect = 0x18;         // bits 3-4: 00 OCW2, 01 OCW3; 1x is ICW1
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kOcw3ReadRegister = 0x02;  // bit 1: bit 0 then picks IRR (0) or ISR (1)
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kEoiMask = 0xE0;           // bits 5-7 of OCW2: the EOI command
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kSpecificEoi = 0x60;       // and the level in bits 0-2

uint8_t Bit(int irq) { return static_cast<uint8_t>(1u << irq); }

}  // namespace

uint8_t Pic::Read(uint16_t offset) {
  if (offset == 1) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::Write(uint16_t offset, uint8_t value) {
  if (offset == 1) {
    imr_ = value;
    UpdateInt();
    return;
  }
  if ((value & kOcwSelect) == kOcw3) {
    if (value & kOcw3ReadRegister) readIsr_ = (value & kOcw3ReadIsr) != 0;
    return;
  }
  if (value & kIcw1) {  // re-initialisation: not something the door does; start clean
    isr_ = 0;
    irr_ = lines_;
    imr_ = 0;
    readIsr_ = false;
    UpdateInt();
    return;
  }
  switch (value & kEoiMask) {
    case kNonSpecificEoi:  // the highest in service under fixed priority: the lowest bit set
      isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1));
      break;
    case kSpecificEoi:
      isr_ = static_cast<uint8_t>(isr_ & ~Bit(value & 7));
      break;
    default:
      break;
  }
  irr_ = static_cast<uint8_t>(irr_ | lines_);  // a level still held asks again
  UpdateInt();
}

void Pic::Acknowledge(int irq) {
  irr_ = static_cast<uint8_t>(irr_ & ~Bit(irq));
  isr_ = static_cast<uint8_t>(isr_ | Bit(irq));
  UpdateInt();
}
