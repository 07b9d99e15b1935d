// The machine's devices on their own: the 16550 UART's registers, FIFO and time-out, the
// 8259s' priorities, masks and end of interrupt, the bus, and interrupt delivery.
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/pic.h"
#include "platform/machine/uart.h"
#include "tests/fakes/fakes.h"

namespace {

// UART register offsets and the values the tests program.
constexpr uint16_t kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;
constexpr uint8_t kOut2 = 0x08, kLoop = 0x10;

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override { uart.Attach(&line); }
  // 9600 bps, 8N1: four character times are 4167 us.
  void Program(uint8_t fcr) {
    uart.Write(kLcr, 0x83);
    uart.Write(kData, 12);
    uart.Write(kIer, 0);
    uart.Write(kLcr, 0x03);
    uart.Write(kFcr, fcr);
    uart.Write(kIer, 0x01);
    uart.Write(kMcr, kOut2);
  }
  std::string Drain() {
    std::string got;
    while (uart.Read(kLsr) & 0x01) got += static_cast<char>(uart.Read(kData));
    return got;
  }
  MemoryLine line;
  Uart uart;
};

TEST_F(UartTest, TriggerLevelRaisesTheInterruptAtItsCount) {
  struct Case {
    uint8_t fcr;
    int level;
  } cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Program(c.fcr);
    if (c.level > 1) {
      line.Receive(std::string(static_cast<size_t>(c.level - 1), 'a'));
      uart.Poll(100);
      EXPECT_FALSE(uart.Irq()) << "below the trigger level";
      EXPECT_EQ(uart.Read(kIir), 0xC1);
    }
    line.Receive(std::string(c.level > 1 ? 1 : 1, 'b'));
    uart.Poll(100);
    EXPECT_TRUE(uart.Irq());
    EXPECT_EQ(uart.Read(kIir), 0xC4);
    EXPECT_EQ(Drain().size(), static_cast<size_t>(c.level));
    EXPECT_FALSE(uart.Irq());
  }
}

TEST_F(UartTest, FifoHoldsSixteenAndTheLineKeepsTheRest) {
  Program(0xC1);
  line.Receive(std::string(20, 'x'));
  uart.Poll(0);
  EXPECT_EQ(line.Unread(), 4u) << "nothing is taken beyond the FIFO's room";
  EXPECT_EQ(Drain(), std::string(16, 'x'));
  EXPECT_EQ(uart.Read(kLsr) & 0x02, 0) << "no overrun";
  uart.Poll(1);
  EXPECT_EQ(Drain(), "xxxx");
}

TEST_F(UartTest, CharacterTimeOutCollectsAShortBurst) {
  Program(0xC1);
  line.Receive("abc");
  uart.Poll(1000000);
  EXPECT_EQ(uart.TimeoutDueUs(), 1004167u);  // four 8N1 characters at 9600 bps: 4.17 ms
  uart.Poll(1004166);
  EXPECT_FALSE(uart.Irq());
  uart.Poll(1004167);
  EXPECT_TRUE(uart.Irq());
  EXPECT_EQ(uart.Read(kIir), 0xCC);
  EXPECT_EQ(Drain(), "abc");
  EXPECT_EQ(uart.Read(kIir), 0xC1);
  EXPECT_EQ(uart.TimeoutDueUs(), Uart::kNever);
}

TEST_F(UartTest, TimeOutFollowsSpeedAndFormat) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    uint64_t dueUs;
  } cases[] = {
      {1, 0x03, 348},      // 115200 8N1: 347.2 us, rounded up
      {48, 0x03, 16667},   // 2400 8N1: 16.67 ms
      {48, 0x1F, 20000},   // 2400 8E2: 12 bits a character
      {384, 0x00, 93334},  // 300 5N1: 7 bits, 93.33 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    uart.Write(kLcr, 0x80);
    uart.Write(kData, static_cast<uint8_t>(c.divisor & 0xFF));
    uart.Write(kIer, static_cast<uint8_t>(c.divisor >> 8));
    uart.Write(kLcr, c.lcr);
    uart.Write(kFcr, 0xC1);
    line.Receive("z");
    uart.Poll(0);
    EXPECT_EQ(uart.TimeoutDueUs(), c.dueUs);
    Drain();
  }
}

TEST_F(UartTest, InterruptCausesComeInPriorityOrder) {
  // Loop-back, FIFO off: a second byte written before the first is read overruns it.
  uart.Read(kMsr);  // the line's own modem lines, seen once
  uart.Write(kMcr, kOut2 | kLoop);
  uart.Write(kIer, 0x0F);
  uart.Write(kData, 'a');
  uart.Write(kData, 'b');
  uart.Write(kMcr, kOut2 | kLoop | 0x01);  // DTR on: DSR changes, a modem status cause
  EXPECT_EQ(uart.Read(kIir), 0x06) << "line status first";
  EXPECT_EQ(uart.Read(kLsr) & 0x03, 0x03) << "data ready and overrun";
  EXPECT_EQ(uart.Read(kIir), 0x04) << "then received data";
  EXPECT_EQ(uart.Read(kData), 'a');
  EXPECT_EQ(uart.Read(kIir), 0x02) << "then the transmitter, taken by this read";
  EXPECT_EQ(uart.Read(kIir), 0x00) << "then the modem lines";
  // In loop-back CTS follows RTS (off), DSR follows DTR, DCD follows OUT2.
  EXPECT_EQ(uart.Read(kMsr), 0x20 | 0x80 | 0x02 | 0x01) << "DSR, DCD; DSR and CTS changed";
  EXPECT_EQ(uart.Read(kIir), 0x01);
  EXPECT_FALSE(uart.Irq());
}

TEST_F(UartTest, InterruptLineNeedsOut2AndTheEnableBit) {
  uart.Write(kMcr, kLoop);
  uart.Write(kData, 'a');
  EXPECT_FALSE(uart.Irq()) << "IER 0";
  uart.Write(kIer, 0x01);
  EXPECT_FALSE(uart.Irq()) << "OUT2 off";
  EXPECT_EQ(uart.Read(kIir), 0x04) << "the cause stands all the same";
  uart.Write(kMcr, kLoop | kOut2);
  EXPECT_TRUE(uart.Irq());
}

TEST_F(UartTest, DivisorLatchAndFormatReachTheLine) {
  uart.Write(kIer, 0x01);
  uart.Write(kLcr, 0x80);
  uart.Write(kData, 0x80);
  uart.Write(kIer, 0x01);
  EXPECT_EQ(uart.Read(kData), 0x80);
  EXPECT_EQ(uart.Read(kIer), 0x01) << "DLM";
  uart.Write(kLcr, 0x1A);
  EXPECT_EQ(uart.Read(kIer), 0x01) << "IER again, unchanged by the latch writes";
  EXPECT_EQ(line.format.bitsPerSecond, 300u);
  EXPECT_EQ(line.format.dataBits, 7);
  EXPECT_EQ(line.format.parity, Parity::kEven);
  EXPECT_EQ(line.format.stopBits, 1);
  uart.Write(kLcr, 0x2F);
  EXPECT_EQ(line.format.parity, Parity::kMark);
  EXPECT_EQ(line.format.stopBits, 2);
  uart.Write(kScr, 0x5A);
  EXPECT_EQ(uart.Read(kScr), 0x5A);
}

TEST_F(UartTest, ModemLinesAndTheirDeltas) {
  uart.Write(kMcr, 0x03);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(uart.Read(kMsr) & 0xF0, 0xB0) << "CTS, DSR, DCD";
  line.carrier = false;
  line.cts = false;
  EXPECT_EQ(uart.Read(kMsr), 0x20 | 0x08 | 0x01) << "DSR; DCD and CTS changed";
  EXPECT_EQ(uart.Read(kMsr), 0x20) << "reading takes the deltas";

  Uart dead;  // no line at all: no carrier, but CTS so that what is sent is taken
  EXPECT_EQ(dead.Read(kMsr) & 0xF0, 0x10);
  dead.Write(kData, 'x');
  EXPECT_EQ(dead.Read(kLsr) & 0x60, 0x60);
}

TEST_F(UartTest, TransmitterEmptyShowsRoomOnTheLine) {
  line.stalled = true;
  for (size_t i = 0; i < MemoryLine::kOutputBuffer; ++i) uart.Write(kData, 'q');
  EXPECT_EQ(uart.Read(kLsr) & 0x60, 0) << "a stalled line: no room, nothing goes out";
  line.stalled = false;
  EXPECT_EQ(uart.Read(kLsr) & 0x20, 0x20) << "the full buffer is flushed, and there is room again";
  EXPECT_EQ(line.Sent(), std::string(MemoryLine::kOutputBuffer, 'q'));
  uart.Write(kData, 'r');
  EXPECT_EQ(uart.Read(kLsr) & 0x60, 0x20) << "a byte waits in the buffer: not idle yet";
}

// A line whose four modem lines the test sets; nothing is received, and what is sent is taken.
class ModemLine final : public Line {
 public:
  bool CanWrite() override { return true; }
  void Write(uint8_t) override {}
  void Flush() override {}
  bool OutputPending() override { return false; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  void SetFormat(const LineFormat&) override {}
  void SetModemControl(bool, bool) override {}
  ModemStatus Modem() override { return modem; }
  int InputFd() override { return -1; }
  int OutputFd() override { return -1; }
  ModemStatus modem;  // CTS, DSR and DCD on, RI off
};

// MSR's delta bits are latched as the lines change, at every look the machine takes as time
// passes, not worked out from the two ends when MSR is read: a pulse between two reads sets its
// delta bit (for RI only its trailing edge, TERI), and reading MSR takes them. With the modem
// status interrupt enabled, a latched delta raises it even when the line is back as it was.
TEST(UartModemStatus, DeltaBitsAreLatchedAsTheLinesChange) {
  using Change = void (*)(ModemStatus&);
  struct Case {
    const char* name;
    std::vector<Change> between;  // the lines at each look between the two reads
    Change last;                  // the lines at the second read
    uint8_t msr;
  } cases[] = {
      {"nothing changes", {}, [](ModemStatus&) {}, 0xB0},
      {"CTS pulse", {[](ModemStatus& m) { m.cts = false; }}, [](ModemStatus&) {}, 0xB0 | 0x01},
      {"DSR pulse", {[](ModemStatus& m) { m.dsr = false; }}, [](ModemStatus&) {}, 0xB0 | 0x02},
      {"RI rings once", {[](ModemStatus& m) { m.ri = true; }}, [](ModemStatus&) {}, 0xB0 | 0x04},
      {"RI comes on", {}, [](ModemStatus& m) { m.ri = true; }, 0xF0},
      {"DCD drops and comes back", {[](ModemStatus& m) { m.dcd = false; }}, [](ModemStatus&) {}, 0xB0 | 0x08},
      {"CTS drops and stays down", {}, [](ModemStatus& m) { m.cts = false; }, 0xA0 | 0x01},
      {"CTS down, up, down", {[](ModemStatus& m) { m.cts = false; }, [](ModemStatus&) {}},
       [](ModemStatus& m) { m.cts = false; }, 0xA0 | 0x01},
      {"every line pulses",
       {[](ModemStatus& m) { m = {false, false, true, false}; }}, [](ModemStatus&) {}, 0xB0 | 0x0F},
  };
  for (uint8_t ier : {0x00, 0x08}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ier ? ", modem interrupt on" : ""));
      ModemLine line;
      Uart uart;
      uart.Attach(&line);
      uart.Write(kIer, ier);
      uart.Write(kMcr, kOut2);
      uart.Read(kMsr);  // the lines as they are, seen once
      uint64_t now = 0;
      for (Change change : c.between) {
        line.modem = {};
        change(line.modem);
        uart.Poll(now += 1000);
      }
      line.modem = {};
      c.last(line.modem);
      uart.Poll(now += 1000);
      bool deltas = (c.msr & 0x0F) != 0;
      EXPECT_EQ(uart.Irq(), ier != 0 && deltas);
      EXPECT_EQ(uart.Read(kIir), ier != 0 && deltas ? 0x00 : 0x01);
      EXPECT_EQ(uart.Read(kMsr), c.msr);
      EXPECT_EQ(uart.Read(kMsr), c.msr & 0xF0) << "reading took the deltas";
      EXPECT_FALSE(uart.Irq());
    }
  }
}

// The transmitter-empty interrupt (IIR 0x02) stands only while THR is empty (LSR's THRE): on
// enabling it in IER, after a byte moved on, and when a full line takes bytes again.
TEST_F(UartTest, TransmitterInterruptOnlyWithThrEmpty) {
  struct Case {
    const char* name;
    bool full;         // the line's buffer full and stalled when IER is written
    uint8_t iir;       // after IER 0x02 is written
    uint8_t afterRoom; // once the line has room again and time passes
  } cases[] = {
      {"THR empty", false, 0x02, 0x01},
      {"THR held by a full line", true, 0x01, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line.Reset();
    uart.Write(kIer, 0);
    uart.Write(kMcr, kOut2);
    line.stalled = c.full;
    if (c.full)
      for (size_t i = 0; i < MemoryLine::kOutputBuffer; ++i) uart.Write(kData, 'q');
    uart.Write(kIer, 0x02);
    uint8_t lsr = uart.Read(kLsr);
    EXPECT_EQ(uart.Irq(), c.iir == 0x02);
    EXPECT_EQ(uart.Read(kIir), c.iir);
    EXPECT_EQ(lsr & 0x20, c.iir == 0x02 ? 0x20 : 0x00) << "IIR 0x02 only with THRE";
    line.stalled = false;
    uart.Poll(1000);
    lsr = uart.Read(kLsr);
    EXPECT_EQ(uart.Read(kIir), c.afterRoom);
    EXPECT_EQ(lsr & 0x20, 0x20);
    EXPECT_FALSE(uart.Irq()) << "identified: taken";

    // A byte that leaves room behind it empties THR again at once; one that fills the line
    // leaves THR held until the line takes bytes again.
    uart.Write(kData, 'r');
    EXPECT_EQ(uart.Read(kIir), 0x02);
    line.stalled = true;
    while (line.CanWrite()) uart.Write(kData, 's');
    uart.Write(kData, 's');  // the one that finds THR held
    EXPECT_EQ(uart.Read(kLsr) & 0x20, 0x00);
    EXPECT_EQ(uart.Read(kIir), 0x01);
    line.stalled = false;
    EXPECT_EQ(uart.Read(kLsr) & 0x20, 0x20) << "LSR's look flushes the full line";
    EXPECT_EQ(uart.Read(kIir), 0x02);
    uart.Write(kIer, 0);
  }
}

TEST(PicTest, FixedPriorityMasksAndNonSpecificEoi) {
  Pic pic(0x08);
  pic.Write(1, 0x00);
  pic.SetIrq(4, true);
  pic.SetIrq(3, true);
  EXPECT_EQ(pic.Pending(), 3);
  pic.Acknowledge(3);
  EXPECT_EQ(pic.Pending(), Pic::kNoIrq) << "IRQ 4 waits behind the one in service";
  pic.SetIrq(1, true);
  EXPECT_EQ(pic.Pending(), 1) << "a higher one may nest (once the processor lets it)";
  pic.Write(0, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(pic.Read(0), 0x08);
  pic.Write(0, 0x20);
  EXPECT_EQ(pic.InService(), 0);
  EXPECT_EQ(pic.Pending(), 1);
  pic.Write(1, 0x02);
  EXPECT_EQ(pic.Pending(), 3) << "a masked request waits; IRQ 3 still asks, as its line is up";
  pic.SetIrq(3, false);
  pic.SetIrq(4, false);
  EXPECT_EQ(pic.Pending(), Pic::kNoIrq) << "withdrawn before they were taken";
  pic.Write(0, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(pic.Read(0), 0x02);
}

// The machine as a whole: the bus, delivery into the vector table, both controllers.
class MachineTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ResetMachine();
    handled = 0;
  }
  static inline int handled = 0;
};

TEST_F(MachineTest, UnclaimedPortsReadFFAndIgnoreWrites) {
  PortOut(0x300, 0x12);
  EXPECT_EQ(PortIn(0x300), 0xFF);
  EXPECT_EQ(PortIn(0x3FF + 1), 0xFF);
  EXPECT_EQ(PortIn(0x21), 0xB8) << "the BIOS's master mask";
}

// COM1 in loop-back with a byte waiting, its card on irq; the handler counts and reads it.
void RaiseCom1(int irq, uint8_t picMaskPort, uint8_t maskBit) {
  SetComIrqLine(1, irq);
  PortOut(picMaskPort, static_cast<uint8_t>(PortIn(picMaskPort) & ~maskBit));
  PortOut(0x3F8 + kIer, 0x01);
  PortOut(0x3F8 + kMcr, kOut2 | kLoop);
  PortOut(0x3F8 + kData, 'k');
}

TEST_F(MachineTest, InterruptWaitsForTheFlagAndRunsWithItClear) {
  SetIntVec(0x0C, [] {
    ++handled;
    EXPECT_FALSE(InterruptsEnabled());
    PortIn(0x3F8);
    PortOut(0x20, 0x20);
  });
  DisableInterrupts();
  RaiseCom1(4, 0x21, 0x10);
  PortIn(0x3FD);
  EXPECT_EQ(handled, 0) << "not while the flag is clear";
  EnableInterrupts();
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(InterruptsEnabled());
  PortIn(0x3FD);
  EXPECT_EQ(handled, 1) << "the cause is gone";
}

TEST_F(MachineTest, SlaveIrqNeedsBothEndsOfInterruptInOrder) {
  static bool endMaster = true;
  SetIntVec(0x72, [] {
    ++handled;
    EXPECT_EQ(TheMachine().slave.InService(), 0x04);
    EXPECT_EQ(TheMachine().master.InService(), 0x04) << "the cascade is in service on the master";
    PortIn(0x3F8);
    PortOut(0xA0, 0x20);
    if (endMaster) PortOut(0x20, 0x20);
  });
  RaiseCom1(10, 0xA1, 0x04);
  PortIn(0x3FD);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(TheMachine().slave.InService() | TheMachine().master.InService(), 0);

  endMaster = false;  // the master never hears the end: the cascade blocks every later IRQ
  PortOut(0x3F8 + kData, 'k');
  PortIn(0x3FD);
  EXPECT_EQ(handled, 2);
  PortOut(0x3F8 + kData, 'k');
  PortIn(0x3FD);
  EXPECT_EQ(handled, 2);
  endMaster = true;
}

// A UART's request waits behind a closed mask and comes once the mask opens, on either
// controller: the mask write alone has to bring it (and, on the slave, the cascade) forward.
TEST_F(MachineTest, ARequestHeldBehindAMaskComesWhenTheMaskOpens) {
  static bool onSlave = false;
  struct Case {
    int irq;
    uint8_t vector, maskPort, maskBit;
  } cases[] = {{4, 0x0C, 0x21, 0x10}, {10, 0x72, 0xA1, 0x04}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    ResetMachine();
    handled = 0;
    onSlave = c.irq >= 8;
    SetIntVec(c.vector, [] {
      ++handled;
      PortIn(0x3F8);
      if (onSlave) PortOut(0xA0, 0x20);
      PortOut(0x20, 0x20);
    });
    SetComIrqLine(1, c.irq);
    PortOut(0x3F8 + kIer, 0x01);
    PortOut(0x3F8 + kMcr, kOut2 | kLoop);
    PortOut(0x3F8 + kData, 'k');
    PortIn(0x3FD);
    EXPECT_EQ(handled, 0) << "masked";
    PortOut(c.maskPort, static_cast<uint8_t>(PortIn(c.maskPort) & ~c.maskBit));
    PortIn(0x3FD);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(TheMachine().slave.InService() | TheMachine().master.InService(), 0);
    PortIn(0x3FD);
    EXPECT_EQ(handled, 1) << "the cause is gone";
  }
}

// A card jumpered to IRQ 2 drives the slave's IRQ 9 (the master's IRQ 2 is the cascade); the
// BIOS's IRQ 9 handler ends it at the slave and calls IRQ 2's vector, whose handler ends it at
// the master. Without a handler there, the BIOS shuts IRQ 9 off and the cascade stays open.
TEST_F(MachineTest, ACardOnIrq2ComesOnVector0AThroughIrq9) {
  static uint8_t slaveInService, masterInService;
  static bool onIrq9;
  SetIntVec(0x0A, [] {
    ++handled;
    onIrq9 = TheMachine().slave.Level(1) && !TheMachine().master.Level(4);
    slaveInService = TheMachine().slave.InService();
    masterInService = TheMachine().master.InService();
    PortIn(0x3F8);
    PortOut(0x20, 0x20);
  });
  RaiseCom1(2, 0x21, 0x04);
  PortIn(0x3FD);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(onIrq9) << "the card's line is the slave's IRQ 9";
  EXPECT_EQ(slaveInService, 0x00) << "the BIOS ended it at the slave first";
  EXPECT_EQ(masterInService, 0x04) << "the cascade, for the handler to end";
  EXPECT_EQ(TheMachine().slave.InService() | TheMachine().master.InService(), 0);
  EXPECT_FALSE(TheMachine().slave.Level(1)) << "the cause is gone";

  PortOut(0x3F8 + kData, 'k');
  PortIn(0x3FD);
  EXPECT_EQ(handled, 2) << "and the next one comes as well";

  SetIntVec(0x0A, nullptr);
  PortOut(0x3F8 + kData, 'k');
  PortIn(0x3FD);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(PortIn(0xA1) & 0x02, 0x02) << "IRQ 9 masked";
  EXPECT_EQ(PortIn(0x21) & 0x04, 0x00) << "the cascade still open";
  EXPECT_EQ(TheMachine().slave.InService() | TheMachine().master.InService(), 0);
}

TEST_F(MachineTest, AnIrqWithoutAHandlerIsMasked) {
  RaiseCom1(4, 0x21, 0x10);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0x10);
  EXPECT_EQ(TheMachine().master.InService(), 0);
}

// COM1 and COM3 share IRQ 4: the input stays up while either card holds its line, whichever of
// the two lets go first, and a card moved to another IRQ leaves the old input.
TEST_F(MachineTest, CardsSharingAnIrqHoldItUntilBothLetGo) {
  constexpr uint16_t kCom1 = 0x3F8, kCom3 = 0x3E8;
  struct Case {
    uint16_t first, second;
  } cases[] = {{kCom1, kCom3}, {kCom3, kCom1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ResetMachine();
    DisableInterrupts();  // nothing is delivered: only the controller's input is watched
    for (uint16_t base : {kCom1, kCom3}) {
      PortOut(base + kIer, 0x01);
      PortOut(base + kMcr, kOut2 | kLoop);
      PortOut(base + kData, 'k');
    }
    EXPECT_TRUE(TheMachine().master.Level(4));
    PortIn(c.first + kData);
    EXPECT_TRUE(TheMachine().master.Level(4)) << "the other card still holds it";
    PortIn(c.second + kData);
    EXPECT_FALSE(TheMachine().master.Level(4));
    PortOut(c.first + kData, 'k');
    EXPECT_TRUE(TheMachine().master.Level(4));
    SetComIrqLine(c.first == kCom1 ? 1 : 3, 5);
    EXPECT_FALSE(TheMachine().master.Level(4)) << "moved away";
    EXPECT_TRUE(TheMachine().master.Level(5));
    EnableInterrupts();
  }
}

}  // namespace
