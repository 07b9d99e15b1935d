// The caller's line, measured on the built door with a caller on a loopback telnet socket:
// the write() calls and bytes that carry the whole wall screen, the round trip from a key to
// its echo, the CPU of a door idling at the line prompt, and the CPU after a 1 MB flood.
#include <benchmark/benchmark.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "bench/figure.h"
#include "bench/remote_door.h"

namespace {

using namespace bench;

// ---- write() calls for the wall screen ----

#if defined(__x86_64__)
// Runs the door under ptrace in this thread (the tracer must be the thread that forked) and
// counts its sendto calls and their bytes until done is set.
struct Tracer {
  std::atomic<bool> done{false};
  std::atomic<int> port{0};
  std::atomic<long> sends{0}, bytes{0};
  Door door;

  void Run(const std::string& dir) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    door.pid = fork();
    if (door.pid == 0) {
      close(pipeFds[0]);
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      raise(SIGSTOP);
      ExecDoor(dir, pipeFds[1]);
    }
    close(pipeFds[1]);
    door.err = pipeFds[0];
    int status = 0;
    waitpid(door.pid, &status, 0);
    ptrace(PTRACE_SETOPTIONS, door.pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    bool entering = true;
    std::thread reader([this] {
      if (AwaitListening(door)) port = door.port;
    });
    while (!done) {
      ptrace(PTRACE_SYSCALL, door.pid, nullptr, nullptr);
      if (waitpid(door.pid, &status, 0) != door.pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (!(WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80))) continue;
      if (entering) {
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, door.pid, nullptr, &regs);
        if (regs.orig_rax == SYS_sendto) {
          ++sends;
          bytes += static_cast<long>(regs.rdx);
        }
      }
      entering = !entering;
    }
    reader.join();
    kill(door.pid, SIGKILL);
    ptrace(PTRACE_DETACH, door.pid, nullptr, nullptr);
    waitpid(door.pid, nullptr, 0);
    close(door.err);
  }
};
#endif

void BM_WritesForTheWallScreen(benchmark::State& state) {
#if defined(__x86_64__)
  for (auto _ : state) {
    std::string dir = Installation();
    Tracer tracer;
    std::thread tracing([&] { tracer.Run(dir); });
    double until = Now() + 20;
    while (tracer.port == 0 && Now() < until) usleep(10000);
    Caller caller;
    bool shown = tracer.port != 0 && caller.Connect(tracer.port) && caller.WaitFor(kLinePrompt, 20);
    caller.Settle(0.5);
    long sends = tracer.sends, bytes = tracer.bytes;
    tracer.done = true;
    close(caller.fd);  // the hang-up ends the door's wait, so the tracer sees it stop
    caller.fd = -1;
    tracing.join();
    RemoveInstallation(dir);
    if (!shown) {
      state.SkipWithError("the caller never saw the line prompt");
      break;
    }
    state.counters["writes"] = static_cast<double>(sends);
    state.counters["bytes"] = static_cast<double>(bytes);
    std::printf("wall screen to a telnet caller: %ld write calls, %ld bytes (goal: at most 5 writes)\n", sends, bytes);
  }
#else
  state.SkipWithError("counting system calls needs x86-64");
#endif
}
BENCHMARK(BM_WritesForTheWallScreen)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- key to echo, idle CPU, flood ----

// The door started in dir and called; false (the benchmark skipped) unless the caller saw the
// line prompt.
bool CallToThePrompt(benchmark::State& state, const std::string& dir, Door& door, Caller& caller) {
  if (StartDoor(door, dir) && caller.Connect(door.port) && caller.WaitFor(kLinePrompt)) return true;
  state.SkipWithError("the door did not reach the line prompt");
  Stop(door);
  return false;
}

void BM_KeyToEchoRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    std::string dir = Installation();
    Door door;
    Caller caller;
    if (!CallToThePrompt(state, dir, door, caller)) break;
    caller.Settle(0.3);
    std::vector<double> micros = KeyToEcho(caller, 1000);
    double median = Percentile(micros, 50), p99 = Percentile(micros, 99);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    std::printf("key to echo over loopback telnet: median %.0f us, 99th percentile %.0f us\n", median, p99);
    Stop(door);
    RemoveInstallation(dir);
  }
}
BENCHMARK(BM_KeyToEchoRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleAndFloodWithARemoteCaller(benchmark::State& state) {
  constexpr double kIdleSeconds = 20, kAfterSeconds = 5;
  for (auto _ : state) {
    std::string dir = Installation();
    Door door;
    Caller caller;
    if (!CallToThePrompt(state, dir, door, caller)) break;
    caller.Settle(0.5);

    double cpu0 = CpuOf(door.pid), t0 = Now();
    caller.Settle(kIdleSeconds, kIdleSeconds);  // nothing comes: the caller just waits
    double idle = 100.0 * (CpuOf(door.pid) - cpu0) / (Now() - t0);

    // 1 MB of printable bytes (no Enter), read back as the door echoes what it keeps.
    std::mt19937 random(7);
    std::string flood(1024 * 1024, ' ');
    for (char& c : flood) c = static_cast<char>('!' + random() % 90);
    double f0 = Now(), fcpu0 = CpuOf(door.pid);
    for (size_t sent = 0; sent < flood.size();) {
      pollfd p{caller.fd, POLLOUT | POLLIN, 0};
      poll(&p, 1, 100);
      if (p.revents & POLLIN) caller.Read(0);
      if (!(p.revents & POLLOUT)) continue;
      ssize_t n = send(caller.fd, flood.data() + sent, std::min<size_t>(65536, flood.size() - sent), MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    caller.Settle(1.0);
    double floodSeconds = Now() - f0, floodCpu = CpuOf(door.pid) - fcpu0;
    double a0 = Now(), acpu0 = CpuOf(door.pid);
    caller.Settle(kAfterSeconds, kAfterSeconds);
    double after = 100.0 * (CpuOf(door.pid) - acpu0) / (Now() - a0);

    state.counters["idle_cpu_percent"] = idle;
    state.counters["flood_seconds"] = floodSeconds;
    state.counters["flood_cpu_seconds"] = floodCpu;
    state.counters["after_flood_cpu_percent"] = after;
    std::printf("remote caller at the line prompt: %.4f %% of one core over %.0f s (goal: at most 0.01 %%)\n", idle,
                kIdleSeconds);
    std::printf("1 MB flood: taken in %.2f s using %.3f s of CPU; afterwards %.4f %% of one core\n", floodSeconds,
                floodCpu, after);
    Stop(door);
    RemoveInstallation(dir);
  }
}
BENCHMARK(BM_IdleAndFloodWithARemoteCaller)->Iterations(1)->Unit(benchmark::kSecond);

// A caller who never reads: the door's output stalls, the sender is held through THRE and
// must sleep, not spin; once the caller hangs up the door ends.
void BM_CallerWhoNeverReads(benchmark::State& state) {
  constexpr double kStalledSeconds = 10;
  for (auto _ : state) {
    std::string dir = Installation();
    Door door;
    if (!StartDoor(door, dir)) {
      state.SkipWithError("the door did not start");
      Stop(door);
      break;
    }
    Caller caller;
    caller.fd = socket(AF_INET, SOCK_STREAM, 0);
    int tiny = 1024;
    setsockopt(caller.fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(door.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(caller.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("no connection");
      Stop(door);
      break;
    }
    std::string keys(256 * 1024, 'k');  // echoes that nobody takes
    for (size_t sent = 0; sent < keys.size();) {
      ssize_t n = send(caller.fd, keys.data() + sent, keys.size() - sent, MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
      else usleep(10000);
    }
    usleep(3000000);  // the door takes in what it can and drops the rest
    double cpu0 = CpuOf(door.pid), t0 = Now();
    usleep(static_cast<useconds_t>(kStalledSeconds * 1e6));
    double stalled = 100.0 * (CpuOf(door.pid) - cpu0) / (Now() - t0);
    double h0 = Now();
    close(caller.fd);
    caller.fd = -1;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(door.pid, &status, WNOHANG)) == 0 && Now() - h0 < 30) usleep(10000);
    double endSeconds = Now() - h0;
    if (ended == door.pid) door.pid = -1;  // reaped: nothing left to stop
    state.counters["stalled_cpu_percent"] = stalled;
    state.counters["seconds_to_end_after_hangup"] = endSeconds;
    std::printf("caller who never reads: %.4f %% of one core while the output is held; door ended %.2f s after "
                "the hang-up\n",
                stalled, endSeconds);
    Stop(door);
    RemoveInstallation(dir);
  }
}
BENCHMARK(BM_CallerWhoNeverReads)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  if (const bench::Result* r = bench::Find(results, "BM_WritesForTheWallScreen/iterations:1")) {
    double writes = r->counters.at("writes");
    bench::Figure("remote: writes per screen to a socket",
                  bench::Format("%.0f (%.0f bytes)", writes, r->counters.at("bytes")), "<= 5", writes <= 5);
  }
  if (const bench::Result* r = bench::Find(results, "BM_KeyToEchoRoundTrip/iterations:1"))
    bench::Measured("remote: echo round trip", bench::Format("median %.0f us, 99th percentile %.0f us",
                                                             r->counters.at("median_us"), r->counters.at("p99_us")));
  if (const bench::Result* r = bench::Find(results, "BM_IdleAndFloodWithARemoteCaller/iterations:1")) {
    double idle = r->counters.at("idle_cpu_percent");
    bench::Figure("remote: idle CPU", bench::Format("%.4f %% of a core", idle), "<= 0.01 % of a core", idle <= 0.01);
  }
  return 0;
}
