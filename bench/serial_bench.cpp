// The serial receive path on the emulated PC: bytes from the in-memory line through the
// 16550's FIFO, its interrupt, the controllers, the driver's handler and ring, to
// ComReadChar. Counts the interrupts a burst raises and the heap allocations made on the
// way (there must be none after start-up).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "door/mainflow.h"
#include "platform/base/host.h"
#include "platform/machine/machine.h"
#include "runtime/caller.h"
#include "runtime/serial.h"
#include "tests/fakes/fakes.h"

namespace {
uint64_t allocations = 0;
}

// Every allocation of the program is counted.
[[gnu::noinline]] void* operator new(size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr size_t kBurst = 1000;

bool UartHoldsBytes() {
  for (const Uart& uart : TheMachine().uarts)
    if (uart.Waiting() > 0) return true;
  return false;
}

// One burst from the line into the program: the door's wait takes in what arrived, the
// handler fills the ring, the reader empties it. The last short run comes by its character
// time-out, at once, as the line has nothing more; the clock moves only if a pump brought
// nothing.
size_t ReceiveBurst(FakeClock& clock, const std::string& burst) {
  size_t read = 0;
  LineReceive(burst);
  while (TestLine().Unread() > 0 || UartHoldsBytes() || ComCharReady()) {
    PumpEvents();
    if (!ComCharReady()) clock.Advance(1);
    while (ComCharReady()) {
      benchmark::DoNotOptimize(ComReadChar());
      ++read;
    }
  }
  return read;
}

void BM_ReceivePath(benchmark::State& state) {
  FakeClock clock;
  SetClockHost(&clock);
  ResetDoor();
  TestLine().Reset();
  AttachLine(1, &TestLine());
  ComOpen(1);
  ComConfigure(115200, 8, 0, 1);
  const std::string burst(kBurst, 'm');
  ReceiveBurst(clock, burst);  // start-up is over once the first burst is in

  // Allocations on the path itself, apart from the benchmark library's own.
  constexpr int kCountedBursts = 100;
  uint64_t allocationsBefore = allocations;
  for (int i = 0; i < kCountedBursts; ++i) ReceiveBurst(clock, burst);
  const uint64_t pathAllocations = allocations - allocationsBefore;

  uint64_t interruptsBefore = TheMachine().interruptsDelivered;
  size_t bytes = 0, bursts = 0;
  for (auto _ : state) {
    bytes += ReceiveBurst(clock, burst);
    ++bursts;
  }
  if (bytes != bursts * kBurst) state.SkipWithError("bytes were lost");
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["interrupts_per_1000_byte_burst"] =
      static_cast<double>(TheMachine().interruptsDelivered - interruptsBefore) / static_cast<double>(bursts);
  state.counters["heap_allocations"] = static_cast<double>(pathAllocations);
  ComClose();
  SetClockHost(nullptr);
}
// The fastest of five: other work on the machine (the benches that run alongside, the file
// system's own after a bench with many files) only ever slows a repetition.
BENCHMARK(BM_ReceivePath)
    ->Repetitions(5)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  const bench::Result* r = bench::Find(results, "BM_ReceivePath/repeats:5_max");
  if (r != nullptr) {
    double rate = r->counters.count("bytes_per_second") ? r->counters.at("bytes_per_second") : 0;
    bench::Figure("serial receive path: bytes a second, best of 5", bench::Format("%.0f MB/s", rate / 1e6),
                  ">= 100 MB/s", rate >= 100e6);
    double allocations = r->counters.at("heap_allocations");
    bench::Figure("serial receive path: heap allocations", bench::Format("%.0f", allocations), "0", allocations == 0);
    bench::Measured("serial receive path: interrupts per 1000-byte burst",
                    bench::Format("%.1f", r->counters.at("interrupts_per_1000_byte_burst")));
  }
  return 0;
}

