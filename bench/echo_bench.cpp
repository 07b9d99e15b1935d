// A keystroke at once: the round trip from a caller's key to its echo on a loopback telnet
// line, with the drop file at 2400, 38400 and 115200 bps, each beside a trivial echo server
// measured in the same run, just before the door (what the machine itself takes for a key and
// its echo). The speed must not matter: the host has handed over the key by the time the
// door's UART sees it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/figure.h"
#include "bench/remote_door.h"

namespace {

using namespace bench;

constexpr int kKeys = 2000;
constexpr const char* kSpeeds[] = {"2400", "38400", "115200"};
constexpr double kGoal = 2.0;  // the door's median and 99th percentile against the echo server's

void Count(benchmark::State& state, const char* prefix, const std::vector<double>& micros) {
  state.counters[std::string(prefix) + "median_us"] = Percentile(micros, 50);
  state.counters[std::string(prefix) + "p99_us"] = Percentile(micros, 99);
}

void BM_KeyToEchoAtTheDropFilesSpeed(benchmark::State& state) {
  const char* speed = kSpeeds[state.range(0)];
  for (auto _ : state) {
    EchoServers echo;
    if (!echo.Start(1)) {
      state.SkipWithError("the echo server did not start");
      break;
    }
    KeyToEcho(*echo.callers[0], kKeys / 10);  // warm-up
    std::vector<double> floor = KeyToEcho(*echo.callers[0], kKeys);

    std::string dir = Installation(speed);
    Door door;
    Caller caller;
    if (!StartDoor(door, dir) || !caller.Connect(door.port) || !caller.WaitFor(kLinePrompt)) {
      state.SkipWithError("the door did not reach the line prompt");
      Stop(door);
      RemoveInstallation(dir);
      break;
    }
    caller.Settle(0.3);
    KeyToEcho(caller, kKeys / 10);
    std::vector<double> micros = KeyToEcho(caller, kKeys);
    Stop(door);
    RemoveInstallation(dir);

    Count(state, "", micros);
    Count(state, "echo_", floor);
    std::printf("%s bps in the drop file: key to echo median %.0f us, 99th percentile %.0f us; trivial echo server "
                "median %.0f us, 99th percentile %.0f us\n",
                speed, Percentile(micros, 50), Percentile(micros, 99), Percentile(floor, 50), Percentile(floor, 99));
  }
}
BENCHMARK(BM_KeyToEchoAtTheDropFilesSpeed)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  for (int i = 0; i < 3; ++i) {
    const bench::Result* r = bench::Find(results, "BM_KeyToEchoAtTheDropFilesSpeed/" + std::to_string(i) + "/iterations:1");
    if (r == nullptr) continue;
    const auto& c = r->counters;
    double median = c.at("median_us"), p99 = c.at("p99_us");
    double echoMedian = c.at("echo_median_us"), echoP99 = c.at("echo_p99_us");
    bench::Figure(std::string("echo of one key, ") + kSpeeds[i] + " bps in the drop file",
                  bench::Format("median %.0f us, p99 %.0f us (echo server %.0f, %.0f us)", median, p99, echoMedian,
                                echoP99),
                  "<= 2 x the echo server's", median <= kGoal * echoMedian && p99 <= kGoal * echoP99);
  }
  return 0;
}
