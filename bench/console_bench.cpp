// The sysop console of a headless door: what goes to an attached console for the wall screen
// and for each key the caller types (bytes, and the door's writes: each screen update is one),
// how long a change of the door's screen takes to reach the sysop's terminal through
// `muraldoor --attach`, and what an idle door costs with no console and with one attached
// (its CPU, its wake-ups and, when strace is installed, its system calls per wake-up).
#include <dirent.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "bench/remote_door.h"
#include "platform/console/consoleproto.h"

namespace {

constexpr int kKeys = 200;
constexpr int kLatencySamples = 300;
constexpr double kIdleSeconds = 15;

std::string ConsoleSocket(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  std::string found;
  while (dirent* e = d ? readdir(d) : nullptr)
    if (NodeOfConsoleSocketName(e->d_name) >= 0) found = dir + "/" + e->d_name;
  if (d) closedir(d);
  return found;
}

// A console that is a bare socket: counts what the door sends it, and keeps the screen.
struct RawConsole final : ConsoleReader::Events {
  int fd = -1;
  size_t bytes = 0;
  int writes = 0;  // each update, beep or note is one send of the door's
  VideoMemory video{};
  std::vector<uint8_t> pending;
  ConsoleReader reader;

  bool Connect(const std::string& path) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool Read(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    uint8_t buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    bytes += static_cast<size_t>(n);
    pending.insert(pending.end(), buf, buf + n);
    size_t used = reader.Take(pending.data(), pending.size(), *this);
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
    return true;
  }
  void Settle(double quiet) {
    double last = bench::Now();
    size_t seen = bytes;
    while (bench::Now() - last < quiet) {
      if (!Read(10)) return;
      if (bytes != seen) {
        seen = bytes;
        last = bench::Now();
      }
    }
  }
  std::string Text() const {
    std::string s;
    for (size_t i = 0; i < video.size(); i += 2) s += static_cast<char>(video[i]);
    return s;
  }
  void OnHello(const ConsoleHello&) override {}
  void OnCells(int first, const uint8_t* cells, int count) override {
    std::memcpy(video.data() + first * 2, cells, static_cast<size_t>(count) * 2);
  }
  void OnCursor(int, int, bool) override { ++writes; }
  void OnBeep() override { ++writes; }
  void OnNote(std::string_view) override { ++writes; }
  void OnShell(uint8_t) override {}
};

// A door with its caller at the line prompt and, when console is given, that console on from
// the start (it is taken in as the call begins, and sees the wall drawn).
bool StartCall(bench::Door& door, bench::Caller& caller, const std::string& dir, RawConsole* console) {
  if (!bench::StartDoor(door, dir)) return false;
  if (console && !console->Connect(ConsoleSocket(dir))) return false;
  if (!caller.Connect(door.port) || !caller.WaitFor(bench::kLinePrompt)) return false;
  caller.Settle(0.3);
  return true;
}

void WallAndKeys() {
  std::string dir = bench::Installation();
  bench::Door door;
  bench::Caller caller;
  RawConsole console;
  if (!StartCall(door, caller, dir, &console)) {
    std::printf("the door did not start\n");
    return;
  }
  double until = bench::Now() + 10;
  while (console.Text().find(bench::kLinePrompt) == std::string::npos && bench::Now() < until) console.Read(20);
  console.Settle(0.3);
  size_t wallBytes = console.bytes;
  int wallWrites = console.writes;
  std::printf("wall screen to a console attached as the call starts: %zu bytes in %d writes\n", wallBytes,
              wallWrites);

  size_t bytesBefore = console.bytes;
  int writesBefore = console.writes;
  for (int i = 0; i < kKeys; ++i) {
    int writes = console.writes;
    caller.Send(i % 2 == 0 ? "k" : "\x08");
    double limit = bench::Now() + 2;
    while (console.writes == writes && bench::Now() < limit) console.Read(20);
    caller.Read(0);
  }
  console.Settle(0.2);
  double perKeyBytes = static_cast<double>(console.bytes - bytesBefore) / kKeys;
  double perKeyWrites = static_cast<double>(console.writes - writesBefore) / kKeys;
  std::printf("per key typed by the caller: %.1f bytes in %.2f writes\n", perKeyBytes, perKeyWrites);
  bench::Measured("console: bytes for the wall screen", bench::Format("%zu", wallBytes));
  bench::Figure("console: writes for the wall screen", bench::Format("%d", wallWrites), "<= 5", wallWrites <= 5);
  bench::Measured("console: bytes per typed key", bench::Format("%.1f", perKeyBytes));
  bench::Figure("console: writes per typed key", bench::Format("%.2f", perKeyWrites), "<= 1", perKeyWrites <= 1.0);
  bench::Stop(door);
  bench::RemoveInstallation(dir);
}

// The real attaching program on a pty: from the caller's key (which changes the door's
// screen) to the console's terminal showing it.
void Latency() {
  std::string dir = bench::Installation();
  bench::Door door;
  bench::Caller caller;
  if (!StartCall(door, caller, dir, nullptr)) return;
  int master = -1;
  winsize size{25, 80, 0, 0};
  pid_t client = forkpty(&master, nullptr, nullptr, &size);
  if (client == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    std::string path = bench::BuiltDoor();
    execl(path.c_str(), path.c_str(), "--attach", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto drain = [&](double quiet) {
    double last = bench::Now();
    char buf[65536];
    while (bench::Now() - last < quiet) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        if (read(master, buf, sizeof buf) <= 0) return;
        last = bench::Now();
      }
    }
  };
  drain(4.0);  // the first screen, and the detach key's note gone again
  // The door's echo to the caller and its update to the console leave in the same wait: the
  // echo's arrival stands for the moment the door's screen changed.
  std::vector<double> samples, echoes;
  for (int i = 0; i < kLatencySamples; ++i) {
    size_t seen = caller.data.size();
    double start = bench::Now(), echo = 0, shown = 0;
    caller.Send(i % 2 == 0 ? "l" : "\x08");
    while ((echo == 0 || shown == 0) && bench::Now() - start < 2) {
      pollfd p[2] = {{caller.fd, POLLIN, 0}, {master, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      double now = bench::Now();
      if (p[0].revents != 0 && caller.ReadNow() && echo == 0 && caller.data.size() > seen) echo = now;
      if (p[1].revents != 0 && shown == 0) shown = now;
      char buf[65536];
      if (p[1].revents != 0 && read(master, buf, sizeof buf) <= 0) break;
    }
    if (echo == 0 || shown == 0) break;
    samples.push_back((shown - echo) * 1e6);
    echoes.push_back((echo - start) * 1e6);
    drain(0.003);
  }
  if (write(master, "\x1d", 1) != 1) std::perror("write");
  waitpid(client, nullptr, 0);
  close(master);
  std::sort(samples.begin(), samples.end());
  std::sort(echoes.begin(), echoes.end());
  double median = bench::Percentile(samples, 50), p99 = bench::Percentile(samples, 99);
  std::printf("the door's screen change (its echo at the caller) to the console's terminal, %zu samples: "
              "median %.0f us, 99th percentile %.0f us (the caller's key to its echo: median %.0f us)\n",
              samples.size(), median, p99, bench::Percentile(echoes, 50));
  bench::Measured("console: screen change to the console's terminal",
                  bench::Format("median %.0f us, 99th percentile %.0f us", median, p99));
  bench::Stop(door);
  bench::RemoveInstallation(dir);
}

// System calls per wake-up of the idle door, strace attached to it for a while: each blocking
// wait (a poll with a timeout) is one wake-up. -1 without strace.
double SystemCallsPerWakeup(pid_t pid, const std::string& dir, double seconds) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) return -1;
  std::string trace = dir + "/trace.txt";
  pid_t tracer = fork();
  if (tracer == 0) {
    std::string target = std::to_string(pid);
    execlp("strace", "strace", "-qq", "-o", trace.c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double start = bench::Now();
  while (bench::Now() - start < seconds) poll(nullptr, 0, 100);
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  std::ifstream in(trace);
  std::string line;
  double calls = 0, waits = 0;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {  // the wait strace found the door in, cut in two by the attach
      first = false;
      continue;
    }
    ++calls;
    bool isPoll = line.find("poll(") != std::string::npos;
    bool atOnce = line.find(", 0) = ") != std::string::npos || line.find("{tv_sec=0, tv_nsec=0}") != std::string::npos;
    if (isPoll && !atOnce) ++waits;
  }
  return waits > 0 ? calls / waits : 0;
}

void Idle(bool attached) {
  std::string dir = bench::Installation();
  bench::Door door;
  bench::Caller caller;
  RawConsole console;
  if (!StartCall(door, caller, dir, attached ? &console : nullptr)) return;
  if (attached) console.Settle(0.5);
  double cpu = bench::CpuOf(door.pid), switches = bench::VoluntarySwitches(door.pid), start = bench::Now();
  while (bench::Now() - start < kIdleSeconds) {
    caller.Read(100);
    if (attached) console.Read(0);
  }
  double seconds = bench::Now() - start;
  double share = 100 * (bench::CpuOf(door.pid) - cpu) / seconds;
  double wakeups = (bench::VoluntarySwitches(door.pid) - switches) / seconds;
  const char* how = attached ? "a console attached" : "no console";
  std::printf("idle door, %s: %.4f %% of a core, %.2f wake-ups a second\n", how, share, wakeups);
  bench::Figure(std::string("console: idle CPU, ") + how, bench::Format("%.4f %% of a core", share),
                "<= 0.01 % of a core", share <= 0.01);
  bench::Figure(std::string("console: idle wake-ups a second, ") + how, bench::Format("%.2f", wakeups), "1",
                wakeups <= 1.05);
  if (attached) {
    double calls = SystemCallsPerWakeup(door.pid, dir, 6);
    if (calls >= 0) {
      std::printf("idle door, %s: %.1f system calls per wake-up\n", how, calls);
      bench::Figure(std::string("console: idle system calls per wake-up, ") + how, bench::Format("%.1f", calls),
                    "<= 3", calls <= 3);
    }
  }
  bench::Stop(door);
  bench::RemoveInstallation(dir);
}

}  // namespace

int main() {
  WallAndKeys();
  Latency();
  Idle(false);
  Idle(true);
  return 0;
}
