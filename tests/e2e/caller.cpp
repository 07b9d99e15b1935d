/*
 * Plays the caller's line and runs the door as a child process, collecting its stderr and exit
 * status. Bytes from the line pass through ReadOnce to Take, which keeps them raw, strips telnet
 * commands and feeds the rest to a libvterm screen that the waiting methods examine. Nothing reads
 * in the background, so the door's output is taken in only while a method that reads, waits or
 * sends is running.
 */
#include "tests/e2e/caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;

using SteadyClock = std::chrono::steady_clock;

// Never negative, because poll would take a negative timeout as waiting without end.
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Empty lines are kept, so line n of a file is at index n - 1: "a\r\n\r\nb" gives "a", "" and "b".
// A line break at the end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

RemoteCaller::RemoteCaller(bool telnet, bool utf8) : telnet_(telnet), utf8_(utf8) {
  vt_ = vterm_new(kRows, kColumns);
  // UTF-8 stays on for either kind of caller: without utf8_, Take has turned bytes above 127 into
  // "?" before they get here.
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  vterm_state_set_bold_highbright(vterm_obtain_state(vt_), 1);
}

RemoteCaller::~RemoteCaller() {
  if (fd_ >= 0) close(fd_);
  vterm_free(vt_);
}

bool RemoteCaller::Connect(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // StopReading must come before Connect for this to apply; the buffer is set before connecting so
  // that the window is small from the start.
  if (!reading_) {
    int small = 2048;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

void RemoteCaller::Adopt(int fd) { fd_ = fd; }

void RemoteCaller::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  closed_ = true;
}

// Reads what the door sends while sending, so that a door echoing a flood never blocks the
// test; gives up after a generous while when the door takes nothing any more.
void RemoteCaller::SendRaw(std::string_view bytes) {
  size_t done = 0;
  auto deadline = SteadyClock::now() + std::chrono::seconds(30);
  while (fd_ >= 0 && done < bytes.size() && MsLeft(deadline) > 0) {
    pollfd p{fd_, static_cast<short>(POLLOUT | (reading_ ? POLLIN : 0)), 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // Reading may lead to Answer, which calls SendRaw again: a telnet reply then goes out between
    // two parts of bytes.
    if ((p.revents & POLLIN) && !ReadOnce(0)) return;
    if (p.revents & (POLLERR | POLLHUP)) return;
    if (!(p.revents & POLLOUT)) continue;
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
  }
}

void RemoteCaller::Send(std::string_view bytes) {
  if (!telnet_) return SendRaw(bytes);
  std::string doubled;
  for (char c : bytes) {
    doubled += c;
    if (static_cast<unsigned char>(c) == kIac) doubled += c;
  }
  SendRaw(doubled);
}

// The client's side of the negotiation: it takes the door's echo, go-ahead suppression and
// 8-bit mode, sends 8 bits itself, and refuses everything else.
void RemoteCaller::Answer(unsigned char verb, unsigned char option) {
  static const char* const kNames[] = {"WILL", "WONT", "DO", "DONT"};
  commands_.push_back(std::string(kNames[verb - kWill]) + " " + std::to_string(option));
  unsigned char reply = 0;
  if (verb == kWill) reply = option <= 3 && option != 2 && !(option == 1 && refuseEcho_) ? kDo : kDont;
  if (verb == kDo) reply = option == 0 ? kWill : kWont;
  // Answers to the door's answers are not answered again; a refusal of a refusal neither.
  if (verb == kWont || verb == kDont) return;
  const char answer[3] = {static_cast<char>(kIac), static_cast<char>(reply), static_cast<char>(option)};
  SendRaw(std::string_view(answer, 3));
}

// phase_ and verb_ outlive the call, so a command split between two reads is still understood: 255
// 251 at the end of one and 1 at the start of the next lead to Answer(251, 1).
void RemoteCaller::Take(const char* bytes, size_t n) {
  raw_.append(bytes, n);
  std::string shown;
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (telnet_) {
      switch (phase_) {
        case 1:
          if (b == kIac) {
            phase_ = 0;
            break;  // a doubled 0xFF: data
          }
          // A verb waits for its option byte and kSb opens a subnegotiation; another byte, such as
          // 241, ends the command and is dropped.
          phase_ = b >= kWill ? 2 : b == kSb ? 3 : 0;
          verb_ = b;
          continue;
        case 2:
          Answer(verb_, b);
          phase_ = 0;
          continue;
        case 3:
          if (b == kIac) phase_ = 4;
          continue;
        case 4:
          phase_ = b == kSe ? 0 : 3;
          continue;
        default:
          if (b == kIac) {
            phase_ = 1;
            continue;
          }
      }
    }
    data_ += static_cast<char>(b);
    shown += static_cast<char>(b);
  }
  if (!utf8_) {
    // A terminal without UTF-8 or code page 437: a byte above 127 shows as "?" (Raw() keeps
    // what it was), never as a C1 control.
    for (char& c : shown)
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  vterm_input_write(vt_, shown.data(), shown.size());
}

// True means the line is still open, even when nothing arrived in time; false means it is closed,
// by either side or by a read error.
bool RemoteCaller::ReadOnce(int timeoutMs) {
  if (fd_ < 0 || closed_) return false;
  if (!reading_) {
    usleep(static_cast<useconds_t>(std::min(timeoutMs, 50)) * 1000);
    return true;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return true;
  char buf[8192];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  Take(buf, static_cast<size_t>(n));
  return true;
}

// The condition is tested before the first read and again after the last, so text that came just
// before the line closed still counts. Short reads let a condition that doesn't depend on the line
// be tested regularly too.
bool RemoteCaller::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    int left = MsLeft(deadline);
    if (left == 0) return done();
    if (!ReadOnce(std::min(left, 100))) return done();
  }
}

bool RemoteCaller::WaitForText(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, timeoutMs);
}

void RemoteCaller::Pump(int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(deadline) > 0 && ReadOnce(MsLeft(deadline))) {
  }
}

void RemoteCaller::Settle(int quietMs, int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  size_t seen = raw_.size();
  auto quietSince = SteadyClock::now();
  while (MsLeft(deadline) > 0 && ReadOnce(100)) {
    // Growth of raw_ restarts the quiet time, so telnet commands count as traffic even though they
    // never reach the screen.
    if (raw_.size() != seen) {
      seen = raw_.size();
      quietSince = SteadyClock::now();
    } else if (SteadyClock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
      return;
    }
  }
}

std::string RemoteCaller::RowText(int row) const { return VTermRowText(screen_, row, kColumns); }

std::string RemoteCaller::ScreenText() const {
  std::string text;
  for (int row = 1; row <= kRows; ++row) text += RowText(row) + "\n";
  return text;
}

CellColours RemoteCaller::ColoursAt(int column, int row) const {
  return VTermCellColours(screen_, vterm_obtain_state(vt_), column, row);
}

void PrepareRemoteCall(const ScratchDir& dir, bool ansi) {
  std::vector<std::string> config = SplitLines(dir.Read("MURAL.CFG"));
  config[1] = "boards\\GAP\\";
  dir.Write("MURAL.CFG", CrLfLines(config));
  std::vector<std::string> drop = SplitLines(dir.Read("boards/GAP/DOOR.SYS"));
  drop[0] = "COM1:";
  drop[1] = "38400";
  if (!ansi) drop[19] = "NG";
  dir.Write("boards/GAP/DOOR.SYS", CrLfLines(drop));
}

HeadlessDoor::~HeadlessDoor() {
  // pid_ is -1 before Start and after a failed fork, and kill with -1 would signal every process
  // it may reach.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (errFd_ >= 0) close(errFd_);
}

// True means only that the fork worked. A later failure in the child shows as its exit code: 125
// for the descriptor limit, 126 for the folder, 127 for the program.
bool HeadlessDoor::Start(const std::string& dir, const std::vector<std::string>& env, int stdinFd, int stdoutFd) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(stdinFd >= 0 ? stdinFd : null, 0);
    dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
    // The copies made by dup2 stay open across the exec, while the pipe's own ends close there.
    dup2(err[1], 2);
    setsid();
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    // Set after the defaults, so env can replace LANG. putenv keeps the pointer itself, which
    // stays valid because env lives until the exec.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (descriptorLimit_ > 0) {
      // The limit stops new descriptors but closes none, so inherited ones have to go first.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      const rlimit limit{static_cast<rlim_t>(descriptorLimit_), static_cast<rlim_t>(descriptorLimit_)};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    execl(MURALDOOR_PATH, MURALDOOR_PATH, "MURAL.CFG", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the test held this end too, stderr would never reach its end of file.
  close(err[1]);
  errFd_ = err[0];
  fcntl(errFd_, F_SETFL, fcntl(errFd_, F_GETFL) | O_NONBLOCK);
  return true;
}

// Searches everything read so far, so text that an earlier wait collected is found at once.
bool HeadlessDoor::WaitForStderr(std::string_view text, int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (err_.find(text) == std::string::npos) {
    int left = MsLeft(deadline);
    if (left == 0 || errFd_ < 0) return false;
    pollfd p{errFd_, POLLIN, 0};
    if (poll(&p, 1, std::min(left, 100)) <= 0) continue;
    char buf[4096];
    ssize_t n = read(errFd_, buf, sizeof buf);
    if (n <= 0) {
      close(errFd_);
      errFd_ = -1;
      return err_.find(text) != std::string::npos;
    }
    err_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

int ListeningPortIn(const std::string& text) {
  const std::string lead = "Waiting for a caller on 127.0.0.1:";
  size_t at = text.find(lead);
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at + lead.size());
}

int HeadlessDoor::ListeningPort() const { return ListeningPortIn(err_); }

int HeadlessDoor::WaitExit(int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  // A child can be waited for only once, so later calls answer from the stored status_.
  while (!exited_) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      break;
    }
    if (MsLeft(deadline) == 0) return -1;
    WaitForStderr("\x01never", 50);  // reads stderr meanwhile, so the door never blocks on it
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A door ended by a signal reports as a shell would: SIGKILL, 9, gives 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}
