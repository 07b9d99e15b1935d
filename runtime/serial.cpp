#include "runtime/serial.h"

#include "platform/system/clock.h"
#include "platform/machine/machine.h"
#include "runtime/caller.h"

bool PortOpen = false;
uint16_t PortBase = 0;
uint8_t PortVector = 0;
uint8_t PicMask = 0;
uint16_t PicBase = 0x20;
bool OnSlavePic = false;
std::array<uint8_t, kRingSize> ReceiveRing{};
volatile uint16_t RingHead = 0;
volatile uint16_t RingTail = 0;
bool CtsFlowControl = true;
bool XonXoffFlowControl = true;
volatile bool XoffReceived = false;

namespace {

InterruptHandler SavedVector = nullptr;

// UART registers, as offsets from PortBase.
constexpr uint16_t kRbr = 0, kThr = 0, kDll = 0;
constexpr uint16_t kIer = 1, kDlm = 1;
constexpr uint16_t kIir = 2, kFcr = 2;
constexpr uint16_t kLcr = 3;
constexpr uint16_t kMcr = 4;
constexpr uint16_t kLsr = 5;
constexpr uint16_t kMsr = 6;

constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIirCauseBits = 0x07;
constexpr uint8_t kIirReceived = 0x04;  // also lets the 16550's time-out (0x0C) through
constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kMcrDtrRtsOut2 = 0x0B;
constexpr uint8_t kMcrOut2Off = 0xF7;
constexpr uint8_t kMcrRtsOff = 0xFD;
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kEoi = 0x20;
constexpr uint16_t kMasterPic = 0x20;
constexpr uint16_t kSlavePic = 0xA0;

constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXonXoffBit = kXon ^ kXoff;
static_assert((kXon | kXonXoffBit) == kXoff);
constexpr uint8_t kEmpty = 0xFF;  // what ComReadChar gives for an empty ring
constexpr uint16_t kSendBudgetTicks = 2160;  // about 118.6 seconds for one byte
constexpr int16_t kFifoTrigger = 14;
constexpr int32_t kDivisorBase = 115200;

struct StandardPort {
  uint16_t base;
  uint8_t vector;
  uint8_t mask;
};
constexpr StandardPort kStandardPorts[] = {
    {0x3F8, 0x0C, 0x10}, {0x2F8, 0x0B, 0x08}, {0x3E8, 0x0C, 0x10}, {0x2E8, 0x0B, 0x08}};

// The readers and senders are only used on a remote call; on one whose port never opened
// they touch no port: no carrier, nothing received, nothing sent.
bool NoPort() { return !PortOpen; }

static_assert((kRingSize & (kRingSize - 1)) == 0, "the ring's wrap is a mask");
uint16_t NextIndex(uint16_t i) { return static_cast<uint16_t>((i + 1) & (kRingSize - 1)); }

// One tick of the byte's budget passes when the counter's low word has moved on.
bool BudgetSpent(uint16_t& mark, uint16_t& budget) {
  auto now = static_cast<uint16_t>(BiosTicks());
  if (now != mark) {
    mark = now;
    if (--budget == 0) return true;
  }
  return false;
}

}  // namespace

void ComOpen(int16_t port) {
  if (PortOpen || port < 1 || port > 4) return;
  const int16_t irq = CallerInfo.IrqOverride;
  if (irq > 7) {
    OnSlavePic = true;
    PicBase = kSlavePic;
  } else {
    OnSlavePic = false;
    PicBase = kMasterPic;
  }
  const StandardPort& standard = kStandardPorts[port - 1];
  PortBase = standard.base;
  if (irq == 0) {
    PortVector = standard.vector;
    PicMask = standard.mask;
  } else {
    PortVector = static_cast<uint8_t>(OnSlavePic ? irq + 0x68 : irq + 8);
    PicMask = static_cast<uint8_t>(1u << (irq % 8));
  }
  PortIn(PortBase + kRbr);
  PortIn(PortBase + kIir);
  DisableInterrupts();
  SavedVector = GetIntVec(PortVector);
  SetIntVec(PortVector, ComInterruptHandler);
  RingHead = 0;
  RingTail = 0;
  PortOut(PortBase + kMcr, PortIn(PortBase + kMcr) | kMcrDtrRtsOut2);
  PortOut(PortBase + kIer, kIerReceived);
  PortOut(PicBase + 1, static_cast<uint8_t>(PortIn(PicBase + 1) & ~PicMask));
  EnableInterrupts();
  ComSetFifo(kFifoTrigger);
  PortOpen = true;
}

void ComClose() {
  if (!PortOpen) return;
  PortOpen = false;
  ComSetFifo(0);
  DisableInterrupts();
  PortOut(PicBase + 1, PortIn(PicBase + 1) | PicMask);
  PortOut(PortBase + kIer, 0);
  PortOut(PortBase + kMcr, PortIn(PortBase + kMcr) & kMcrOut2Off);
  SetIntVec(PortVector, SavedVector);
  EnableInterrupts();
  PortOut(PortBase + kMcr, PortIn(PortBase + kMcr) & kMcrRtsOff);
}

void ComSetFifo(int16_t level) {
  uint8_t fcr = 0x00;
  switch (level) {
    case 1: fcr = 0x01; break;
    case 4: fcr = 0x41; break;
    case 8: fcr = 0x81; break;
    case 14: fcr = 0xC1; break;
    default: break;
  }
  PortOut(PortBase + kFcr, fcr);
}

void ComSetSpeed(int32_t bps) {
  if (bps == 0) return;
  auto divisor = static_cast<uint16_t>(kDivisorBase / bps);
  // Above 115200 the quotient is 0, which no UART can run at: take its fastest instead.
  if (divisor == 0) divisor = 1;
  DisableInterrupts();
  uint8_t l = PortIn(PortBase + kLcr);
  PortOut(PortBase + kLcr, l | kLcrDlab);
  PortOut(PortBase + kDll, static_cast<uint8_t>(divisor & 0xFF));
  PortOut(PortBase + kDlm, static_cast<uint8_t>(divisor >> 8));
  PortOut(PortBase + kLcr, l);
  EnableInterrupts();
}

void ComSetFormat(int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (parity < 0 || parity > 2 || dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) return;
  auto l = static_cast<uint8_t>(dataBits - 5);
  if (stopBits == 2) l |= 0x04;
  if (parity == 2) l |= 0x08;
  if (parity == 1) l |= 0x18;
  DisableInterrupts();
  PortOut(PortBase + kLcr, l);
  EnableInterrupts();
}

void ComConfigure(int32_t bps, int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!PortOpen) return;
  ComSetSpeed(bps);
  ComSetFormat(dataBits, parity, stopBits);
}

bool ComCharReady() { return RingHead != RingTail; }

bool ComCarrier() {
  if (NoPort()) return false;
  return (PortIn(PortBase + kMsr) & kMsrDcd) != 0;
}

uint8_t ComPeekChar() {
  const uint16_t head = RingHead;
  return head == RingTail ? kEmpty : ReceiveRing[head];
}

uint8_t ComReadChar() {
  uint16_t head = RingHead;
  if (head == RingTail) return kEmpty;
  uint8_t b = ReceiveRing[head];
  RingHead = NextIndex(head);
  return b;
}

void ComSendChar(uint8_t b) {
  if (NoPort()) return;
  auto mark = static_cast<uint16_t>(BiosTicks());
  uint16_t budget = kSendBudgetTicks;
  PortOut(PortBase + kMcr, PortIn(PortBase + kMcr) | kMcrDtrRtsOut2);
  if (CtsFlowControl) {
    while ((PortIn(PortBase + kMsr) & kMsrCts) == 0)
      if (BudgetSpent(mark, budget)) return;
  }
  if (XonXoffFlowControl) {
    // Held until XON, any other byte or the loss of carrier. A caller who never lets go
    // would hold the node for ever, so the hold counts against the byte's budget too; once it
    // is spent the XOFF is taken as lost, and the byte is given up.
    while (XoffReceived && (PortIn(PortBase + kMsr) & kMsrDcd) != 0) {
      if (BudgetSpent(mark, budget)) {
        DisableInterrupts();
        XoffReceived = false;
        EnableInterrupts();
        return;
      }
    }
  }
  while ((PortIn(PortBase + kLsr) & kLsrThrEmpty) == 0)
    if (BudgetSpent(mark, budget)) return;
  DisableInterrupts();
  PortOut(PortBase + kThr, b);
  EnableInterrupts();
}

void ComInterruptHandler() {
  // Registers are the machine's business here: the handler is an ordinary call made between
  // two operations of the main flow, with interrupts disabled.
  // Nothing the handler calls changes the port or the flow control: read them once.
  const uint16_t base = PortBase;
  const bool xonXoff = XonXoffFlowControl;
  if ((PortIn(base + kIir) & kIirCauseBits) == kIirReceived) {
    do {
      uint8_t b = PortIn(base + kRbr);
      // XON (0x11) and XOFF (0x13) differ only in bit 1: one test lets every other byte by.
      if (xonXoff && (b | kXonXoffBit) == kXoff) [[unlikely]] {
        XoffReceived = b == kXoff;
        break;
      }
      XoffReceived = false;
      // A full ring (1023 unread bytes) drops the new byte: advancing the tail onto the head
      // would make the full ring read as empty.
      uint16_t tail = RingTail;
      uint16_t next = NextIndex(tail);
      if (next != RingHead) {
        ReceiveRing[tail] = b;
        RingTail = next;
      }
    } while (PortIn(base + kLsr) & kLsrDataReady);
  }
  if (OnSlavePic) PortOut(kSlavePic, kEoi);
  PortOut(kMasterPic, kEoi);
}

void ResetSerial() {
  PortOpen = false;
  PortBase = 0;
  PortVector = 0;
  PicMask = 0;
  PicBase = kMasterPic;
  OnSlavePic = false;
  SavedVector = nullptr;
  ReceiveRing.fill(0);
  RingHead = 0;
  RingTail = 0;
  CtsFlowControl = true;
  XonXoffFlowControl = true;
  XoffReceived = false;
}
