// A key from the caller is the driver's at once: bytes that a host line has handed over reach
// the receive ring in the pump that took them, at any speed the driver programmed, through the
// same registers as on the chip (the character time-out's cause, then the data). Only bytes
// that no host handed over, the UART's own in loop-back, wait out their four character times.
#include <cstdio>
#include <string>

#include "door/mainflow.h"
#include "platform/machine/machine.h"
#include "runtime/serial.h"
#include "tests/fakes/fakes.h"

namespace {

class KeystrokeTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ResetDoor();
    TestLine().Reset();
    AttachLine(1, &TestLine());
    ComOpen(1);
  }
  // Every port access of one pump, as "R 3FA CC" and "W 20 20", one a line.
  static std::string PumpRecorded() {
    IoBus& bus = TheMachine().bus;
    bus.StartRecording();
    PumpEvents();
    bus.StopRecording();
    std::string got;
    for (size_t i = 0; i < bus.RecordedCount(); ++i) {
      const PortAccess& a = bus.Recorded(i);
      char line[32];
      std::snprintf(line, sizeof line, "%c %X %02X\n", a.write ? 'W' : 'R', a.port, a.value);
      got += line;
    }
    return got;
  }
  static std::string ReadRing() {
    std::string got;
    while (ComCharReady()) got += static_cast<char>(ComReadChar());
    return got;
  }
  // The handler's accesses for bytes taken on one interrupt of the given cause.
  static std::string Handler(const char* cause, const std::string& bytes) {
    std::string want = std::string("R 3FA ") + cause + "\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "R 3F8 %02X\nR 3FD %s\n", static_cast<uint8_t>(bytes[i]),
                    i + 1 < bytes.size() ? "61" : "60");
      want += line;
    }
    return want + "W 20 20\n";
  }
};

TEST_F(KeystrokeTest, BytesBelowTheTriggerLevelComeInThePumpThatTookThem) {
  struct Case {
    int32_t bps;
    std::string typed;
  } cases[] = {{2400, "k"}, {38400, "k"}, {115200, "k"}, {2400, "thirteen keys"}, {115200, "\x08"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bps) + " bps, " + std::to_string(c.typed.size()) + " bytes");
    ComConfigure(c.bps, 8, 0, 1);
    uint64_t before = clock.MonotonicMs();
    LineReceive(c.typed);
    EXPECT_EQ(PumpRecorded(), Handler("CC", c.typed)) << "the time-out's cause, then the data";
    EXPECT_EQ(ReadRing(), c.typed);
    EXPECT_EQ(clock.MonotonicMs(), before) << "no time passed for it";
  }
}

// A burst larger than the FIFO: the first sixteen bytes raise the trigger level's cause, and the
// rest, once the line has nothing more, the time-out's.
TEST_F(KeystrokeTest, ABurstComesByTheTriggerLevelAndItsLastBytesByTheTimeOut) {
  ComConfigure(38400, 8, 0, 1);
  const std::string typed = "twenty bytes, typed";  // and the CR
  LineReceive(typed + "\r");
  EXPECT_EQ(PumpRecorded(), Handler("C4", typed.substr(0, 16)));
  EXPECT_EQ(PumpRecorded(), Handler("CC", typed.substr(16) + "\r"));
  EXPECT_EQ(ReadRing(), typed + "\r");
}

// In loop-back the bytes come from THR, not from the host: they wait four character times
// (1.04 ms at 38400 bps) for their time-out, as on the chip.
TEST_F(KeystrokeTest, LoopBackBytesWaitOutTheirTimeOut) {
  ComConfigure(38400, 8, 0, 1);
  PortOut(0x3FC, 0x1B);  // loop-back, OUT2, DTR and RTS
  PumpEvents();
  PortOut(0x3F8, 'z');
  PumpEvents();
  EXPECT_FALSE(ComCharReady());
  clock.Advance(1);
  PumpEvents();
  EXPECT_FALSE(ComCharReady()) << "1 ms: not yet";
  clock.Advance(1);
  PumpEvents();
  EXPECT_EQ(ReadRing(), "z");
}

}  // namespace
