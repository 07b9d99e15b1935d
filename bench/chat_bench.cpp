// The chat's costs on the line: the bytes a caller receives for the split chat's set-up
// screen and for each character typed (the median over a conversation of both sides, with
// its colour switches, carried words and scrolling halves), and the heap allocations made
// while a chat runs (the door allows none after start-up).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "door/mainflow.h"
#include "platform/terminal/console.h"
#include "platform/base/host.h"
#include "platform/machine/machine.h"
#include "runtime/caller.h"
#include "runtime/chat.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"
#include "tests/fakes/memory_line.h"

namespace {

std::atomic<bool> countingHeap{false};
std::atomic<long> heapAllocations{0};

}  // namespace

// Every allocation of the process (operator new included) goes through malloc; these count
// them while a chat runs and hand them to the C library's own allocator.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  if (countingHeap.load(std::memory_order_relaxed)) heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  if (countingHeap.load(std::memory_order_relaxed)) heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  if (countingHeap.load(std::memory_order_relaxed)) heapAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}

namespace {

constexpr uint64_t kStepMs = 1000;  // one character a second, each in its own wait

// The conversation: turns of the sysop and the caller, long enough to carry words at the
// end of rows and to scroll both halves.
std::vector<std::pair<bool, std::string>> Conversation() {
  std::vector<std::pair<bool, std::string>> turns;
  const char* sysop = "Hello there, this is your sysop speaking; how do you like the wall so far? ";
  const char* caller = "It is great, I just wrote a line about the weather up here in the north. ";
  for (int i = 0; i < 12; ++i) {
    turns.emplace_back(true, sysop);
    turns.emplace_back(false, caller);
  }
  return turns;
}

// The fake clock; at every wait the bytes sent since the last one are recorded, and the next
// character of the caller's turns arrives.
class CountingClock final : public ClockHost {
 public:
  explicit CountingClock(FakeClock& inner) : inner_(inner) {}
  DosDateTime Now() override { return inner_.Now(); }
  uint64_t MonotonicMs() override { return inner_.MonotonicMs(); }
  void Sleep(uint64_t deadlineMs, const int* fds, int count) override {
    TestLine().Flush();
    sentPerWait.push_back(SentToLine().size());
    ClearSentToLine();
    inner_.Sleep(deadlineMs, fds, count);
    for (auto& [atMs, c] : callerBytes)
      if (atMs != 0 && atMs <= inner_.MonotonicMs()) {
        LineReceive(std::string_view(&c, 1));
        atMs = 0;
      }
  }
  std::vector<size_t> sentPerWait;
  std::vector<std::pair<uint64_t, char>> callerBytes;

 private:
  FakeClock& inner_;
};

void BM_ChatOnTheLine(benchmark::State& state) {
  size_t setUp = 0, median = 0, characters = 0, measured = 0;
  double mean = 0;
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FakeClock clock;
    clock.Set(2026, 12, 24, 20, 0, 0);
    FakeTerminal terminal;
    terminal.clock = &clock;
    CountingClock counting(clock);
    SetClockHost(&counting);
    SetTerminalHost(&terminal);
    // The caller on COM1, through the in-memory line.
    ResetDoor();
    TestLine().Reset();
    AttachLine(1, &TestLine());
    ComOpen(1);
    ComConfigure(38400, 8, 0, 1);
    Window(1, 1, 80, 23);
    StartTime = {20, 0, 0};
    CallerInfo.BaudRate = 38400;
    CallerInfo.AnsiMode = true;
    CallerInfo.MinutesLeft = 600;
    ClearSentToLine();
    uint64_t at = kStepMs;
    characters = 0;
    counting.callerBytes.reserve(4096);
    counting.sentPerWait.reserve(4096);
    for (const auto& [bySysop, text] : Conversation())
      for (char c : text) {
        if (bySysop)
          terminal.TypeAt(at, std::string(1, c));
        else
          counting.callerBytes.emplace_back(at, c);
        at += kStepMs;
        ++characters;
      }
    terminal.TypeAt(at, "\x1b");
    state.ResumeTiming();

    heapAllocations = 0;
    countingHeap = true;
    ChatMode();
    countingHeap = false;
    allocations = heapAllocations.load();

    state.PauseTiming();
    // The first wait follows the set-up; after it, each character's bytes go out before the
    // next wait (a wait in which the caller's byte was still on its way sends nothing). The
    // ESC's repaint comes after the last character and is left out.
    std::vector<size_t> perCharacter;
    for (size_t i = 1; i < counting.sentPerWait.size() && perCharacter.size() < characters; ++i)
      if (counting.sentPerWait[i] > 0) perCharacter.push_back(counting.sentPerWait[i]);
    setUp = counting.sentPerWait.front();
    measured = perCharacter.size();
    std::sort(perCharacter.begin(), perCharacter.end());
    mean = 0;
    for (size_t n : perCharacter) mean += static_cast<double>(n);
    mean /= static_cast<double>(perCharacter.size());
    median = perCharacter[perCharacter.size() / 2];
    SetClockHost(nullptr);
    SetTerminalHost(nullptr);
    state.ResumeTiming();
  }
  state.counters["setup_bytes"] = static_cast<double>(setUp);
  state.counters["median_bytes_per_char"] = static_cast<double>(median);
  state.counters["mean_bytes_per_char"] = mean;
  state.counters["chars"] = static_cast<double>(characters);
  state.counters["chars_measured"] = static_cast<double>(measured);
  state.counters["heap_allocations"] = static_cast<double>(allocations);
  state.SetLabel("set-up screen " + std::to_string(setUp) + " bytes, median " + std::to_string(median) +
                 " bytes per typed character, " + std::to_string(allocations) + " heap allocations");
}
BENCHMARK(BM_ChatOnTheLine)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  if (const bench::Result* r = bench::Find(results, "BM_ChatOnTheLine/iterations:3")) {
    const double allocations = r->counters.at("heap_allocations");
    bench::Measured("chat: bytes to the caller for the split chat's set-up screen",
                    bench::Format("%.0f", r->counters.at("setup_bytes")));
    bench::Measured("chat: bytes to the caller per typed character, median",
                    bench::Format("%.0f (mean %.2f)", r->counters.at("median_bytes_per_char"),
                                  r->counters.at("mean_bytes_per_char")));
    bench::Figure("chat: heap allocations during a chat", bench::Format("%.0f", allocations), "0", allocations == 0);
  }
  return 0;
}
