// A 16550A UART: the registers at a COM port's eight addresses, a 16-byte receive FIFO with
// its trigger level and character time-out, the modem lines, and the interrupt line. The
// transmitter and receiver are wired to a Line; a port without one is a dead line.
//
// Pure register state, as the data sheet describes it: Read and Write switch on the register
// offset, and UpdateIrq() follows every change that can move the interrupt line. Two places
// are shaped for speed, as a receiving driver reads LSR and RBR for every byte (serial_bench
// measures the path); each says why where it stands.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/line.h"

class Uart {
 public:
  // Register offsets.
  static constexpr uint16_t kRbrThr = 0;  // receive buffer (read), transmit holding (write); DLL while DLAB
  static constexpr uint16_t kIer = 1;     // interrupt enable; DLM while DLAB
  static constexpr uint16_t kIirFcr = 2;  // interrupt identification (read), FIFO control (write)
  static constexpr uint16_t kLcr = 3;     // line control
  static constexpr uint16_t kMcr = 4;     // modem control
  static constexpr uint16_t kLsr = 5;     // line status
  static constexpr uint16_t kMsr = 6;     // modem status
  static constexpr uint16_t kScr = 7;     // scratch

  static constexpr uint8_t kIerReceived = 0x01;     // received data available (and time-out)
  static constexpr uint8_t kIerTransmitter = 0x02;  // THR empty
  static constexpr uint8_t kIerLineStatus = 0x04;   // overrun and other receive errors
  static constexpr uint8_t kIerModem = 0x08;        // a modem line changed
  static constexpr uint8_t kIerBits = 0x0F;         // bits 4-7 read as 0

  static constexpr uint8_t kIirNone = 0x01;         // no interrupt pending
  static constexpr uint8_t kIirLineStatus = 0x06;   // receiver line status: highest priority
  static constexpr uint8_t kIirReceived = 0x04;     // received data at the trigger level
  static constexpr uint8_t kIirTimeout = 0x0C;      // character time-out: bytes below the trigger level
  static constexpr uint8_t kIirTransmitter = 0x02;  // THR empty
  static constexpr uint8_t kIirModem = 0x00;        // modem status: lowest priority
  static constexpr uint8_t kIirFifosOn = 0xC0;      // bits 6-7 while the FIFO is enabled

  static constexpr uint8_t kFcrEnable = 0x01;        // FIFO on; switching it on or off empties it
  static constexpr uint8_t kFcrClearReceive = 0x02;  // empties the receive FIFO
  static constexpr int kFcrTriggerShift = 6;         // bits 6-7: trigger level 1, 4, 8 or 14

  static constexpr uint8_t kLcrWordLength = 0x03;   // 5-8 data bits
  static constexpr uint8_t kLcrTwoStop = 0x04;      // 2 stop bits
  static constexpr uint8_t kLcrParityOn = 0x08;     // a parity bit
  static constexpr uint8_t kLcrEvenParity = 0x10;   // even (or, with stick parity, space)
  static constexpr uint8_t kLcrStickParity = 0x20;  // parity bit fixed: mark or space
  static constexpr uint8_t kLcrDlab = 0x80;         // divisor latch access at offsets 0 and 1

  static constexpr uint8_t kMcrDtr = 0x01;   // data terminal ready
  static constexpr uint8_t kMcrRts = 0x02;   // request to send
  static constexpr uint8_t kMcrOut1 = 0x04;  // user output 1
  static constexpr uint8_t kMcrOut2 = 0x08;  // gates the interrupt line onto the bus
  static constexpr uint8_t kMcrLoop = 0x10;  // loop-back: THR to RBR, MCR to MSR
  static constexpr uint8_t kMcrBits = 0x1F;  // bits 5-7 read as 0

  static constexpr uint8_t kLsrDataReady = 0x01;  // a byte waits in RBR or the FIFO
  static constexpr uint8_t kLsrOverrun = 0x02;    // a byte was lost to a full buffer
  static constexpr uint8_t kLsrThrEmpty = 0x20;   // THR takes a byte (room on the line)
  static constexpr uint8_t kLsrIdle = 0x40;       // THR and the shift register both empty

  static constexpr uint8_t kMsrDcts = 0x01;    // CTS changed
  static constexpr uint8_t kMsrDdsr = 0x02;    // DSR changed
  static constexpr uint8_t kMsrTeri = 0x04;    // RI went from on to off
  static constexpr uint8_t kMsrDdcd = 0x08;    // DCD changed
  static constexpr uint8_t kMsrDeltas = 0x0F;  // the four above, cleared by reading MSR
  static constexpr uint8_t kMsrCts = 0x10;     // clear to send
  static constexpr uint8_t kMsrDsr = 0x20;     // data set ready
  static constexpr uint8_t kMsrRi = 0x40;      // ring indicator
  static constexpr uint8_t kMsrDcd = 0x80;     // data carrier detect

  static constexpr int kFifoSize = 16;
  static constexpr int kFifoWrap = kFifoSize - 1;  // a ring index wraps by this mask
  static_assert((kFifoSize & kFifoWrap) == 0, "the FIFO's size is a power of two");
  static constexpr uint64_t kNever = UINT64_MAX;

  Uart() = default;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // The registers at offset 0-7 from the port's base. RBR and LSR are read inline at each
  // place that reads a port: there the offset's test always goes the same way, where one
  // switch shared by every read mispredicts its jump at every byte (out of line, the receive
  // path lost a fifth of its speed).
  [[gnu::always_inline]] uint8_t Read(uint16_t offset) {
    switch (offset) {
      case kRbrThr:
        if (!Dlab()) return ReadRbr();
        break;
      case kLsr:
        return ReadLsr();
      default:
        break;
    }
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
  // The silence after the last byte, as long as the character time-out waits for, passed at
  // once: when the last Poll found the line empty (it had handed over every byte that has
  // arrived) and bytes wait below the trigger level, their time-out falls due now.
  void PassSilence();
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
  uint32_t TimeoutUs() const;  // four character times at the programmed speed and format
  bool Dlab() const { return (lcr_ & kLcrDlab) != 0; }
  Line* Sender() const;        // what THR's bytes go to: the line, or none in loop-back
  void Receive(uint8_t b);
  bool TakeFromLine();
  // The oldest byte of the FIFO; an empty one shows its last byte again. Taking a byte can
  // only end a cause (received data, or the time-out, which it restarts): a line that is down
  // stays down, and at or above the trigger level the cause still holds. So the line needs
  // its UpdateIrq() only while it is up and the FIFO has fallen below the trigger level (after
  // every byte, it cost the receive path a quarter of its speed).
  uint8_t ReadRbr() {
    uint8_t b = rx_[static_cast<size_t>(rxHead_)];
    if (rxCount_ > 0) {
      rxHead_ = (rxHead_ + 1) & kFifoWrap;
      --rxCount_;
      lastRxUs_ = nowUs_;
      timeout_ = false;
      if (irq_ && rxCount_ < triggerLevel_) UpdateIrq();
    }
    return b;
  }
  // THRE and TEMT show the sender's output buffer: room for a byte, and nothing left in it. A
  // full buffer goes out first, then shows its room. Reading clears the overrun.
  uint8_t ReadLsr() {
    uint8_t value = rxCount_ > 0 ? kLsrDataReady : 0;
    OutputState out;  // no sender (no line, or loop-back): always free
    if (Line* sender = Sender()) {
      out = sender->Output();
      if (!out.room) [[unlikely]] {
        sender->Flush();
        out = sender->Output();
        SampleThr();
        UpdateIrq();
      }
    }
    if (out.room) value |= kLsrThrEmpty;
    if (out.room && out.empty) value |= kLsrIdle;
    if (overrun_) {
      value |= kLsrOverrun;
      overrun_ = false;
      UpdateIrq();
    }
    return value;
  }
  uint8_t ReadRegister(uint16_t offset);
  uint8_t ReadIir();
  uint8_t ReadMsr();
  void WriteIer(uint8_t value);
  void WriteFcr(uint8_t value);
  void WriteMcr(uint8_t value);
  void Transmit(uint8_t b);
  void SampleModemLines();
  bool ThrEmpty() const;  // LSR's THRE
  void SampleThr();
  void FormatChanged();
  uint8_t InterruptId() const;
  void UpdateIrq();

  Line* line_ = nullptr;
  std::array<uint8_t, kFifoSize> rx_{};  // the receive FIFO, a ring from rxHead_
  int rxHead_ = 0, rxCount_ = 0;
  bool overrun_ = false;        // LSR's OE, until LSR is read
  bool timeout_ = false;        // character time-out indication
  uint64_t lastRxUs_ = 0;       // last byte in or out of the receive FIFO
  bool lineEmpty_ = false;      // the last Poll found nothing more on the line
  uint64_t nowUs_ = 0;
  bool thrInterrupt_ = false;   // transmitter-empty interrupt waiting to be identified
  bool thrEmpty_ = true;        // THRE at the last look, so that its rise is seen

  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t msr_ = 0;             // status bits 4-7 and delta bits 0-3
  uint8_t scr_ = 0;
  uint16_t divisor_ = 0;
  bool fifoOn_ = false;
  int triggerLevel_ = 1;        // bytes that raise the received-data cause (FCR bits 6-7)
  bool irq_ = false;
  static inline uint8_t unwired_ = 0;  // a UART outside a machine notes it here
  uint8_t* moved_ = &unwired_;
  uint8_t movedBit_ = 1;
};
