// The platform's waits and the stop signals: a wait blocks in the host's sleep, and a SIGHUP
// or SIGTERM must wake it, however late before the sleep it comes.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "tests/fakes/fakes.h"

namespace {

// The fake clock, with a look at the descriptors each sleep is given: would a real poll on
// them return at once? A stop signal can be made to arrive at the start of a chosen sleep,
// after the wait's last look at the stop flag and before it blocks.
class WatchingClock final : public ClockHost {
 public:
  explicit WatchingClock(FakeClock& inner) : inner_(inner) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    if (sleeps.size() == static_cast<size_t>(signalAtSleep)) raise(SIGTERM);
    std::vector<pollfd> p;
    for (int i = 0; i < count; ++i) p.push_back({fds[i], POLLIN, 0});
    sleeps.push_back(poll(p.data(), p.size(), 0) > 0);
    inner_.Sleep(deadlineMs, fds, count);
  }

  int signalAtSleep = 0;     // which sleep (from 0) the signal comes at; -1: none
  std::vector<bool> sleeps;  // for each sleep: a real one would have woken at once

 private:
  FakeClock& inner_;
};

class StopSignalWait : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    InstallSignalHandlers();
    SetClockHost(&watching);
  }
  void TearDown() override {
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    PlatformTest::TearDown();
  }
  WatchingClock watching{clock};
};

struct WaitCase {
  const char* name;
  void (*wait)();
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class StopSignalEveryWait : public StopSignalWait, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(StopSignalEveryWait, WakesTheSleepAndEndsTheProgram) {
  static bool exitProcedureRan;
  exitProcedureRan = false;
  SetExitProc([] { exitProcedureRan = true; });
  EXPECT_EQ(RunToEnd(GetParam().wait), 0);
  ASSERT_FALSE(watching.sleeps.empty());
  EXPECT_TRUE(watching.sleeps[0]) << "the sleep would block on in spite of the signal";
  EXPECT_EQ(watching.sleeps.size(), 1u) << "the program ends right after the sleep the signal woke";
  EXPECT_TRUE(exitProcedureRan);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, StopSignalEveryWait,
    ::testing::Values(WaitCase{"PlatformWait", [] { PlatformWait(); }},
                      WaitCase{"DelayOfTheDoorsEnd", [] { Delay(2500); }},
                      WaitCase{"ReadKey", [] { ReadKey(); }}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST_F(StopSignalWait, WithoutASignalTheSleepBlocks) {
  watching.signalAtSleep = -1;
  Delay(1500);
  ASSERT_FALSE(watching.sleeps.empty());
  for (bool wokeAtOnce : watching.sleeps) EXPECT_FALSE(wokeAtOnce);
}

// The exit procedure may itself wait (a pause, a line that drains); the stop it runs for
// must not leave every sleep of that wait returning at once.
TEST_F(StopSignalWait, WaitsOfTheExitProcedureBlockAgain) {
  SetExitProc([] { Delay(1000); });
  EXPECT_EQ(RunToEnd([] { PlatformWait(); }), 0);
  ASSERT_GE(watching.sleeps.size(), 2u);
  EXPECT_TRUE(watching.sleeps[0]);
  for (size_t i = 1; i < watching.sleeps.size(); ++i) EXPECT_FALSE(watching.sleeps[i]) << "sleep " << i;
}

TEST_F(StopSignalWait, ASecondSignalDuringTheExitProcedureIsNoSecondStop) {
  static int exitProcedureRuns;
  exitProcedureRuns = 0;
  SetExitProc([] {
    ++exitProcedureRuns;
    raise(SIGHUP);  // the board follows up its SIGTERM
    Delay(1000);
  });
  EXPECT_EQ(RunToEnd([] { PlatformWait(); }), 0);
  EXPECT_EQ(exitProcedureRuns, 1);
  EXPECT_GE(clock.MonotonicMs(), 1000u) << "the exit procedure's pause ran to its end";
}

// Keys wait in the terminal while the key queue is (nearly) full, as when the sysop types on
// during a pause. A sleep may watch the keyboard only while there is room to take a key in;
// otherwise the waiting keys would wake every sleep of the pause at once.
class KeysWaitingInTheTerminal final : public TerminalHost {
 public:
  KeysWaitingInTheTerminal() {
    if (pipe(fds_) == 0 && write(fds_[1], "k", 1) != 1) fds_[0] = -1;
  }
  ~KeysWaitingInTheTerminal() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return fds_[0]; }
  void ReadKeys(KeyQueue&) override {}  // what the queue has no room for stays in the terminal
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return false; }

 private:
  int fds_[2] = {-1, -1};
};

struct RoomCase {
  int room;             // places left in the key queue
  bool keyboardWatched;  // the sleep wakes for the waiting key
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << "room " << c.room; }

class PauseWithKeysWaiting : public PlatformTest, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(PauseWithKeysWaiting, WatchesTheKeyboardOnlyWithRoomForAKey) {
  WatchingClock watching(clock);
  watching.signalAtSleep = -1;
  KeysWaitingInTheTerminal keyboard;
  ASSERT_GE(keyboard.InputFd(), 0);
  SetClockHost(&watching);
  SetTerminalHost(&keyboard);
  while (LocalKeys.Room() > GetParam().room) LocalKeys.Push('x');
  const int queued = LocalKeys.Count();
  Delay(2500);
  ASSERT_FALSE(watching.sleeps.empty());
  for (bool wokeAtOnce : watching.sleeps) EXPECT_EQ(wokeAtOnce, GetParam().keyboardWatched);
  EXPECT_EQ(LocalKeys.Count(), queued) << "the keys typed before the pause are kept";
  SetTerminalHost(&terminal);
}

INSTANTIATE_TEST_SUITE_P(Rooms, PauseWithKeysWaiting,
                         ::testing::Values(RoomCase{0, false}, RoomCase{1, false}, RoomCase{2, true}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) {
                           return "Room" + std::to_string(info.param.room);
                         });

// The real clock's wait, on its own: it may wake late (the system's timer decides), never
// early, so a wait loop never spins on a deadline that has not come. A deadline within the
// current millisecond, the next one and a few ahead; one already past returns at once; a
// descriptor that is ready wakes it long before its deadline.
TEST(RealClockWait, WakesAtTheDeadlineNeverBeforeIt) {
  SetClockHost(nullptr);
  ClockHost& real = Clock();
  for (uint64_t ahead : {0u, 1u, 2u, 5u}) {
    SCOPED_TRACE(ahead);
    for (int i = 0; i < 20; ++i) {
      uint64_t deadline = real.MonotonicMs() + ahead;
      real.Wait(deadline, nullptr, 0);
      EXPECT_GE(real.MonotonicMs(), deadline);
    }
  }
  real.Wait(real.MonotonicMs() - 1, nullptr, 0);  // in the past: no sleep at all

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  WaitFd watched[2] = {{fds[0], false, false}, {fds[1], true, false}};
  constexpr uint64_t kFarAheadMs = 60000;
  uint64_t deadline = real.MonotonicMs() + kFarAheadMs;
  real.Wait(deadline, watched, 2);
  EXPECT_LT(real.MonotonicMs(), deadline);
  EXPECT_TRUE(watched[0].ready) << "a byte waits in the pipe";
  EXPECT_TRUE(watched[1].ready) << "the pipe has room";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
