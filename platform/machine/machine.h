// platform/machine: the emulated PC (this header, the devices' own headers, and line.h, the
// interface the UARTs drive). It stands on platform/base only; every room above makes its
// waits and port accesses through it.
//
// The machine: the PC's I/O-port bus with its devices (a 16550 UART for each of COM1-COM4,
// the two 8259 interrupt controllers), the interrupt vector table and the interrupt flag,
// and the program's one event loop: the blocking wait and its wait sources.
//
// There are no threads. A device that raises its interrupt line only sets state; the machine
// delivers the interrupt, by calling the handler installed in its vector, at the next platform
// operation made while the interrupt flag is set (a port access, a tick or clock read, a key
// test, a wait). To the code above, the handler runs between two of its instructions.
#pragma once

#include <array>
#include <cstdint>
#include <new>

#include "platform/machine/iobus.h"
#include "platform/machine/pic.h"
#include "platform/machine/uart.h"

class Line;

using InterruptHandler = void (*)();

constexpr int kComPorts = 4;
constexpr std::array<uint16_t, kComPorts> kComBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::array<uint8_t, kComPorts> kComIrq = {4, 3, 4, 3};
constexpr uint16_t kMasterPicPort = 0x20;
constexpr uint16_t kSlavePicPort = 0xA0;
constexpr uint16_t kPicPortCount = 2;        // command and mask
constexpr uint8_t kMasterVectorBase = 0x08;  // IRQ 0-7, as the BIOS programs the master
constexpr uint8_t kSlaveVectorBase = 0x70;   // IRQ 8-15
constexpr uint8_t kCascadeIrq = 2;           // the slave's output on the master
// An AT's bus pin for IRQ 2 leads to the slave's IRQ 9, as the master's IRQ 2 is the cascade;
// the BIOS's handler of IRQ 9 hands such an interrupt on to IRQ 2's vector.
constexpr uint8_t kRedirectedIrq = 9;
constexpr int kVectors = 256;

struct Machine {
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  IoBus bus;
  std::array<Uart, kComPorts> uarts;
  Pic master{kMasterVectorBase};
  Pic slave{kSlaveVectorBase};
  std::array<uint8_t, kComPorts> comIrq{};  // the controller input each card's line reaches
  std::array<InterruptHandler, kVectors> vectors{};
  bool interruptFlag = true;  // maskable interrupts enabled (IF)
  bool inHandler = false;     // an interrupt handler is running
  uint64_t interruptsDelivered = 0;
  uint64_t portWrites = 0;   // progress, as the tick counter's idle test sees it
  uint32_t lastTickRead = 0;
  uint64_t portWritesAtTickRead = UINT64_MAX;
  int tickRereads = 0;
  uint16_t irqLines = 0;     // the controllers' sixteen inputs as last set

  // In bus.attention, one bit for each UART (kFirstIrqMoved << its index): its interrupt line
  // moved since the controllers last saw it.
  static constexpr uint8_t kFirstIrqMoved = 0x02;
  static constexpr uint8_t kIrqMoved = ((1u << kComPorts) - 1) * kFirstIrqMoved;
  static_assert((kIrqMoved & IoBus::kRecording) == 0);
};

// The one machine lives in static storage at a fixed address. It is built as the program
// loads, before every other static object (machine.cpp), so no platform operation has to ask
// whether it exists yet.
alignas(Machine) inline unsigned char theMachineStorage[sizeof(Machine)];

// Builds the machine afresh (tests; start-up): devices in their power-on state, no line on any
// port, every vector empty but the BIOS's handler of IRQ 9, interrupts enabled. The wait
// sources stay.
void ResetMachine();
// The one machine of the program.
inline Machine& TheMachine() { return *std::launder(reinterpret_cast<Machine*>(theMachineStorage)); }

// Delivers a pending interrupt when the flag allows it. Every platform operation calls it, so
// the test is one load of the master controller's output when nothing is pending.
void DeliverInterrupts(Machine& m);
inline void ServiceInterrupts() {
  Machine& m = TheMachine();
  if (m.master.Pending() != Pic::kNoIrq && m.interruptFlag && !m.inHandler) [[unlikely]]
    DeliverInterrupts(m);
}

// Hands the UARTs' interrupt lines on to the controller inputs their cards are wired to, and
// the slave's output on to the master's cascade input: all of them (RouteIrqs, when the
// wiring or a line changes), or only those of the UARTs that noted a move (RouteMovedIrqs).
void RouteIrqs(Machine& m);
void RouteMovedIrqs(Machine& m);
void RouteCascade(Machine& m);

// After a device access, only what it can have moved: the lines of the UARTs that moved (each
// UART notes that in bus.attention, so with nothing to record the test after an access is one
// load), or, for a write to the slave (mask, end of interrupt), its output on the cascade.
// A write to the master moves nothing outside it; the controllers work out their own outputs,
// and reading them changes nothing.
inline bool SlavePicPort(uint16_t port) { return static_cast<uint16_t>(port - kSlavePicPort) < kPicPortCount; }
void AfterAccess(Machine& m, const PortAccess& access);

// ---- Platform operations of the serial driver ----
// Inline: every byte received costs the driver two of them.
[[gnu::always_inline]] inline uint8_t PortIn(uint16_t port) {
  Machine& m = TheMachine();
  ServiceInterrupts();
  uint8_t value = m.bus.Read(port);
  if (m.bus.attention) [[unlikely]]
    AfterAccess(m, {port, value, false, m.interruptFlag});
  return value;
}
inline void PortOut(uint16_t port, uint8_t value) {
  Machine& m = TheMachine();
  ServiceInterrupts();
  ++m.portWrites;
  m.bus.Write(port, value);
  if (m.bus.attention) [[unlikely]] {
    AfterAccess(m, {port, value, true, m.interruptFlag});
  } else if (SlavePicPort(port)) {
    RouteCascade(m);
  }
}

void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
InterruptHandler GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, InterruptHandler handler);

// What COM port (1-4) leads to; nullptr: a dead line (no carrier; what is sent is dropped).
// The line must outlive its attachment.
void AttachLine(int comPort, Line* line);
void DetachLine(int comPort);
// The IRQ that COM port (1-4)'s card is jumpered to (its standard one unless changed); the
// sysop names a non-standard one on the command line. IRQ 2 reaches the slave's IRQ 9, and
// its interrupt comes on IRQ 2's vector (0x0A) through the BIOS, as on an AT.
void SetComIrqLine(int comPort, int irq);

// ---- The event loop ----

// One thing the wait watches: the keyboard, the stop signals, the screen to show. Each
// source is its own context, so several of a kind can wait side by side.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Descriptor to watch for input, -1: none. Asked only while WantsInput().
  virtual int InputFd() { return -1; }
  // False while the source has no room to take input in: its descriptor would wake every
  // wait at once and a pause would spin.
  virtual bool WantsInput() { return true; }
  // Shows or sends what it holds, just before the wait blocks.
  virtual void BeforeWait() {}
  // Takes in what has arrived, without blocking.
  virtual void Pump() {}
};

// Each part of the stand-in adds its source once, as the program starts (a static
// WaitSourceEntry); a source added twice counts once, and a full list ignores more.
constexpr int kMaxWaitSources = 8;
void AddWaitSource(WaitSource* source);
struct WaitSourceEntry {
  explicit WaitSourceEntry(WaitSource* source) { AddWaitSource(source); }
};

// Blocks until the monotonic clock reaches deadlineMs or something arrives (a key, a byte
// on a line, room on a line, a signal), then takes in what arrived.
void WaitUntil(uint64_t deadlineMs);

// Takes in what the sources and the lines have delivered, without blocking, and delivers the
// interrupts that follows from it.
void PumpEvents();
// The same for a key test, which a program makes between its waits, over and over: right
// after a wait it leaves alone what the wait found quiet, once (nothing but what came in the
// moments since could be there, and that wakes the next wait at once).
void PumpEventsBetweenWaits();
// Every source shows or sends what it holds, as just before a wait: the program's last
// screen, when it ends without another wait.
void SourcesBeforeWait();
// Hands what every line holds to the system, as a wait does before it blocks (for a program
// that is about to stop waiting for a while: the sysop's shell).
void FlushLines();
