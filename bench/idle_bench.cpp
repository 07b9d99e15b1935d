// The built door waiting at the line prompt in a pseudo-terminal: the CPU time it uses while
// nobody types, as a share of one core, how often it wakes, and (when strace is installed)
// how many system calls each wake-up makes. A sysop's machine may run many nodes at once, so
// an idle door must cost next to nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/figure.h"
#include "bench/remote_door.h"

namespace {

constexpr int kIdleSeconds = 30;

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string DoorPath() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "muraldoor";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "muraldoor";
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads what the door shows (so that it never blocks on a full pty) for the given time.
void Drain(int master, double seconds) {
  double until = NowSeconds() + seconds;
  char buf[4096];
  for (double now = NowSeconds(); now < until; now = NowSeconds()) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>((until - now) * 1000) + 1) > 0) {
      if (read(master, buf, sizeof buf) <= 0) return;
    }
  }
}

// The wall clock, as strace stamps its lines.
double EpochSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

void SendKeys(int master, const std::string& keys) {
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) perror("write");
}

// traced: the door runs under strace, which writes every system call with its time to
// traceFile; otherwise it runs on its own.
void RunIdleDoor(benchmark::State& state, bool traced) {
  char tmpl[] = "/tmp/muralidle.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  WriteText(dir + "/MURAL.CFG", "GAP\r\nC:\\BBS\\\r\nBench BBS\r\nSysop\r\n0\r\nN\r\nY\r\n12\r\n11\r\n0\r\n");
  std::string wall;
  for (int i = 1; i <= 8; ++i) wall += "Writer " + std::to_string(i) + "\r\nText " + std::to_string(i) + "\r\n";
  WriteText(dir + "/mural.txt", wall);
  const std::string door = DoorPath();
  const std::string traceFile = dir + "/trace.txt";

  for (auto _ : state) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      state.SkipWithError("no pseudo-terminal");
      break;
    }
    winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    const char* slaveName = ptsname(master);

    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int slave = open(slaveName, O_RDWR);
      if (slave < 0) _exit(127);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master);
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      if (traced) {
        execlp("strace", "strace", "-qq", "-ttt", "-o", traceFile.c_str(), door.c_str(), "MURAL.CFG", "/L",
               static_cast<char*>(nullptr));
      } else {
        execl(door.c_str(), door.c_str(), "MURAL.CFG", "/L", static_cast<char*>(nullptr));
      }
      _exit(127);
    }

    // The name of the local logon, then the door shows the wall and waits for the line.
    Drain(master, 2);
    SendKeys(master, "Bench\r");
    Drain(master, 2);

    double cpuBefore = bench::CpuOf(pid);
    double switchesBefore = bench::VoluntarySwitches(pid);
    double before = NowSeconds();
    double epochBefore = EpochSeconds();
    Drain(master, traced ? kIdleSeconds / 3 : kIdleSeconds);
    double cpuAfter = bench::CpuOf(pid);
    double switchesAfter = bench::VoluntarySwitches(pid);
    double after = NowSeconds();
    double epochAfter = EpochSeconds();
    double wallSeconds = after - before;

    // ENTER alone: the door logs "added no line", which shows it was at the line prompt.
    SendKeys(master, "\r");
    Drain(master, 4);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    close(master);

    if (ReadText(dir + "/MURAL.LOG").find("Bench added no line...") == std::string::npos) {
      state.SkipWithError("the door did not reach the line prompt");
      break;
    }
    if (traced) {
      // The door's calls while it sat idle, and its blocking waits (a poll or ppoll with a timeout).
      std::ifstream trace(traceFile);
      std::string line;
      double calls = 0, waits = 0;
      while (std::getline(trace, line)) {
        double at = std::atof(line.c_str());
        if (at < epochBefore || at > epochAfter) continue;
        ++calls;
        bool poll = line.find(" poll(") != std::string::npos || line.find(" ppoll(") != std::string::npos;
        bool atOnce = line.find(", 0) = ") != std::string::npos || line.find("{tv_sec=0, tv_nsec=0}") != std::string::npos;
        if (poll && !atOnce) ++waits;
      }
      double perWake = waits > 0 ? calls / waits : 0;
      state.counters["wakeups_per_second"] = waits / wallSeconds;
      state.counters["syscalls_per_wakeup"] = perWake;
      std::printf("idle door: %.2f wake-ups a second, %.2f system calls each\n", waits / wallSeconds, perWake);
    } else {
      double share = 100.0 * (cpuAfter - cpuBefore) / wallSeconds;
      state.counters["cpu_share_percent"] = share;
      state.counters["idle_seconds"] = wallSeconds;
      state.counters["wakeups_per_second"] = (switchesAfter - switchesBefore) / wallSeconds;
      std::printf("idle door at the line prompt: %.4f %% of one core over %.1f s, %.2f wake-ups a second\n", share,
                  wallSeconds, (switchesAfter - switchesBefore) / wallSeconds);
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

void BM_IdleDoorAtLinePrompt(benchmark::State& state) { RunIdleDoor(state, false); }
BENCHMARK(BM_IdleDoorAtLinePrompt)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleDoorSystemCalls(benchmark::State& state) {
  if (!HaveStrace()) {
    state.SkipWithError("strace is not installed");
    for (auto _ : state) {
    }
    return;
  }
  RunIdleDoor(state, true);
}
BENCHMARK(BM_IdleDoorSystemCalls)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  if (const bench::Result* r = bench::Find(results, "BM_IdleDoorAtLinePrompt/iterations:1")) {
    double share = r->counters.at("cpu_share_percent");
    bench::Figure("idle door: CPU", bench::Format("%.4f %% of a core", share), "<= 0.01 % of a core", share <= 0.01);
  }
  if (const bench::Result* r = bench::Find(results, "BM_IdleDoorSystemCalls/iterations:1")) {
    double wakeups = r->counters.at("wakeups_per_second"), calls = r->counters.at("syscalls_per_wakeup");
    bench::Figure("idle door: wake-ups a second", bench::Format("%.2f", wakeups), "1", wakeups <= 1.05);
    bench::Figure("idle door: system calls per wake-up", bench::Format("%.1f", calls), "<= 3", calls <= 3);
  }
  return 0;
}

