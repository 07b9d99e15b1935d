// The caller's line, measured on the built door with a caller on a loopback telnet socket:
// the write() calls and bytes that carry the whole wall screen, the round trip from a key to
// its echo, the CPU of a door idling at the line prompt, and the CPU after a 1 MB flood.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/figure.h"

namespace {

constexpr const char* kPrompt = "Please enter your line (ENTER to abort) :";

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string BuiltDoor() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "muraldoor";
}

// Nanoseconds the process has run on a CPU.
double CpuOf(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  sched >> ns;
  return static_cast<double>(ns) / 1e9;
}

// A scratch installation for a remote call on COM1 (DOOR.SYS of a GAP board at 38400 bps).
std::string Installation() {
  char tmpl[] = "/tmp/murallinebench.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/MURAL.CFG", std::ios::binary)
      << "GAP\r\n.\\\r\nBench BBS\r\nSysop\r\n0\r\nN\r\nY\r\n12\r\n11\r\n0\r\n";
  std::string wall;
  for (int i = 1; i <= 8; ++i)
    wall += "Writer number " + std::to_string(i) + " on 24/12/2026 at 12:0" + std::to_string(i) +
            " wrote :\r\nA line of the wall, as long as callers write them, number " + std::to_string(i) + "\r\n";
  std::ofstream(dir + "/mural.txt", std::ios::binary) << wall;
  // The sample DOOR.SYS of a GAP board, as a remote call on COM1 at 38400 bps.
  const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Bench Caller", "Duluth, MN",
                         "218-555-0142", "218-555-0199", "BOWLINE", "50", "212", "12/21/26", "3540", "59", "GR",
                         "24", "N", "1,2,3,5", "1", "12/31/27", "47", "Z", "14", "102", "0", "9999", "04/17/71",
                         "C:\\BBS\\", "C:\\BBS\\GEN\\", "Ann Sysop", "Lakeshore", "02:00", "N", "N", "Y", "7", "0",
                         "12/20/26", "19:42", "21:03", "9999", "0", "1288", "5210", "Likes the lake", "0", "17"};
  std::string drop;
  for (const char* line : lines) drop += std::string(line) + "\r\n";
  std::ofstream(dir + "/DOOR.SYS", std::ios::binary) << drop;
  return dir;
}

// The door, headless, listening on 127.0.0.1; traced (every sendto counted) when counts is set.
struct Door {
  pid_t pid = -1;
  int err = -1;
  int port = 0;
};

void ExecDoor(const std::string& dir, int errWrite) {
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(errWrite, 2);
  if (chdir(dir.c_str()) != 0) _exit(126);
  setenv("MURAL_COM1", "listen:127.0.0.1:0", 1);
  std::string door = BuiltDoor();
  execl(door.c_str(), door.c_str(), "MURAL.CFG", static_cast<char*>(nullptr));
  _exit(127);
}

// Reads stderr until the door says where it waits.
bool AwaitListening(Door& d) {
  std::string text;
  double until = Now() + 10;
  while (Now() < until) {
    pollfd p{d.err, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(d.err, buf, sizeof buf);
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
    size_t at = text.find("127.0.0.1:");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
      d.port = std::atoi(text.c_str() + at + 10);
      return d.port > 0;
    }
  }
  return false;
}

void Stop(Door& d) {
  if (d.pid > 0) {
    kill(d.pid, SIGKILL);
    waitpid(d.pid, nullptr, 0);
  }
  if (d.err >= 0) close(d.err);
}

// The caller: a socket that answers the door's telnet offers and collects the data.
struct Caller {
  int fd = -1;
  std::string data;
  int telnet = 0;  // 0 data, 1 after IAC, 2 option byte to come

  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Reads for at most ms; false when the door has closed the line.
  bool Read(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    unsigned char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char b = buf[i];
      if (telnet == 1) {
        telnet = b == 255 ? 0 : b >= 251 ? 2 : 0;
        if (b == 255) data += static_cast<char>(b);
        if (b == 251) Send("\xff\xfd");  // WILL x: DO x (the door offers only what we take)
        if (b == 253) Send("\xff\xfb");  // DO x: WILL x
        continue;
      }
      if (telnet == 2) {
        Send(std::string(1, static_cast<char>(b)));
        telnet = 0;
        continue;
      }
      if (b == 255) {
        telnet = 1;
        continue;
      }
      data += static_cast<char>(b);
    }
    return true;
  }
  bool WaitFor(const std::string& text, double seconds = 10) {
    double until = Now() + seconds;
    while (data.find(text) == std::string::npos && Now() < until)
      if (!Read(50)) return false;
    return data.find(text) != std::string::npos;
  }
  // Reads until nothing came for quiet seconds.
  void Settle(double quiet, double limit = 60) {
    double until = Now() + limit, last = Now();
    size_t seen = data.size();
    while (Now() < until && Now() - last < quiet) {
      if (!Read(20)) return;
      if (data.size() != seen) {
        seen = data.size();
        last = Now();
      }
    }
  }
  void Send(const std::string& bytes) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::perror("send");
  }
  ~Caller() {
    if (fd >= 0) close(fd);
  }
};

bool StartDoor(Door& d, const std::string& dir) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  d.pid = fork();
  if (d.pid == 0) {
    close(pipeFds[0]);
    ExecDoor(dir, pipeFds[1]);
  }
  close(pipeFds[1]);
  d.err = pipeFds[0];
  return AwaitListening(d);
}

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
    bool shown = tracer.port != 0 && caller.Connect(tracer.port) && caller.WaitFor(kPrompt, 20);
    caller.Settle(0.5);
    long sends = tracer.sends, bytes = tracer.bytes;
    tracer.done = true;
    close(caller.fd);  // the hang-up ends the door's wait, so the tracer sees it stop
    caller.fd = -1;
    tracing.join();
    std::system(("rm -rf '" + dir + "'").c_str());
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
  if (StartDoor(door, dir) && caller.Connect(door.port) && caller.WaitFor(kPrompt)) return true;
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
    std::vector<double> micros;
    for (int i = 0; i < 1000; ++i) {
      std::string key = i % 2 ? "\x08" : "k";  // a key, then rub it out: the line never fills
      size_t before = caller.data.size();
      double t0 = Now();
      caller.Send(key);
      while (caller.data.size() == before)
        if (!caller.Read(1000)) break;
      micros.push_back((Now() - t0) * 1e6);
    }
    std::sort(micros.begin(), micros.end());
    double median = micros[micros.size() / 2], p99 = micros[micros.size() * 99 / 100];
    state.counters["median_us"] = median;
    state.counters["p99_us"] = p99;
    std::printf("key to echo over loopback telnet: median %.0f us, 99th percentile %.0f us\n", median, p99);
    Stop(door);
    std::system(("rm -rf '" + dir + "'").c_str());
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
    std::system(("rm -rf '" + dir + "'").c_str());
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
    std::system(("rm -rf '" + dir + "'").c_str());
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
