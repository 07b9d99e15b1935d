// The serial port driver on the emulated PC: the exact port accesses of each operation, the
// receive ring fed by the interrupt handler, flow control and the sender's time-out, and a
// whole call through the in-memory line.
#include <ostream>
#include <string>
#include <vector>

#include "door/mainflow.h"
#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/machine/machine.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/serial.h"
#include "runtime/startup.h"
#include "tests/fakes/fakes.h"

void PrintTo(const PortAccess& a, std::ostream* os) {
  *os << (a.write ? "W " : "R ") << std::hex << "0x" << a.port << " 0x" << int(a.value) << (a.interruptsEnabled ? " IF" : " --");
}

namespace {

constexpr bool kOn = true, kOff = false;
PortAccess R(uint16_t port, uint8_t value, bool flag) { return {port, value, false, flag}; }
PortAccess W(uint16_t port, uint8_t value, bool flag) { return {port, value, true, flag}; }

void SentinelHandler() {}

uint32_t TicksNow(FakeClock& clock) { return static_cast<uint32_t>(clock.MonotonicMs() * 1193182ULL / 65536000ULL); }

class SerialTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ResetDoor();  // the fixture's open COM1 forgotten: a fresh machine and a closed driver
    TestLine().Reset();
  }
  template <typename F>
  std::vector<PortAccess> Record(F f) {
    IoBus& bus = TheMachine().bus;
    bus.StartRecording();
    f();
    bus.StopRecording();
    std::vector<PortAccess> got;
    for (size_t i = 0; i < bus.RecordedCount(); ++i) got.push_back(bus.Recorded(i));
    return got;
  }
  // Lets the line hand everything over: the UART takes 16 bytes at a time, and the time-out
  // collects a last short burst.
  void Deliver() {
    for (int i = 0; i < 2000 && (TestLine().Unread() > 0 || UartHoldsBytes()); ++i) {
      PumpEvents();
      clock.Advance(50);
      PumpEvents();
    }
  }
  static bool UartHoldsBytes() {
    for (const Uart& uart : TheMachine().uarts)
      if (uart.Waiting() > 0) return true;
    return false;
  }
  std::string ReadRing() {
    std::string got;
    while (ComCharReady()) got += static_cast<char>(ComReadChar());
    return got;
  }
  void OpenCom1() {
    AttachLine(1, &TestLine());
    ComOpen(1);
    ComConfigure(38400, 8, 0, 1);
  }
};

struct OpenCase {
  int16_t port, irq;
  uint16_t base;
  uint8_t vector;
  uint16_t pic;
  uint8_t maskBit, maskBefore;
};

// Every port with the standard IRQ and the overrides 2, 5, 8, 9, 10 and 15: the base follows
// the port, the vector and mask follow the IRQ. IRQ 2 is the master's own input to the driver
// (vector 0x0A, its end of interrupt at the master only); on the bus it reaches IRQ 9, whose
// BIOS handler ends it at the slave and hands it on.
std::vector<OpenCase> OpenCases() {
  constexpr uint16_t kBase[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  constexpr uint8_t kStandardVector[] = {0x0C, 0x0B, 0x0C, 0x0B};
  constexpr uint8_t kStandardMask[] = {0x10, 0x08, 0x10, 0x08};
  struct Irq {
    int16_t irq;
    uint8_t vector;
    uint16_t pic;
    uint8_t mask;
  };
  const Irq kIrqs[] = {{2, 0x0A, 0x20, 0x04},  {5, 0x0D, 0x20, 0x20},  {8, 0x70, 0xA0, 0x01},
                       {9, 0x71, 0xA0, 0x02},  {10, 0x72, 0xA0, 0x04}, {15, 0x77, 0xA0, 0x80}};
  std::vector<OpenCase> cases;
  for (int16_t p = 1; p <= 4; ++p) {
    uint8_t m = kStandardMask[p - 1];
    cases.push_back({p, 0, kBase[p - 1], kStandardVector[p - 1], 0x20, m, 0xB8});
    for (const Irq& i : kIrqs) {
      uint8_t before = i.pic == 0x20 ? 0xB8 : 0xBC;  // the BIOS's masks
      cases.push_back({p, i.irq, kBase[p - 1], i.vector, i.pic, i.mask, before});
    }
  }
  return cases;
}

TEST_F(SerialTest, OpenReceiveAndCloseOnEveryPortAndIrq) {
  for (const OpenCase& c : OpenCases()) {
    SCOPED_TRACE("COM" + std::to_string(c.port) + " IRQ " + std::to_string(c.irq));
    ResetDoor();
    TestLine().Reset();
    CallerInfo.IrqOverride = c.irq;
    AttachLine(c.port, &TestLine());
    if (c.irq != 0) SetComIrqLine(c.port, c.irq);
    SetIntVec(c.vector, SentinelHandler);
    PortOut(c.base + 3, 0x80);  // 9600 bps, so that the time-out comes soon
    PortOut(c.base, 12);
    PortOut(c.base + 3, 0x03);
    uint16_t b = c.base;
    const auto maskAfter = static_cast<uint8_t>(c.maskBefore & ~c.maskBit);

    std::vector<PortAccess> open = Record([&] { ComOpen(c.port); });
    std::vector<PortAccess> want = {
        R(b, 0x00, kOn),          R(b + 2, 0x01, kOn),      // RBR and IIR, discarded
        R(b + 4, 0x00, kOff),     W(b + 4, 0x0B, kOff),     // DTR, RTS, OUT2
        W(b + 1, 0x01, kOff),                               // received-data interrupt only
        R(c.pic + 1, c.maskBefore, kOff), W(c.pic + 1, maskAfter, kOff),
        W(b + 2, 0xC1, kOn),                                // FIFO at 14
    };
    EXPECT_EQ(open, want);
    EXPECT_TRUE(PortOpen);
    EXPECT_EQ(GetIntVec(c.vector), &ComInterruptHandler);

    // A byte from the caller comes in through the handler, which ends the interrupt at the
    // slave first when the IRQ is there.
    LineReceive("k");
    std::vector<PortAccess> irq = Record([&] { Deliver(); });
    EXPECT_EQ(ReadRing(), "k");
    ASSERT_GE(irq.size(), 2u);
    if (c.pic == 0xA0) {
      EXPECT_EQ(irq[irq.size() - 2], W(0xA0, 0x20, kOff));
    } else {
      EXPECT_NE(irq[irq.size() - 2].port, 0xA0);
    }
    EXPECT_EQ(irq.back(), W(0x20, 0x20, kOff));

    std::vector<PortAccess> close = Record([] { ComClose(); });
    std::vector<PortAccess> wantClose = {
        W(b + 2, 0x00, kOn),                                           // FIFO off
        R(c.pic + 1, maskAfter, kOff),   W(c.pic + 1, static_cast<uint8_t>(maskAfter | c.maskBit), kOff),
        W(b + 1, 0x00, kOff),                                          // IER 0
        R(b + 4, 0x0B, kOff),            W(b + 4, 0x03, kOff),         // OUT2 off
        R(b + 4, 0x03, kOn),             W(b + 4, 0x01, kOn),          // RTS off, DTR stays
    };
    EXPECT_EQ(close, wantClose);
    EXPECT_EQ(GetIntVec(c.vector), &SentinelHandler);
    EXPECT_FALSE(PortOpen);
    EXPECT_TRUE(TestLine().dtr);
    EXPECT_FALSE(TestLine().rts);
  }
}

TEST_F(SerialTest, SecondOpenChangesNothingAndCloseRestoresTheFirstVector) {
  SetIntVec(0x0C, SentinelHandler);
  OpenCom1();
  CallerInfo.IrqOverride = 5;
  EXPECT_TRUE(Record([] { ComOpen(2); }).empty());
  EXPECT_TRUE(Record([] { ComOpen(1); }).empty());
  EXPECT_EQ(PortBase, 0x3F8);
  ComClose();
  EXPECT_EQ(GetIntVec(0x0C), &SentinelHandler);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0x10) << "masked on the way out, whatever it was before";
  EXPECT_TRUE(Record([] { ComClose(); }).empty()) << "a closed port is left alone";
}

TEST_F(SerialTest, WithoutAnOpenPortNothingTouchesAPort) {
  for (int16_t port : {0, 5, -1}) {
    SCOPED_TRACE(port);
    std::vector<PortAccess> got = Record([&] {
      ComOpen(port);
      ComConfigure(2400, 8, 0, 1);
      EXPECT_FALSE(ComCarrier()) << "no port: no caller";
      ComSendChar('x');
      EXPECT_FALSE(ComCharReady());
      EXPECT_EQ(ComReadChar(), 0xFF);
      ComClose();
    });
    EXPECT_TRUE(got.empty());
  }
}

TEST_F(SerialTest, FormatWritesLcrWithInterruptsOff) {
  struct Case {
    int16_t data, parity, stop;
    int lcr;  // -1: nothing written
  } cases[] = {{8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 1, 0x0A}, {8, 0, 2, 0x07}, {5, 0, 1, 0x00},
               {9, 0, 1, -1},   {4, 0, 1, -1},   {8, 3, 1, -1},   {8, -1, 1, -1}, {8, 0, 0, -1}, {8, 0, 3, -1}};
  OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + "," + std::to_string(c.parity) + "," + std::to_string(c.stop));
    std::vector<PortAccess> got = Record([&] { ComSetFormat(c.data, c.parity, c.stop); });
    std::vector<PortAccess> want;
    if (c.lcr >= 0) want.push_back(W(0x3FB, static_cast<uint8_t>(c.lcr), kOff));
    EXPECT_EQ(got, want);
  }
}

TEST_F(SerialTest, SpeedProgramsTheDivisorAndPutsLcrBack) {
  struct Case {
    int32_t bps;
    int divisor;  // -1: nothing written
  } cases[] = {{300, 0x0180}, {2400, 48}, {9600, 12}, {19200, 6}, {38400, 3}, {115200, 1},
               {7000, 16},    // 16.46, truncated
               {0, -1},
               {230400, 1},   // above 115200 the quotient is 0: the fastest the UART has
               {1, 0xC200}};  // 115200: its low 16 bits
  OpenCom1();
  ComSetFormat(7, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bps);
    std::vector<PortAccess> got = Record([&] { ComSetSpeed(c.bps); });
    std::vector<PortAccess> want;
    if (c.divisor >= 0)
      want = {R(0x3FB, 0x1A, kOff), W(0x3FB, 0x9A, kOff), W(0x3F8, static_cast<uint8_t>(c.divisor & 0xFF), kOff),
              W(0x3F9, static_cast<uint8_t>(c.divisor >> 8), kOff), W(0x3FB, 0x1A, kOff)};
    EXPECT_EQ(got, want);
    EXPECT_EQ(PortIn(0x3FB), 0x1A);
  }
  EXPECT_EQ(TestLine().format.bitsPerSecond, 115200u / 0xC200);
}

TEST_F(SerialTest, ConfigureBeforeOpenWritesNothing) {
  EXPECT_TRUE(Record([] { ComConfigure(2400, 8, 0, 1); }).empty());
  OpenCom1();
  EXPECT_EQ(TestLine().format.bitsPerSecond, 38400u);
  EXPECT_EQ(TestLine().format.dataBits, 8);
}

TEST_F(SerialTest, RingHoldsFullAndWrapsInOrder) {
  OpenCom1();
  EXPECT_EQ(ComReadChar(), 0xFF);
  EXPECT_EQ(RingHead, 0);
  EXPECT_EQ(RingTail, 0);

  std::string first;
  for (int i = 0; i < 1023; ++i) first += static_cast<char>('A' + i % 26);
  LineReceive(first);
  Deliver();
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(RingTail, 1023);
  // A flood at a full ring: the new bytes are dropped, and the ring never reads as empty.
  LineReceive(std::string(50, '!'));
  Deliver();
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ReadRing(), first);

  // Writing and then reading pass the wrap from 1023 to 0.
  EXPECT_EQ(RingHead, 1023);
  std::string second;
  for (int i = 0; i < 600; ++i) second += static_cast<char>('a' + i % 26);
  LineReceive(second);
  Deliver();
  EXPECT_EQ(RingTail, 599) << "the tail has wrapped";
  EXPECT_EQ(ReadRing(), second);
  EXPECT_EQ(RingHead, 599);
}

TEST_F(SerialTest, XonAndXoffAreNeverStored) {
  OpenCom1();
  struct Case {
    std::string bytes, stored;
    bool xoff;
  } cases[] = {{"a\x13", "a", true}, {"\x11", "", false}, {"\x13" "z", "z", false}, {"b\x13\x13\x11" "c", "bc", false}};
  for (const Case& c : cases) {
    LineReceive(c.bytes);
    Deliver();
    EXPECT_EQ(ReadRing(), c.stored);
    EXPECT_EQ(XoffReceived, c.xoff);
  }
}

// The fake clock, with the caller's line changing at a given moment of a wait.
class ScriptClock final : public ClockHost {
 public:
  explicit ScriptClock(FakeClock& inner) : inner_(inner) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    inner_.Sleep(deadlineMs, fds, count);
    ++sleeps;
    if (action && inner_.MonotonicMs() >= atMs) {
      action();
      action = nullptr;
    }
  }
  uint64_t atMs = 0;
  void (*action)() = nullptr;
  int sleeps = 0;

 private:
  FakeClock& inner_;
};

TEST_F(SerialTest, SenderHeldByXoffUntilLetGo) {
  struct Case {
    const char* name;
    void (*release)();
    std::string ring;
  } cases[] = {
      {"XON", [] { LineReceive("\x11"); }, ""},
      {"any other byte", [] { LineReceive("q"); }, "q"},
      {"carrier loss", [] { SetLineCarrier(false); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDoor();
    TestLine().Reset();
    OpenCom1();
    LineReceive("\x13");
    Deliver();
    ASSERT_TRUE(XoffReceived);
    ScriptClock script(clock);
    script.atMs = clock.MonotonicMs() + 5000;
    script.action = c.release;
    SetClockHost(&script);
    ComSendChar('x');
    SetClockHost(&clock);
    EXPECT_EQ(SentToLine(), "x");
    EXPECT_GE(clock.MonotonicMs(), script.atMs);
    EXPECT_LT(clock.MonotonicMs(), script.atMs + 100) << "let go at once";
    EXPECT_LT(script.sleeps, 200) << "the hold sleeps tick by tick, it does not spin";
    Deliver();
    EXPECT_EQ(ReadRing(), c.ring);
  }
}

// A byte that cannot go gives up after 2160 ticks (118.6 s), sleeping meanwhile; the next byte
// starts a fresh budget. A caller's XOFF that never ends is held as long, then taken as lost.
TEST_F(SerialTest, StalledSenderGivesTheByteUpAfterItsBudget) {
  struct Case {
    const char* name;
    void (*stall)();
    void (*unstall)();
  } cases[] = {
      {"CTS never comes", [] { SetLineCts(false); }, [] { SetLineCts(true); }},
      {"a stalled line", [] { StallLine(true); for (size_t i = 0; i < MemoryLine::kOutputBuffer; ++i) ComSendChar('f'); },
       [] { StallLine(false); }},
      {"XOFF for ever", [] { LineReceive("\x13"); }, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDoor();
    TestLine().Reset();
    OpenCom1();
    c.stall();
    Deliver();
    ClearSentToLine();
    for (int byte = 0; byte < 2; ++byte) {
      uint32_t before = TicksNow(clock);
      uint64_t sleepsBefore = clock.sleeps;
      ComSendChar('x');
      EXPECT_EQ(TicksNow(clock) - before, 2160u);
      EXPECT_LE(clock.sleeps - sleepsBefore, 2161u);
      if (std::string(c.name) == "XOFF for ever") {
        EXPECT_FALSE(XoffReceived);
        break;
      }
    }
    c.unstall();
    ComSendChar('y');
    std::string sent(SentToLine());
    EXPECT_EQ(sent.find('x'), std::string::npos) << "given up";
    EXPECT_EQ(sent.substr(sent.size() - 1), "y") << "the next byte goes once the line moves";
  }
}

// A whole call: a drop file names COM1, start-up opens it, the caller types through the
// line, and everything the local screen shows goes to the caller as well.
class SerialCallTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    std::string drop = ReadFileAt(EXAMPLES_DIR "/boards/GAP/DOOR.SYS");
    drop.replace(0, 5, "COM1:");
    drop.replace(drop.find("\r\n") + 2, 1, "38400");
    WriteFile("DOOR.SYS", drop);
    WriteFile("MURAL.CFG", "GAP\r\n.\r\nTest BBS\r\nSysop\r\n0\r\nN\r\nY\r\n12\r\n11\r\n0\r\n");
    std::string wall;
    for (int i = 1; i <= 8; ++i) wall += "Writer " + std::to_string(i) + "\r\nText " + std::to_string(i) + "\r\n";
    WriteFile("mural.txt", wall);
    AttachLine(1, &TestLine());
    static const char* argv[] = {"muraldoor", "MURAL.CFG"};
    SetArguments(2, argv);
  }
  // Start-up and the door's logic to their end; the caller acts once the prompt is up.
  int RunCall(void (*caller)()) {
    ScriptClock script(clock);
    script.atMs = 3000;
    script.action = caller;
    SetClockHost(&script);
    int code = RunToEnd([] {
      DoorStartup();
      DoorMain();
    });
    SetClockHost(&clock);
    return code;
  }
  bool ScreenShows(const std::string& text) const {
    for (int row = 1; row <= 25; ++row)
      if (ScreenRow(row).find(text) != std::string::npos) return true;
    return false;
  }
  static std::string ReadFileAt(const char* path) {
    std::string s;
    if (FILE* f = fopen(path, "rb")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
      fclose(f);
    }
    return s;
  }
};

TEST_F(SerialCallTest, CallerTypesALineThroughTheReceiveInterrupt) {
  EXPECT_EQ(RunCall([] { LineReceive("Hello from the line\r"); }), 0);
  EXPECT_NE(ReadFile("mural.txt").find("Hello from the line\r\n"), std::string::npos);
  EXPECT_GE(TheMachine().interruptsDelivered, 1u) << "the keys came through the handler";
  std::string sent(SentToLine());
  for (const char* shown : {"MuralBoard v1.3", "Text 8", "Hello from the line"})
    EXPECT_NE(sent.find(shown), std::string::npos) << shown;
  EXPECT_EQ(TestLine().format.bitsPerSecond, 38400u);
}

// The card on an IRQ that the driver never unmasks: the bytes wait in the UART, nothing
// else reads them, and the door ends for want of keys.
TEST_F(SerialCallTest, WithoutItsInterruptNoKeyReachesTheDoor) {
  SetComIrqLine(1, 5);
  EXPECT_EQ(RunCall([] { LineReceive("Hello from the line\r"); }), 0);
  EXPECT_TRUE(ScreenShows("Keyboard input time has expired!"));
  EXPECT_EQ(ReadFile("mural.txt").find("Hello"), std::string::npos);
}

TEST_F(SerialCallTest, CarrierDropMidLineEndsTheDoor) {
  EXPECT_EQ(RunCall([] {
              LineReceive("Half a li");
              SetLineCarrier(false);
            }),
            0);
  EXPECT_EQ(ReadFile("mural.txt").find("Half a li"), std::string::npos) << "the wall is untouched";
  EXPECT_TRUE(ScreenShows("Loss of Carrier Detected!"));
  EXPECT_FALSE(PortOpen) << "the exit procedure gave the port back";
  EXPECT_EQ(PortIn(0x21) & 0x10, 0x10);
}

}  // namespace
