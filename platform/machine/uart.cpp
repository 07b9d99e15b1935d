#include "platform/machine/uart.h"

namespace {

// Register offsets.
constexpr uint16_t kData = Uart::kDataOffset;
constexpr uint16_t kIer = 1;        // DLM while DLAB
constexpr uint16_t kIirFcr = 2;
constexpr uint16_t kLcr = 3;
constexpr uint16_t kMcr = 4;
constexpr uint16_t kLsr = Uart::kLsrOffset;
constexpr uint16_t kMsr = 6;
constexpr uint16_t kScr = 7;

constexpr uint8_t kIerReceived = 0x01;     // received data available (and time-out)
constexpr uint8_t kIerTransmitter = 0x02;  // THR empty
constexpr uint8_t kIerLineStatus = 0x04;   // overrun and other receive errors
constexpr uint8_t kIerModem = 0x08;        // a modem line changed

constexpr uint8_t kIirNone = 0x01;         // no interrupt pending
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirTimeout = 0x0C;
constexpr uint8_t kIirTransmitter = 0x02;
constexpr uint8_t kIirModem = 0x00;
constexpr uint8_t kIirFifosOn = 0xC0;      // bits 6-7 while the FIFO is enabled

constexpr uint8_t kFcrEnable = 0x01;
constexpr uint8_t kFcrClearReceive = 0x02;
constexpr uint8_t kFcrTriggerBits = 0xC0;

constexpr uint8_t kLcrDlab = Uart::kDlabBit;
constexpr uint8_t kLcrTwoStop = 0x04;
constexpr uint8_t kLcrParityOn = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;         // gates the interrupt line onto the bus
constexpr uint8_t kMcrLoop = 0x10;         // loop-back: THR to RBR, MCR to MSR


constexpr uint8_t kMsrDeltas = 0x0F;       // DCTS, DDSR, TERI, DDCD
constexpr uint8_t kMsrTeri = 0x04;         // RI went from on to off
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;

constexpr uint32_t kClockDivisorBase = 115200;  // 1.8432 MHz / 16
constexpr int kTimeoutCharacters = 4;

int TriggerLevelOf(bool fifoOn, uint8_t fcrTrigger) {
  if (!fifoOn) return 1;
  switch (fcrTrigger >> 6) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 8;
    default: return 14;
  }
}

}  // namespace

uint32_t Uart::TimeoutUs() const {
  uint32_t bits = 1 + 5 + (lcr_ & 0x03) + ((lcr_ & kLcrParityOn) ? 1 : 0) + ((lcr_ & kLcrTwoStop) ? 2 : 1);
  uint64_t divisor = divisor_ == 0 ? 65536 : divisor_;  // a latch of 0 runs the slowest
  uint64_t bitTimes = kTimeoutCharacters * bits * divisor * 1000000;
  return static_cast<uint32_t>((bitTimes + kClockDivisorBase - 1) / kClockDivisorBase);  // rounded up
}

uint64_t Uart::TimeoutDueUs() const {
  if (!fifoOn_ || rxCount_ == 0 || timeout_ || rxCount_ >= TriggerLevel()) return kNever;
  return lastRxUs_ + TimeoutUs();
}

uint8_t Uart::InterruptId() const {
  if ((ier_ & kIerLineStatus) && overrun_) return kIirLineStatus;
  if (ier_ & kIerReceived) {
    if (rxCount_ >= TriggerLevel()) return kIirReceived;
    if (timeout_ && rxCount_ > 0) return kIirTimeout;
  }
  if ((ier_ & kIerTransmitter) && thrInterrupt_) return kIirTransmitter;
  if ((ier_ & kIerModem) && (msr_ & kMsrDeltas)) return kIirModem;
  return kIirNone;
}

void Uart::UpdateIrq() {
  bool level = InterruptId() != kIirNone && (mcr_ & kMcrOut2) != 0;
  if (level != irq_) {
    irq_ = level;
    *moved_ = static_cast<uint8_t>(*moved_ | movedBit_);
  }
  recheckBelow_ = irq_ ? triggerLevel_ : 0;
}

void Uart::Receive(uint8_t b) {
  if (rxCount_ == Capacity()) {
    overrun_ = true;  // the new byte is lost, as the shift register is overwritten
  } else {
    rx_[(static_cast<uint32_t>(rxHead_ + rxCount_)) & kFifoIndexMask] = b;
    ++rxCount_;
  }
  lastRxUs_ = nowUs_;
  timeout_ = false;
}

void Uart::Transmit(uint8_t b) {
  if (mcr_ & kMcrLoop) {
    Receive(b);
  } else if (line_) {
    if (!line_->CanWrite()) line_->Flush();
    if (line_->CanWrite()) line_->Write(b);  // else THR is overwritten before it went out
  }
  thrInterrupt_ = true;  // the byte moved on at once: THR is empty again
}

void Uart::RefreshModemStatus() {
  uint8_t now = 0;
  if (mcr_ & kMcrLoop) {
    if (mcr_ & kMcrRts) now |= kMsrCts;
    if (mcr_ & kMcrDtr) now |= kMsrDsr;
    if (mcr_ & kMcrOut1) now |= kMsrRi;
    if (mcr_ & kMcrOut2) now |= kMsrDcd;
  } else if (line_) {
    ModemStatus m = line_->Modem();
    if (m.cts) now |= kMsrCts;
    if (m.dsr) now |= kMsrDsr;
    if (m.ri) now |= kMsrRi;
    if (m.dcd) now |= kMsrDcd;
  } else {
    now = kMsrCts;  // a dead line: no carrier, but what is sent is taken (and lost)
  }
  uint8_t old = msr_;
  uint8_t changed = static_cast<uint8_t>((old ^ now) & 0xF0);
  uint8_t deltas = static_cast<uint8_t>(old & kMsrDeltas);
  if (changed & kMsrCts) deltas |= 0x01;
  if (changed & kMsrDsr) deltas |= 0x02;
  if ((changed & kMsrRi) && !(now & kMsrRi)) deltas |= kMsrTeri;
  if (changed & kMsrDcd) deltas |= 0x08;
  msr_ = static_cast<uint8_t>(now | deltas);
}

void Uart::FormatChanged() {
  if (!line_) return;
  LineFormat f;
  f.bitsPerSecond = divisor_ == 0 ? 0 : kClockDivisorBase / divisor_;
  f.dataBits = static_cast<uint8_t>(5 + (lcr_ & 0x03));
  f.stopBits = (lcr_ & kLcrTwoStop) ? 2 : 1;
  if (!(lcr_ & kLcrParityOn)) {
    f.parity = Parity::kNone;
  } else if (lcr_ & kLcrStickParity) {
    f.parity = (lcr_ & kLcrEvenParity) ? Parity::kSpace : Parity::kMark;
  } else {
    f.parity = (lcr_ & kLcrEvenParity) ? Parity::kEven : Parity::kOdd;
  }
  line_->SetFormat(f);
}

void Uart::Attach(Line* line) {
  line_ = line;
  WireSender();
  if (line_) {
    FormatChanged();
    line_->SetModemControl(mcr_ & kMcrDtr, mcr_ & kMcrRts);
  }
  RefreshModemStatus();
  UpdateIrq();
}

void Uart::Poll(uint64_t nowUs, bool lineQuiet) {
  nowUs_ = nowUs;
  // A port with no line and nothing received has nothing to take in and no time-out to run;
  // its modem lines matter only for their interrupt.
  if (!line_ && rxCount_ == 0 && !(ier_ & kIerModem)) return;
  if (line_ && !lineQuiet && !(mcr_ & kMcrLoop)) {
    // Straight into the FIFO, in at most two runs (before and after its wrap); only what it
    // has room for, so nothing overruns.
    // An empty FIFO starts again at its first slot, so that a full run is one read; the byte
    // an empty RBR shows comes along.
    if (rxCount_ == 0 && rxHead_ != 0) {
      rx_[0] = rx_[static_cast<size_t>(rxHead_)];
      rxHead_ = 0;
    }
    int room = Capacity() - rxCount_;
    int got = 0;
    while (room > 0) {
      auto tail = static_cast<int>(static_cast<uint32_t>(rxHead_ + rxCount_) & kFifoIndexMask);
      int run = room < kFifoSize - tail ? room : kFifoSize - tail;
      auto n = static_cast<int>(line_->Read(&rx_[static_cast<size_t>(tail)], static_cast<size_t>(run)));
      rxCount_ += n;
      room -= n;
      got += n;
      if (n < run) break;
    }
    if (got > 0) {
      lastRxUs_ = nowUs_;
      timeout_ = false;
    }
  }
  if (TimeoutDueUs() <= nowUs_) timeout_ = true;
  // MSR is read afresh whenever the program reads it; only its interrupt needs a look here.
  if (ier_ & kIerModem) RefreshModemStatus();
  UpdateIrq();
}

// A full buffer goes out, then shows its room.
uint8_t Uart::FlushFullLine() {
  sender_->Flush();
  return *sender_->OutputBits();
}

// Reading LSR clears the error bits; nothing else it does (a flush of the line included)
// touches a cause of the interrupt, so only that can move the line.
uint8_t Uart::TakeOverrun() {
  overrun_ = false;
  UpdateIrq();
  return kLsrOverrun;
}

void Uart::WireSender() {
  sender_ = (mcr_ & kMcrLoop) ? nullptr : line_;
  senderOutput_ = sender_ ? sender_->OutputBits() : &kAlwaysFree;
}

uint8_t Uart::ReadRegister(uint16_t offset) {
  uint8_t value = 0;
  switch (offset) {
    case kData:
      if (lcr_ & kLcrDlab) {
        value = static_cast<uint8_t>(divisor_ & 0xFF);
      } else {
        return ReadRbr();
      }
      break;
    case kIer:
      value = (lcr_ & kLcrDlab) ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
      break;
    case kIirFcr:
      value = InterruptId();
      if (value == kIirTransmitter) {  // identified: taken
        thrInterrupt_ = false;
        UpdateIrq();
      }
      if (fifoOn_) value |= kIirFifosOn;
      break;
    case kLcr:
      value = lcr_;
      break;
    case kMcr:
      value = mcr_;
      break;
    case kLsr:
      return ReadLsr();
    case kMsr:
      RefreshModemStatus();
      value = msr_;
      msr_ = static_cast<uint8_t>(msr_ & ~kMsrDeltas);
      UpdateIrq();
      break;
    case kScr:
      value = scr_;
      break;
    default:
      value = 0xFF;
      break;
  }
  // Only taking a transmitter interrupt and the modem deltas move the line (above); reading the
  // other registers changes nothing.
  return value;
}

void Uart::Write(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kData:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        FormatChanged();
      } else {
        Transmit(value);
      }
      break;
    case kIer:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        FormatChanged();
      } else {
        // Enabling the transmitter interrupt while THR is empty raises it at once.
        if ((value & kIerTransmitter) && !(ier_ & kIerTransmitter)) thrInterrupt_ = true;
        ier_ = static_cast<uint8_t>(value & 0x0F);
      }
      break;
    case kIirFcr: {
      bool on = (value & kFcrEnable) != 0;
      if (on != fifoOn_ || (on && (value & kFcrClearReceive))) {
        rxCount_ = 0;  // switching the FIFO on or off empties it, as does the reset bit
        rxHead_ = 0;
        timeout_ = false;
      }
      fifoOn_ = on;
      fcrTrigger_ = static_cast<uint8_t>(value & kFcrTriggerBits);
      triggerLevel_ = TriggerLevelOf(fifoOn_, fcrTrigger_);
      break;
    }
    case kLcr:
      lcr_ = value;
      rbrOffset_ = (lcr_ & kLcrDlab) ? kNoOffset : kData;
      FormatChanged();
      break;
    case kMcr: {
      uint8_t old = mcr_;
      mcr_ = static_cast<uint8_t>(value & 0x1F);
      WireSender();
      if (line_ && ((old ^ mcr_) & (kMcrDtr | kMcrRts))) line_->SetModemControl(mcr_ & kMcrDtr, mcr_ & kMcrRts);
      RefreshModemStatus();
      break;
    }
    case kScr:
      scr_ = value;
      break;
    default:  // LSR and MSR are not written
      break;
  }
  UpdateIrq();
}
