// A board's busy evening: 100 doors at once on one machine, each a remote call with its own
// loopback telnet caller at the line prompt, each in its own door folder. What all of them
// cost together while the callers think, and how soon a key comes back while all of them
// type; beside it, the same callers typing to 100 trivial echo processes, which is what the
// machine itself takes for a key and its echo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/figure.h"
#include "bench/remote_door.h"

namespace {

using namespace bench;

constexpr int kDoors = 100;
constexpr double kIdleSeconds = 10;
constexpr double kTypingSeconds = 10;
// A fast typist: after each echo the caller pauses 40 to 160 ms (ten keys a second on
// average) before the next key, at no fixed rhythm. The pause is not a whole number of
// milliseconds and is slept to the microsecond: a person's keys keep no step with the
// door's millisecond clock, and keys that did would all meet it at the same phase.
constexpr double kShortestPause = 0.040, kLongestPause = 0.160;
// A key not echoed by then counts as lost.
constexpr double kEchoLimitSeconds = 2;
// The drop file's speed, as a board writes it for a telnet node.
constexpr const char* kNodeSpeed = "115200";

struct Node {
  std::string dir;
  Door door;
  Caller caller;
};
using Nodes = std::vector<std::unique_ptr<Node>>;

double CpuOfAll(const Nodes& nodes) {
  double total = 0;
  for (const auto& n : nodes) total += CpuOf(n->door.pid);
  return total;
}

// Waits at most the given seconds for any caller to be sent something, and reads what came;
// the index of each caller that got something goes to ready. Returns when the wait ended.
double ReadAll(const std::vector<Caller*>& callers, double seconds, std::vector<size_t>& ready) {
  std::vector<pollfd> fds;
  for (const Caller* c : callers) fds.push_back({c->fd, POLLIN, 0});
  seconds = std::max(seconds, 0.0);
  timespec timeout{static_cast<time_t>(seconds), static_cast<long>(std::fmod(seconds, 1.0) * 1e9)};
  int got = ppoll(fds.data(), fds.size(), &timeout, nullptr);
  double at = Now();
  for (size_t i = 0; got > 0 && i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    callers[i]->ReadNow();
    ready.push_back(i);
  }
  return at;
}

// Reads what comes until nothing has come for quiet seconds, or for exactly that long.
void Listen(const std::vector<Caller*>& callers, double seconds, bool untilQuiet) {
  for (double last = Now(), start = last; Now() - (untilQuiet ? last : start) < seconds;) {
    std::vector<size_t> ready;
    ReadAll(callers, 0.05, ready);
    if (!ready.empty()) last = Now();
  }
}

// Every door started, called and at the line prompt, with nothing more on its way.
bool CallEveryDoor(Nodes& nodes, std::vector<Caller*>& callers) {
  for (int i = 0; i < kDoors; ++i) {
    auto n = std::make_unique<Node>();
    n->dir = Installation(kNodeSpeed);
    bool launched = LaunchDoor(n->door, n->dir);
    callers.push_back(&n->caller);
    nodes.push_back(std::move(n));
    if (!launched) return false;
  }
  for (auto& n : nodes)
    if (!AwaitListening(n->door) || !n->caller.Connect(n->door.port)) return false;
  for (auto& n : nodes)
    if (!n->caller.WaitFor(kLinePrompt)) return false;
  Listen(callers, 0.5, true);
  return true;
}

struct Typing {
  std::vector<double> micros;  // key to echo, every key, in order
  int lost = 0;
  double Percentile(int p) const { return micros.empty() ? 0 : micros[micros.size() * static_cast<size_t>(p) / 100]; }
};

// Every caller types: a key, its echo, a pause, the next key (a letter, then a rub-out, so
// the line never fills), until the time is up; the keys still out are waited for.
Typing TypeAtOnce(const std::vector<Caller*>& callers, double seconds) {
  struct Typist {
    double sentAt = 0;  // 0: no key out
    double nextAt = 0;
    size_t seen = 0;
    int keys = 0;
  };
  std::mt19937 random(13);
  std::uniform_real_distribution<double> pause(kShortestPause, kLongestPause);
  std::vector<Typist> typists(callers.size());
  double start = Now(), end = start + seconds;
  for (Typist& t : typists) t.nextAt = start + pause(random);
  Typing result;
  for (;;) {
    double now = Now(), next = end + kEchoLimitSeconds;
    bool out = false;
    for (size_t i = 0; i < typists.size(); ++i) {
      Typist& t = typists[i];
      Caller& c = *callers[i];
      if (t.sentAt == 0 && now < end && t.nextAt <= now) {
        t.seen = c.data.size();
        t.sentAt = Now();
        c.Send(t.keys++ % 2 ? "\x08" : "k");
      }
      if (t.sentAt != 0 && now - t.sentAt > kEchoLimitSeconds) {
        ++result.lost;
        t.sentAt = 0;
        t.nextAt = now;
      }
      out = out || t.sentAt != 0;
      if (t.sentAt == 0 && now < end) next = std::min(next, t.nextAt);
    }
    if (!out && now >= end) break;
    std::vector<size_t> ready;
    double got = ReadAll(callers, std::min(next - now, 0.1), ready);
    for (size_t i : ready) {
      Typist& t = typists[i];
      if (t.sentAt == 0 || callers[i]->data.size() == t.seen) continue;
      result.micros.push_back((got - t.sentAt) * 1e6);
      t.sentAt = 0;
      t.nextAt = got + pause(random);
    }
  }
  std::sort(result.micros.begin(), result.micros.end());
  return result;
}

void Report(benchmark::State& state, const char* prefix, const Typing& typing) {
  state.counters[std::string(prefix) + "keys"] = static_cast<double>(typing.micros.size());
  state.counters[std::string(prefix) + "lost"] = typing.lost;
  state.counters[std::string(prefix) + "median_us"] = typing.Percentile(50);
  state.counters[std::string(prefix) + "p99_us"] = typing.Percentile(99);
}

void BM_BusyEvening(benchmark::State& state) {
  for (auto _ : state) {
    Nodes nodes;
    std::vector<Caller*> callers;
    const bool called = CallEveryDoor(nodes, callers);
    if (called) {
      double cpu0 = CpuOfAll(nodes), t0 = Now();
      Listen(callers, kIdleSeconds, false);  // the callers think
      double idle = 100.0 * (CpuOfAll(nodes) - cpu0) / (Now() - t0);

      double tcpu0 = CpuOfAll(nodes), tt0 = Now();
      Typing typing = TypeAtOnce(callers, kTypingSeconds);
      double typingCpu = 100.0 * (CpuOfAll(nodes) - tcpu0) / (Now() - tt0);

      state.counters["idle_cpu_percent"] = idle;
      state.counters["typing_cpu_percent"] = typingCpu;
      Report(state, "", typing);
      std::printf("%d doors, callers idle: %.3f %% of one core together over %.0f s (goal: at most 1 %%)\n", kDoors,
                  idle, kIdleSeconds);
      std::printf("%d doors at %s bps, all callers typing (a key, its echo, a pause of %.0f-%.0f ms) for %.0f s: %zu "
                  "keys, %d lost; key to echo median %.0f us, 90th percentile %.0f us, 99th %.0f us, slowest "
                  "%.0f us (goal: 99th below 1 ms); the doors used %.2f %% of one core\n",
                  kDoors, kNodeSpeed, kShortestPause * 1000, kLongestPause * 1000, kTypingSeconds, typing.micros.size(),
                  typing.lost, typing.Percentile(50), typing.Percentile(90), typing.Percentile(99),
                  typing.micros.empty() ? 0 : typing.micros.back(), typingCpu);
    } else {
      state.SkipWithError("not every door reached the line prompt");
    }
    for (auto& n : nodes) {
      Stop(n->door);
      RemoveInstallation(n->dir);
    }
    if (called) {
      EchoServers echo;
      if (echo.Start(kDoors)) {
        std::vector<Caller*> echoCallers;
        for (auto& c : echo.callers) echoCallers.push_back(c.get());
        Typing floor = TypeAtOnce(echoCallers, kTypingSeconds);
        Report(state, "echo_", floor);
        std::printf("the same callers typing to %d trivial echo processes: median %.0f us, 90th percentile %.0f us, "
                    "99th %.0f us\n",
                    kDoors, floor.Percentile(50), floor.Percentile(90), floor.Percentile(99));
      }
    }
  }
}
BENCHMARK(BM_BusyEvening)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  if (const bench::Result* r = bench::Find(results, "BM_BusyEvening/iterations:1")) {
    const auto& c = r->counters;
    double idle = c.at("idle_cpu_percent");
    bench::Figure("100 doors at once: total CPU while the callers idle", bench::Format("%.3f %% of a core", idle),
                  "<= 1 % of a core", idle <= 1.0);
    double p99 = c.at("p99_us");
    bool echoed = c.at("keys") > 0 && c.at("lost") == 0;
    bench::Figure("100 doors at once: echo round trip, 99th percentile",
                  bench::Format("%.0f us (median %.0f us, %.0f keys)", p99, c.at("median_us"), c.at("keys")),
                  "< 1 ms", echoed && p99 < 1000);
    bench::Measured("100 doors at once: total CPU while all type",
                    bench::Format("%.2f %% of a core", c.at("typing_cpu_percent")));
    if (c.count("echo_p99_us"))
      bench::Measured("100 trivial echo processes: echo round trip, 99th percentile",
                      bench::Format("%.0f us (median %.0f us)", c.at("echo_p99_us"), c.at("echo_median_us")));
  }
  return 0;
}
