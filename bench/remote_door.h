// The built door as a remote call on COM1, headless, waiting for its caller on a loopback
// telnet socket, and the caller itself; a trivial echo server to measure a door's echo
// against; and the CPU time of a process. Shared by the benches.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace bench {

constexpr const char* kLinePrompt = "Please enter your line (ENTER to abort) :";

inline double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline std::string BuiltDoor() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "muraldoor";
}

// Seconds the process has run on a CPU: nanoseconds from schedstat, else the user and system
// clock ticks of stat.
inline double CpuOf(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream sched(proc + "/schedstat");
  unsigned long long ns = 0;
  if (sched >> ns) return static_cast<double>(ns) / 1e9;
  std::ifstream statFile(proc + "/stat");
  std::stringstream text;
  text << statFile.rdbuf();
  std::string stat = text.str();
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A scratch installation for a remote call on COM1: the sample DOOR.SYS of a GAP board at the
// given speed, a full wall.
inline std::string Installation(const char* bitsPerSecond = "38400") {
  char tmpl[] = "/tmp/muralremotebench.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::ofstream(dir + "/MURAL.CFG", std::ios::binary)
      << "GAP\r\n.\\\r\nBench BBS\r\nSysop\r\n0\r\nN\r\nY\r\n12\r\n11\r\n0\r\n";
  std::string wall;
  for (int i = 1; i <= 8; ++i)
    wall += "Writer number " + std::to_string(i) + " on 24/12/2026 at 12:0" + std::to_string(i) +
            " wrote :\r\nA line of the wall, as long as callers write them, number " + std::to_string(i) + "\r\n";
  std::ofstream(dir + "/mural.txt", std::ios::binary) << wall;
  const char* lines[] = {"COM1:", bitsPerSecond, "8", "1", bitsPerSecond, "Y", "N", "Y", "Y", "Bench Caller",
                         "Duluth, MN", "218-555-0142", "218-555-0199", "BOWLINE", "50", "212", "12/21/26", "3540",
                         "59", "GR", "24", "N", "1,2,3,5", "1", "12/31/27", "47", "Z", "14", "102", "0", "9999",
                         "04/17/71", "C:\\BBS\\", "C:\\BBS\\GEN\\", "Ann Sysop", "Lakeshore", "02:00", "N", "N", "Y",
                         "7", "0", "12/20/26", "19:42", "21:03", "9999", "0", "1288", "5210", "Likes the lake", "0",
                         "17"};
  std::string drop;
  for (const char* line : lines) drop += std::string(line) + "\r\n";
  std::ofstream(dir + "/DOOR.SYS", std::ios::binary) << drop;
  return dir;
}

inline void RemoveInstallation(const std::string& dir) { std::system(("rm -rf '" + dir + "'").c_str()); }

// The door, headless, listening on 127.0.0.1 at a port the system picks.
struct Door {
  pid_t pid = -1;
  int err = -1;  // the door's stderr
  int port = 0;
};

// In the forked child: becomes the door in dir, its stderr on errWrite.
[[noreturn]] inline void ExecDoor(const std::string& dir, int errWrite) {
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
inline bool AwaitListening(Door& d, double seconds = 10) {
  std::string text;
  double until = Now() + seconds;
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

// Forks and starts the door; its stderr stays open (to d.err) for as long as it runs.
inline bool LaunchDoor(Door& d, const std::string& dir) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  d.pid = fork();
  if (d.pid == 0) {
    close(pipeFds[0]);
    ExecDoor(dir, pipeFds[1]);
  }
  close(pipeFds[1]);
  d.err = pipeFds[0];
  return d.pid > 0;
}

inline bool StartDoor(Door& d, const std::string& dir) { return LaunchDoor(d, dir) && AwaitListening(d); }

inline void Stop(Door& d) {
  if (d.pid > 0) {
    kill(d.pid, SIGKILL);
    waitpid(d.pid, nullptr, 0);
    d.pid = -1;
  }
  if (d.err >= 0) close(d.err);
  d.err = -1;
}

// The caller: a socket that answers the door's telnet offers and collects the data.
struct Caller {
  int fd = -1;
  std::string data;
  int telnet = 0;  // 0 data, 1 after IAC, 2 option byte to come

  Caller() = default;
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  ~Caller() {
    if (fd >= 0) close(fd);
  }

  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;  // as a telnet client does: each key leaves at once
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Takes what the door sent: data kept, telnet offers answered.
  void Take(const unsigned char* buf, ssize_t n) {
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
  }
  // One read of what waits; false when the door has closed the line.
  bool ReadNow() {
    unsigned char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    Take(buf, n);
    return true;
  }
  // Reads for at most ms; false when the door has closed the line.
  bool Read(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    return ReadNow();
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
};

// The machine's own share of a key and its echo: a trivial echo server, a process per caller
// that sends back each byte at once, waiting in poll() between keys as a door does.
struct EchoServers {
  std::vector<pid_t> pids;
  std::vector<std::unique_ptr<Caller>> callers;

  bool Start(int count) {
    for (int i = 0; i < count; ++i) {
      int listener = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof a;
      if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
          getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return false;
      pid_t pid = fork();
      if (pid == 0) Serve(listener);
      close(listener);
      pids.push_back(pid);
      callers.push_back(std::make_unique<Caller>());
      if (pid < 0 || !callers.back()->Connect(ntohs(a.sin_port))) return false;
    }
    return true;
  }
  [[noreturn]] static void Serve(int listener) {
    int fd = accept(listener, nullptr, nullptr);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) _exit(0);
      if (n > 0 && send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) _exit(0);
    }
  }
  ~EchoServers() {
    for (pid_t pid : pids) {
      if (pid <= 0) continue;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Round trips from a key to the first byte of its answer, in microseconds, sorted: a letter,
// then a rub-out, so that a door's line never fills.
inline std::vector<double> KeyToEcho(Caller& caller, int keys) {
  std::vector<double> micros;
  for (int i = 0; i < keys; ++i) {
    size_t before = caller.data.size();
    double t0 = Now();
    caller.Send(i % 2 ? "\x08" : "k");
    while (caller.data.size() == before)
      if (!caller.Read(1000)) break;
    micros.push_back((Now() - t0) * 1e6);
  }
  std::sort(micros.begin(), micros.end());
  return micros;
}

// Times the process went to sleep of its own accord: each is one blocking wait, so the
// difference over a span is the number of wake-ups in it.
inline double VoluntarySwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stod(line.substr(24));
  return 0;
}

inline double Percentile(const std::vector<double>& sorted, int p) {
  return sorted.empty() ? 0 : sorted[sorted.size() * static_cast<size_t>(p) / 100];
}

}  // namespace bench
