// A 16550A UART: the registers at a COM port's eight addresses, a 16-byte receive FIFO with
// its trigger level and character time-out, the modem lines, and the interrupt line. The
// transmitter and receiver are wired to a Line; a port without one is a dead line.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/line.h"

class Uart {
 public:
  static constexpr int kFifoSize = 16;
  static constexpr uint32_t kFifoIndexMask = kFifoSize - 1;  // the FIFO's size is a power of two
  static_assert((kFifoSize & kFifoIndexMask) == 0);
  static constexpr uint64_t kNever = UINT64_MAX;
  static constexpr uint16_t kDataOffset = 0;  // RBR / THR; DLL while DLAB
  static constexpr uint16_t kLsrOffset = 5;
  static constexpr uint8_t kDlabBit = 0x80;   // LCR: divisor latch access
  static constexpr uint8_t kLsrDataReady = 0x01;
  static constexpr uint8_t kLsrOverrun = 0x02;
  static constexpr uint8_t kLsrThrEmpty = 0x20;
  static constexpr uint8_t kLsrIdle = 0x40;   // THR and the shift register both empty

  Uart() = default;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // The registers at offset 0-7 from the port's base. A receiving driver reads LSR and RBR
  // for every byte: those two are told apart here, inline at each place that reads a port,
  // where the test always goes the same way; the rest go through the switch in uart.cpp.
  [[gnu::always_inline]] uint8_t Read(uint16_t offset) {
    if (offset == kLsrOffset) return ReadLsr();
    if (offset == rbrOffset_) return ReadRbr();
    return ReadRegister(offset);
  }
  void Write(uint16_t offset, uint8_t value);

  // The line that the port leads to; nullptr: none. Speed, format and modem control are
  // handed to a new line at once.
  void Attach(Line* line);
  Line* AttachedLine() const { return line_; }

  // Time passes and the line delivers: takes what the line has while the receive buffer has
  // room (unless the wait has just found the line quiet), and starts the character time-out
  // when bytes wait below the trigger level.
  void Poll(uint64_t nowUs, bool lineQuiet = false);
  // Room in the receive buffer: the wait watches the line's input only then.
  bool HasRoom() const { return rxCount_ < Capacity(); }
  int Waiting() const { return rxCount_; }  // bytes in the receive buffer
  // When a character time-out falls due, so that the wait wakes for it; kNever: none.
  uint64_t TimeoutDueUs() const;  // on the microsecond clock
  // The interrupt line towards the controller (already gated by OUT2).
  bool Irq() const { return irq_; }
  // Where the UART notes that its line moved (it sets bit in *flags), so that the machine's test
  // after each access is one load for all four ports; the machine clears it once it has handed
  // the lines on.
  void WireIrq(uint8_t* flags, uint8_t bit) {
    moved_ = flags;
    movedBit_ = bit;
  }

 private:
  int Capacity() const { return fifoOn_ ? kFifoSize : 1; }
  int TriggerLevel() const { return triggerLevel_; }
  uint32_t TimeoutUs() const;  // four character times at the programmed speed and format
  void Receive(uint8_t b);
  // RBR and LSR are read for every byte received: both inline.
  uint8_t TakeReceived() {
    if (rxCount_ == 0) return rx_[static_cast<size_t>(rxHead_)];  // the last byte, again
    uint8_t b = rx_[static_cast<size_t>(rxHead_)];
    rxHead_ = static_cast<int>(static_cast<uint32_t>(rxHead_ + 1) & kFifoIndexMask);
    --rxCount_;
    lastRxUs_ = nowUs_;
    timeout_ = false;
    return b;
  }
  uint8_t ReadRbr() {
    uint8_t value = TakeReceived();
    // Taking a byte can only end the received-data cause (or the time-out's, which only stands
    // below the trigger level): a line already down stays down, and at or above the trigger
    // level the cause still holds.
    if (rxCount_ < recheckBelow_) UpdateIrq();
    return value;
  }
  // Only a full line and an overrun leave LSR's inline path.
  uint8_t ReadLsr() {
    uint8_t value = rxCount_ > 0 ? kLsrDataReady : 0;
    uint8_t out = *senderOutput_;
    if (out == 0) [[unlikely]]
      out = FlushFullLine();
    value |= static_cast<uint8_t>(out << kLsrOutputShift);
    if (overrun_) [[unlikely]]
      value |= TakeOverrun();
    return value;
  }
  // The line's output bits, moved up, are THRE and TEMT.
  static constexpr int kLsrOutputShift = 5;
  static_assert(Line::kRoomBit << kLsrOutputShift == kLsrThrEmpty && Line::kEmptyBit << kLsrOutputShift == kLsrIdle);
  uint8_t FlushFullLine();
  uint8_t TakeOverrun();
  void WireSender();
  uint8_t ReadRegister(uint16_t offset);
  void Transmit(uint8_t b);
  void RefreshModemStatus();
  void FormatChanged();
  void UpdateIrq();
  uint8_t InterruptId() const;

  Line* line_ = nullptr;
  Line* sender_ = nullptr;      // what LSR shows the room of: the line, unless in loop-back
  static constexpr uint8_t kAlwaysFree = Line::kRoomBit | Line::kEmptyBit;  // no line, or loop-back
  const uint8_t* senderOutput_ = &kAlwaysFree;  // the sender's output bits, never null
  std::array<uint8_t, kFifoSize> rx_{};
  int rxHead_ = 0, rxCount_ = 0;
  bool overrun_ = false;
  bool timeout_ = false;        // character time-out indication
  uint64_t lastRxUs_ = 0;       // last byte in or out of the receive FIFO
  uint64_t nowUs_ = 0;
  bool thrInterrupt_ = false;   // transmitter-empty interrupt waiting to be identified

  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t msr_ = 0;             // status bits 4-7 and delta bits 0-3
  uint8_t scr_ = 0;
  uint16_t divisor_ = 0;
  bool fifoOn_ = false;
  uint8_t fcrTrigger_ = 0;      // FCR bits 6-7
  int triggerLevel_ = 1;        // bytes that raise the received-data cause, from the two above
  bool irq_ = false;
  // While the line is up, the trigger level (a byte taken below it can end the cause); 0 while
  // it is down. One compare in RBR's read stands for both tests.
  int recheckBelow_ = 0;
  // Where RBR is: offset 0, or none while the divisor latch is switched in.
  static constexpr uint16_t kNoOffset = 0xFFFF;
  uint16_t rbrOffset_ = kDataOffset;
  static inline uint8_t unwired_ = 0;  // a UART outside a machine notes it here
  uint8_t* moved_ = &unwired_;
  uint8_t movedBit_ = 1;
};
