#include "platform/machine/machine.h"

#include <algorithm>
#include <bit>
#include <new>

#include "platform/base/host.h"
#include "platform/machine/line.h"

namespace {

constexpr int kPortsPerUart = 8;
constexpr int kIrqLines = 16;
// Interrupts delivered in one go at most: a handler that leaves its cause standing is run
// again at the next operation instead of holding the program here.
constexpr int kMaxDeliveriesAtOnce = 32;
// The master's and slave's mask registers as the BIOS leaves them: timer, keyboard, cascade
// and the floppy open on the master; the clock and the hard disk on the slave.
constexpr uint8_t kBiosMasterMask = 0xB8;
constexpr uint8_t kBiosSlaveMask = 0xBC;

// Filled while the program's static objects are built (constant-initialised, so always
// ready for them); the same for every machine.
constinit std::array<WaitSource*, kMaxWaitSources> sources{};
constinit int sourceCount = 0;
// What the last wait watched and found quiet, for the one key test that follows it.
constinit std::array<bool, kMaxWaitSources> quietAtWait{};
constinit std::array<bool, kComPorts> quietLinesAtWait{};

// The machine is built into its storage before any other static object of the program is
// (the lowest priority a program may use), so that a static object's constructor can already
// use it; building it afresh later takes no heap either.
struct MachineAtLoad {
  MachineAtLoad() { new (theMachineStorage) Machine(); }
};
[[gnu::init_priority(101)]] MachineAtLoad machineAtLoad;

bool ValidComPort(int comPort) { return comPort >= 1 && comPort <= kComPorts; }

// An interrupt with no handler in its vector: the BIOS's default handler masks the IRQ and
// ends the interrupt, so that it cannot come again.
void DefaultHandler(Pic& pic, int irq) {
  pic.Write(1, static_cast<uint8_t>(pic.Mask() | (1u << irq)));
  pic.Write(0, 0x60 | static_cast<uint8_t>(irq));  // specific end of interrupt
}

constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kSlaveIrqOf9 = kRedirectedIrq - 8;

// The AT BIOS's handler of IRQ 9, where a card's IRQ 2 line arrives: it ends the interrupt at
// the slave and calls IRQ 2's vector, whose handler ends it at the master as on a PC. Firmware
// of the machine's own, so its accesses go to the controllers directly, not over the bus.
void RedirectIrq9() {
  Machine& m = TheMachine();
  m.slave.Write(0, kNonSpecificEoi);
  RouteCascade(m);
  if (InterruptHandler handler = m.vectors[kMasterVectorBase + kCascadeIrq]) {
    handler();
  } else {  // nobody took IRQ 2: the BIOS shuts IRQ 9 off, as for any interrupt without a handler
    DefaultHandler(m.slave, kSlaveIrqOf9);
    m.master.Write(0, kNonSpecificEoi);
  }
}

}  // namespace

Machine::Machine() {
  bus.Claim(kMasterPicPort, kPicPortCount, &master);
  bus.Claim(kSlavePicPort, kPicPortCount, &slave);
  for (int i = 0; i < kComPorts; ++i) {
    bus.Claim(kComBase[static_cast<size_t>(i)], kPortsPerUart, &uarts[static_cast<size_t>(i)]);
    uarts[static_cast<size_t>(i)].WireIrq(&bus.attention, static_cast<uint8_t>(kFirstIrqMoved << i));
    comIrq[static_cast<size_t>(i)] = kComIrq[static_cast<size_t>(i)];
    uarts[static_cast<size_t>(i)].Attach(nullptr);
  }
  vectors[kSlaveVectorBase + kSlaveIrqOf9] = RedirectIrq9;
  master.Write(1, kBiosMasterMask);
  slave.Write(1, kBiosSlaveMask);
  RouteIrqs(*this);
}

namespace {

// One controller input, from every UART wired to it (COM1 and COM3 share IRQ 4 as standard).
void RouteIrq(Machine& m, int irq) {
  bool up = false;
  for (int i = 0; i < kComPorts; ++i)
    up = up || (m.comIrq[static_cast<size_t>(i)] == irq && m.uarts[static_cast<size_t>(i)].Irq());
  if (up == (((m.irqLines >> irq) & 1) != 0)) return;
  m.irqLines = static_cast<uint16_t>(m.irqLines ^ (1u << irq));
  if (irq < 8) {
    m.master.SetIrq(irq, up);
  } else {
    m.slave.SetIrq(irq - 8, up);
    RouteCascade(m);
  }
}

}  // namespace

// Each UART's interrupt line to the controller input its card is wired to; the slave's
// output is the master's IRQ 2.
void RouteIrqs(Machine& m) {
  m.bus.attention = static_cast<uint8_t>(m.bus.attention & ~Machine::kIrqMoved);
  uint16_t levels = 0;
  for (int i = 0; i < kComPorts; ++i)
    if (m.uarts[static_cast<size_t>(i)].Irq()) levels = static_cast<uint16_t>(levels | (1u << m.comIrq[static_cast<size_t>(i)]));
  // Only lines that moved are handed on: a controller re-raises a held level itself after
  // the end of interrupt.
  auto changed = static_cast<uint16_t>((levels ^ m.irqLines) & ~(1u << kCascadeIrq));
  for (; changed != 0; changed = static_cast<uint16_t>(changed & (changed - 1))) RouteIrq(m, std::countr_zero(changed));
  RouteCascade(m);
}

// A receiving driver moves its UART's line twice an interrupt (down as it empties the FIFO, up
// as the line refills it): only that UART's input is looked at.
void RouteMovedIrqs(Machine& m) {
  auto moved = static_cast<uint8_t>(m.bus.attention & Machine::kIrqMoved);
  m.bus.attention = static_cast<uint8_t>(m.bus.attention & ~Machine::kIrqMoved);
  for (; moved != 0; moved = static_cast<uint8_t>(moved & (moved - 1))) {
    int uart = std::countr_zero(moved) - std::countr_zero(Machine::kFirstIrqMoved);
    RouteIrq(m, m.comIrq[static_cast<size_t>(uart)]);
  }
}

void AfterAccess(Machine& m, const PortAccess& access) {
  m.bus.Note(access);
  if (m.bus.attention & Machine::kIrqMoved) {
    RouteMovedIrqs(m);
  } else if (access.write && SlavePicPort(access.port)) {
    RouteCascade(m);
  }
}

void RouteCascade(Machine& m) {
  bool up = ((m.irqLines >> kCascadeIrq) & 1) || m.slave.Pending() != Pic::kNoIrq;
  // An input that stays low holds no request, so lowering it again changes nothing; one held
  // high is handed on again, as the controller takes a level.
  if (up || m.master.Level(kCascadeIrq)) m.master.SetIrq(kCascadeIrq, up);
}

void ResetMachine() {
  TheMachine().~Machine();
  new (theMachineStorage) Machine();
  quietAtWait = {};
  quietLinesAtWait = {};
}

void DeliverInterrupts(Machine& m) {
  for (int n = 0; n < kMaxDeliveriesAtOnce && m.interruptFlag && !m.inHandler; ++n) {
    int irq = m.master.Pending();
    if (irq == Pic::kNoIrq) return;
    Pic* pic = &m.master;
    m.master.Acknowledge(irq);
    if (irq == kCascadeIrq) {
      int slaveIrq = m.slave.Pending();
      if (slaveIrq == Pic::kNoIrq) {  // withdrawn meanwhile: the 8259 answers with IRQ 7
        m.master.Write(0, kNonSpecificEoi);
        continue;
      }
      m.slave.Acknowledge(slaveIrq);
      pic = &m.slave;
      irq = slaveIrq;
    }
    uint8_t vector = static_cast<uint8_t>(pic->VectorBase() + irq);
    InterruptHandler handler = m.vectors[vector];
    ++m.interruptsDelivered;
    // The processor clears the flag on entry; the return from the interrupt sets it again.
    m.interruptFlag = false;
    m.inHandler = true;
    if (handler) {
      handler();
    } else {
      DefaultHandler(*pic, irq);
      if (pic == &m.slave) m.master.Write(0, 0x60 | kCascadeIrq);
    }
    m.inHandler = false;
    m.interruptFlag = true;
    // The handler's own accesses have routed what they moved; taking a request from the
    // slave, or its end of interrupt here, leaves only its output to hand on.
    RouteCascade(m);
  }
}

void DisableInterrupts() {
  ServiceInterrupts();
  TheMachine().interruptFlag = false;
}

void EnableInterrupts() {
  TheMachine().interruptFlag = true;
  ServiceInterrupts();
}

bool InterruptsEnabled() { return TheMachine().interruptFlag; }

InterruptHandler GetIntVec(uint8_t vector) {
  ServiceInterrupts();
  return TheMachine().vectors[vector];
}

void SetIntVec(uint8_t vector, InterruptHandler handler) {
  ServiceInterrupts();
  TheMachine().vectors[vector] = handler;
}

void AttachLine(int comPort, Line* line) {
  if (!ValidComPort(comPort)) return;
  Machine& m = TheMachine();
  m.uarts[static_cast<size_t>(comPort - 1)].Attach(line);
  RouteIrqs(m);
}

void DetachLine(int comPort) { AttachLine(comPort, nullptr); }

void SetComIrqLine(int comPort, int irq) {
  if (!ValidComPort(comPort) || irq < 0 || irq >= kIrqLines) return;
  Machine& m = TheMachine();
  m.comIrq[static_cast<size_t>(comPort - 1)] = static_cast<uint8_t>(irq == kCascadeIrq ? kRedirectedIrq : irq);
  RouteIrqs(m);
}

// ---- The event loop ----

void AddWaitSource(WaitSource* source) {
  for (int i = 0; i < sourceCount; ++i)
    if (sources[static_cast<size_t>(i)] == source) return;
  if (sourceCount < kMaxWaitSources) sources[static_cast<size_t>(sourceCount++)] = source;
}

namespace {

// Takes in what arrived; after a wait, a source whose descriptor the wait watched and found
// quiet has nothing new and is left alone (a key test between waits still asks it).
void Pump(const std::array<bool, kMaxWaitSources>& quiet, const std::array<bool, kComPorts>& quietLines) {
  for (int i = 0; i < sourceCount; ++i)
    if (!quiet[static_cast<size_t>(i)]) sources[static_cast<size_t>(i)]->Pump();
  Machine& m = TheMachine();
  uint64_t now = Clock().MonotonicUs();
  // A host line carries no wire of its own: its bytes come as the host hands them over, and
  // once a take finds nothing more, every byte that has arrived is in the FIFO and the line is
  // silent. The four character times of that silence, which a 16550 waits out before its
  // character time-out, pass at once here rather than in the program's time: while a pump
  // runs the program looks at no register, and what it sees afterwards is what the chip shows
  // after them, the time-out cause, then the data. So a lone key is the program's at once,
  // at any speed in the drop file. (Bytes in loop-back, from the UART's own THR, keep their
  // time-out in time.)
  for (int i = 0; i < kComPorts; ++i) {
    Uart& uart = m.uarts[static_cast<size_t>(i)];
    uart.Poll(now, quietLines[static_cast<size_t>(i)]);
    uart.PassSilence();
  }
  if (m.bus.attention & Machine::kIrqMoved) RouteMovedIrqs(m);
  ServiceInterrupts();
}

}  // namespace

void PumpEvents() { Pump({}, {}); }

void PumpEventsBetweenWaits() {
  // Right after a wait, what it found quiet is asked again only by the key test after this
  // one: whatever came in the moments since wakes the next wait at once.
  Pump(quietAtWait, quietLinesAtWait);
  quietAtWait = {};
  quietLinesAtWait = {};
}

void FlushLines() {
  for (Uart& uart : TheMachine().uarts)
    if (Line* line = uart.AttachedLine()) line->Flush();
}

void SourcesBeforeWait() {
  for (int i = 0; i < sourceCount; ++i) sources[static_cast<size_t>(i)]->BeforeWait();
}

void WaitUntil(uint64_t deadlineMs) {
  ServiceInterrupts();
  constexpr int kMaxFds = kMaxWaitSources + 2 * kComPorts;
  std::array<WaitFd, kMaxFds> fds{};
  std::array<int, kMaxWaitSources> fdOfSource{};  // index into fds, -1: not watched
  int count = 0;
  for (int i = 0; i < sourceCount; ++i) {
    WaitSource* s = sources[static_cast<size_t>(i)];
    s->BeforeWait();
    fdOfSource[static_cast<size_t>(i)] = -1;
    if (s->WantsInput()) {
      if (int fd = s->InputFd(); fd >= 0) {
        fdOfSource[static_cast<size_t>(i)] = count;
        fds[static_cast<size_t>(count++)] = {fd, false, false};
      }
    }
  }
  Machine& m = TheMachine();
  // To the microsecond: a character time-out is a fraction of a millisecond at high speeds.
  uint64_t deadlineUs = deadlineMs < UINT64_MAX / 1000 ? deadlineMs * 1000 : UINT64_MAX;
  std::array<int, kComPorts> fdOfLine{};
  for (int i = 0; i < kComPorts; ++i) {
    Uart& uart = m.uarts[static_cast<size_t>(i)];
    fdOfLine[static_cast<size_t>(i)] = -1;
    Line* line = uart.AttachedLine();
    if (!line) continue;
    line->Flush();  // every line is flushed before the wait blocks
    if (uart.HasRoom()) {
      if (int fd = line->InputFd(); fd >= 0) {
        fdOfLine[static_cast<size_t>(i)] = count;
        fds[static_cast<size_t>(count++)] = {fd, false, false};
      }
    }
    if (line->OutputPending())
      if (int fd = line->OutputFd(); fd >= 0) fds[static_cast<size_t>(count++)] = {fd, true, false};
    deadlineUs = std::min(deadlineUs, uart.TimeoutDueUs());  // a character time-out wakes the wait
  }
  Clock().WaitUs(deadlineUs, fds.data(), count);
  std::array<bool, kMaxWaitSources> quiet{};
  for (int i = 0; i < sourceCount; ++i) {
    int at = fdOfSource[static_cast<size_t>(i)];
    quiet[static_cast<size_t>(i)] = at >= 0 && !fds[static_cast<size_t>(at)].ready;
  }
  std::array<bool, kComPorts> quietLines{};
  for (int i = 0; i < kComPorts; ++i) {
    int at = fdOfLine[static_cast<size_t>(i)];
    quietLines[static_cast<size_t>(i)] = at >= 0 && !fds[static_cast<size_t>(at)].ready;
  }
  Pump(quiet, quietLines);
  quietAtWait = quiet;
  quietLinesAtWait = quietLines;
}
