#include "platform/machine/uart.h"

namespace {

constexpr uint32_t kClockDivisorBase = 115200;  // 1.8432 MHz / 16
constexpr int kTimeoutCharacters = 4;

constexpr int kTriggerLevels[] = {1, 4, 8, 14};

}  // namespace

Line* Uart::Sender() const { return (mcr_ & kMcrLoop) ? nullptr : line_; }

uint32_t Uart::TimeoutUs() const {
  uint32_t bits = 1 + 5 + (lcr_ & kLcrWordLength) + ((lcr_ & kLcrParityOn) ? 1 : 0) + ((lcr_ & kLcrTwoStop) ? 2 : 1);
  uint64_t divisor = divisor_ == 0 ? 65536 : divisor_;  // a latch of 0 runs the slowest
  uint64_t bitTimes = kTimeoutCharacters * bits * divisor * 1000000;
  return static_cast<uint32_t>((bitTimes + kClockDivisorBase - 1) / kClockDivisorBase);  // rounded up
}

uint64_t Uart::TimeoutDueUs() const {
  if (!fifoOn_ || rxCount_ == 0 || timeout_ || rxCount_ >= triggerLevel_) return kNever;
  return lastRxUs_ + TimeoutUs();
}

uint8_t Uart::InterruptId() const {
  if ((ier_ & kIerLineStatus) && overrun_) return kIirLineStatus;
  if (ier_ & kIerReceived) {
    if (rxCount_ >= triggerLevel_) return kIirReceived;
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
}

void Uart::Receive(uint8_t b) {
  if (rxCount_ == Capacity()) {
    overrun_ = true;  // the new byte is lost, as the shift register is overwritten
  } else {
    rx_[static_cast<size_t>((rxHead_ + rxCount_) & kFifoWrap)] = b;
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
  // Writing THR takes the transmitter interrupt; the byte moved on at once, so THR is empty
  // again, unless the line has no room left.
  thrInterrupt_ = false;
  thrEmpty_ = false;
  SampleThr();
}

bool Uart::ThrEmpty() const {
  Line* sender = Sender();
  return !sender || sender->Output().room;
}

// THR becoming empty raises the transmitter interrupt. The line's room comes back only as its
// buffer goes out, which the machine's pumps and waits (and LSR's flush) see here.
void Uart::SampleThr() {
  bool empty = ThrEmpty();
  if (empty && !thrEmpty_) thrInterrupt_ = true;
  thrEmpty_ = empty;
}

// The modem lines as they are now; a line that changed since the last look sets its delta
// bit, which stays until MSR is read. Every pump and wait looks (time passes there), so a
// pulse between two reads of MSR is latched as well.
void Uart::SampleModemLines() {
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
  uint8_t changed = static_cast<uint8_t>((msr_ ^ now) & ~kMsrDeltas);
  uint8_t deltas = static_cast<uint8_t>(msr_ & kMsrDeltas);
  if (changed & kMsrCts) deltas |= kMsrDcts;
  if (changed & kMsrDsr) deltas |= kMsrDdsr;
  if ((changed & kMsrRi) && !(now & kMsrRi)) deltas |= kMsrTeri;
  if (changed & kMsrDcd) deltas |= kMsrDdcd;
  msr_ = static_cast<uint8_t>(now | deltas);
}

void Uart::FormatChanged() {
  if (!line_) return;
  LineFormat f;
  f.bitsPerSecond = divisor_ == 0 ? 0 : kClockDivisorBase / divisor_;
  f.dataBits = static_cast<uint8_t>(5 + (lcr_ & kLcrWordLength));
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
  if (line_) {
    FormatChanged();
    line_->SetModemControl(mcr_ & kMcrDtr, mcr_ & kMcrRts);
  }
  SampleModemLines();
  SampleThr();
  UpdateIrq();
}

void Uart::Poll(uint64_t nowUs, bool lineQuiet) {
  nowUs_ = nowUs;
  lineEmpty_ = false;
  // A port with no line and nothing received has nothing to take in and no time-out to run;
  // its modem lines matter only for their interrupt.
  if (!line_ && rxCount_ == 0 && !(ier_ & kIerModem)) return;
  if (line_ && !(mcr_ & kMcrLoop)) {
    lineEmpty_ = lineQuiet || TakeFromLine();
  }
  if (TimeoutDueUs() <= nowUs_) timeout_ = true;
  SampleModemLines();
  SampleThr();
  UpdateIrq();
}

// Straight into the FIFO, in at most two runs (before and after its wrap); only what it has
// room for, so nothing overruns. An empty FIFO starts again at its first slot, so that a full
// run is one read; the byte an empty RBR shows comes along. True when the line had less than
// the room: it has handed over everything that has arrived.
bool Uart::TakeFromLine() {
  if (rxCount_ == 0 && rxHead_ != 0) {
    rx_[0] = rx_[static_cast<size_t>(rxHead_)];
    rxHead_ = 0;
  }
  int room = Capacity() - rxCount_;
  bool empty = false;
  int got = 0;
  while (room > 0 && !empty) {
    int tail = (rxHead_ + rxCount_) & kFifoWrap;
    int run = room < kFifoSize - tail ? room : kFifoSize - tail;
    auto n = static_cast<int>(line_->Read(&rx_[static_cast<size_t>(tail)], static_cast<size_t>(run)));
    rxCount_ += n;
    room -= n;
    got += n;
    empty = n < run;
  }
  if (got > 0) {
    lastRxUs_ = nowUs_;
    timeout_ = false;
  }
  return empty;
}

void Uart::PassSilence() {
  if (lineEmpty_ && TimeoutDueUs() != kNever) {
    timeout_ = true;
    UpdateIrq();
  }
}

// ---- Registers ----

// Identifying a transmitter-empty interrupt takes it.
uint8_t Uart::ReadIir() {
  uint8_t id = InterruptId();
  if (id == kIirTransmitter) {
    thrInterrupt_ = false;
    UpdateIrq();
  }
  return fifoOn_ ? static_cast<uint8_t>(id | kIirFifosOn) : id;
}

// The lines as they are now, and what changed since the last read; reading takes the deltas.
uint8_t Uart::ReadMsr() {
  SampleModemLines();
  uint8_t value = msr_;
  msr_ = static_cast<uint8_t>(msr_ & ~kMsrDeltas);
  UpdateIrq();
  return value;
}

uint8_t Uart::ReadRegister(uint16_t offset) {
  switch (offset) {
    case kRbrThr:
      return Dlab() ? static_cast<uint8_t>(divisor_ & 0xFF) : ReadRbr();
    case kIer:
      return Dlab() ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case kIirFcr:
      return ReadIir();
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr:
      return ReadLsr();
    case kMsr:
      return ReadMsr();
    case kScr:
      return scr_;
    default:
      return 0xFF;
  }
}

// Enabling the transmitter interrupt raises it at once if THR is empty (LSR's THRE set), and
// only then; disabling it drops one not yet identified.
void Uart::WriteIer(uint8_t value) {
  if ((value ^ ier_) & kIerTransmitter) thrInterrupt_ = (value & kIerTransmitter) && ThrEmpty();
  ier_ = static_cast<uint8_t>(value & kIerBits);
}

// Switching the FIFO on or off empties it, as does the reset bit.
void Uart::WriteFcr(uint8_t value) {
  bool on = (value & kFcrEnable) != 0;
  if (on != fifoOn_ || (on && (value & kFcrClearReceive))) {
    rxCount_ = 0;
    rxHead_ = 0;
    timeout_ = false;
  }
  fifoOn_ = on;
  triggerLevel_ = on ? kTriggerLevels[value >> kFcrTriggerShift] : 1;
}

void Uart::WriteMcr(uint8_t value) {
  uint8_t old = mcr_;
  mcr_ = static_cast<uint8_t>(value & kMcrBits);
  if (line_ && ((old ^ mcr_) & (kMcrDtr | kMcrRts))) line_->SetModemControl(mcr_ & kMcrDtr, mcr_ & kMcrRts);
  SampleModemLines();
  SampleThr();  // loop-back switches the sender
}

void Uart::Write(uint16_t offset, uint8_t value) {
  switch (offset) {
    case kRbrThr:
      if (Dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        FormatChanged();
      } else {
        Transmit(value);
      }
      break;
    case kIer:
      if (Dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        FormatChanged();
      } else {
        WriteIer(value);
      }
      break;
    case kIirFcr:
      WriteFcr(value);
      break;
    case kLcr:
      lcr_ = value;
      FormatChanged();
      break;
    case kMcr:
      WriteMcr(value);
      break;
    case kScr:
      scr_ = value;
      break;
    default:  // LSR and MSR are not written
      break;
  }
  UpdateIrq();
}
