/*
 * Runs a program on a pseudo-terminal, feeds what it writes into libvterm, and lets a test inspect
 * the resulting screen, colours, cursor, terminal modes and exit code. A session gets its master
 * descriptor from Fork, with a program behind it, or from OpenLine, a bare line that another
 * program opens by name. Reading goes through ReadOnce and Feed and happens while the test is
 * inside a waiting or pumping method, as no thread works in the background; libvterm's replies
 * travel back through OnOutput and Send. The remaining helpers run a program over plain pipes,
 * look through /proc for open files, and keep scratch directories that vanish with their object.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// ANSI colour index 0-7 to the PC colour number.
constexpr int kPcFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI numbers carry red in bit 0 and blue in bit 2, PC numbers the other way round; bit 3
// (bright) is the same in both. Index 9, bright red: 9 & 7 = 1 maps to 4, and the 8 put back gives
// 12. The -1 sends VTermCellColours on to its nearest-colour search.
int PcFromIndex(int index) {
  if (index < 0 || index > 15) return -1;
  return kPcFromAnsi[index & 7] | (index & 8);
}

// The lead byte tells the length and each later byte carries six bits. U+2550 (═) takes the
// three-byte branch and becomes E2 95 90.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Called as a raw system call, so no libc wrapper is needed. On -1 WaitExit falls back to looking
// every 20 ms.
int PidFdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The child's environment: TERM=xterm and LANG=C.UTF-8 unless env says otherwise.
void SetChildEnvironment(const std::vector<std::string>& env) {
  // LC_ALL and LC_CTYPE would override LANG, and COLUMNS and LINES can override the size of the
  // pty, so none may leak in from the shell that runs the tests.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("COLUMNS");
  unsetenv("LINES");
  setenv("TERM", "xterm", 1);
  setenv("LANG", "C.UTF-8", 1);
  // Comes last so that a test's own values win. putenv keeps the pointer instead of copying, so
  // the strings must stay alive until the exec.
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
}

// The child's end of a run, its environment set: working folder and program. Never returns.
[[noreturn]] void ExecChild(const std::string& path, const std::vector<std::string>& args, const std::string& dir) {
  // _exit, not exit: this is a forked copy of the test process, whose exit handlers and buffered
  // output must not run a second time. The test sees 126 or 127 as the program's exit code. A
  // relative path is looked up from the new folder, since chdir comes first.
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

// A signal is reported as a shell does it: SIGKILL (9) gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

namespace Keys {
// A number outside 1 to 12 gives an empty string, so sending it types nothing. F(10) is entry 9,
// CSI 21 ~.
std::string F(int n) {
  // xterm: F1-F4 as SS3 P-S, F5-F12 as CSI n ~.
  static const char* const kFKeys[12] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                                         "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
  return n >= 1 && n <= 12 ? kFKeys[n - 1] : "";
}
std::string Alt(char letter) { return std::string("\x1b") + letter; }
}  // namespace Keys

// Sets up the terminal only; the pty comes later from Fork or OpenLine. libvterm holds this
// object's address for its callbacks, so the object must stay where it is.
PtySession::PtySession() {
  vt_ = vterm_new(kRows, kColumns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &PtySession::OnOutput, this);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer, not a copy. The slots go by position: the fourth is
  // a changed terminal property, the fifth the bell.
  static const VTermScreenCallbacks kCallbacks = {
      nullptr, nullptr, nullptr, &PtySession::OnTermProp, &PtySession::OnBell, nullptr, nullptr, nullptr,
  };
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // An 8-colour terminal shows bold colours bright, as the sysop's terminal does.
  vterm_state_set_bold_highbright(state_, 1);
}

// A program still running is killed and then waited for, so that no zombie stays behind. Sessions
// made by OpenLine have exited_ set and skip this.
PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (pidFd_ >= 0) close(pidFd_);
  if (lineSide_ >= 0) close(lineSide_);
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

// Returns true in both processes, so the caller must look at pid: in the child it is 0, and that
// branch has to end in an exec or _exit, or a second copy of the tests would run on.
bool PtySession::Fork(const std::vector<std::string>& env, pid_t& pid) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  // The modes a new pty has, read from a pty of its own, so that they are known before the
  // program can change them.
  int probeMaster = -1, probeSlave = -1;
  if (openpty(&probeMaster, &probeSlave, nullptr, nullptr, nullptr) != 0) return false;
  bool probed = tcgetattr(probeSlave, &startModes_) == 0;
  close(probeSlave);
  close(probeMaster);
  if (!probed) return false;
  // The child becomes the leader of a new session on this pty. Handing over startModes_ makes the
  // saved modes exactly those the program begins with, which TerminalModesAsAtStart relies on.
  pid = forkpty(&master_, nullptr, &startModes_, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    if (!controlling_) {
      // Giving up the controlling terminal hangs up its foreground group: this very process.
      signal(SIGHUP, SIG_IGN);
      ioctl(0, TIOCNOTTY);
      // An ignored signal stays ignored across exec, so the default must be restored for the
      // program to feel a hang-up.
      signal(SIGHUP, SIG_DFL);
    }
    SetChildEnvironment(env);
    return true;
  }
  pid_ = pid;
  pidFd_ = PidFdOpen(pid);
  // ReadOnce drains until EAGAIN, and Send waits for room on EAGAIN; a blocking master would stall
  // both.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

// True means that the fork worked. A missing folder or program shows up later, as exit code 126 or
// 127 from WaitExit.
bool PtySession::Start(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
                       const std::vector<std::string>& env) {
  pid_t pid = -1;
  if (!Fork(env, pid)) return false;
  if (pid == 0) ExecChild(path, args, dir);
  return true;
}

// Makes a line without a program. lineSide_ is kept open on purpose: with no holder of that side,
// a read from the master would fail with EIO and ReadOnce would take the line for closed. Raw mode
// keeps the line from echoing typed bytes or translating line ends.
bool PtySession::OpenLine() {
  if (openpty(&master_, &lineSide_, nullptr, nullptr, nullptr) != 0) return false;
  termios t{};
  tcgetattr(lineSide_, &t);
  cfmakeraw(&t);
  tcsetattr(lineSide_, TCSANOW, &t);
  linePath_ = ttyname(lineSide_);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Programs started later open the line by its name; a master they inherited would keep the
  // line up after CloseTerminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(lineSide_, F_SETFD, FD_CLOEXEC);
  exited_ = true;  // there is no program of its own to wait for or kill
  return true;
}

// The body runs in a forked copy, so what it changes in memory never reaches the test. _exit does
// not flush stdio, so the body must flush its own output.
bool PtySession::StartFunction(int (*body)(), const std::vector<std::string>& env) {
  pid_t pid = -1;
  if (!Fork(env, pid)) return false;
  if (pid == 0) _exit(body());
  return true;
}

// Before a start this sets the size Fork will give the pty; afterwards it resizes the running one
// as well.
void PtySession::SetSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
  if (master_ < 0) return;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends the program SIGWINCH
}

// Closing the master hangs up the line. Output not yet read is lost, and closed_ keeps ReadOnce
// from touching the descriptor again. The program is not waited for; WaitExit still works
// afterwards.
void PtySession::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
  closed_ = true;
}

// A short write drops the part that went out and goes on with the rest. Errors other than EAGAIN
// and EINTR end the call without a report.
void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// The raw bytes are kept because queries and mode changes leave no text on the screen. libvterm
// may call OnOutput, and so Send, before vterm_input_write returns.
void PtySession::Feed(const char* bytes, size_t n) {
  output_.append(bytes, n);
  vterm_input_write(vt_, bytes, n);
}

// False means the pty is closed; a timeout also returns true, so callers must watch their own
// deadline. Once something is ready it reads until EAGAIN, so a test looks at the screen after a
// whole burst and not after one 4096-byte piece.
bool PtySession::ReadOnce(int timeoutMs) {
  if (closed_) return false;
  pollfd p{master_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return true;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      Feed(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    closed_ = true;  // EIO: every holder of the pty's other side has closed it
    return false;
  }
}

bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return ScreenText().find(text) != std::string::npos; }, timeoutMs);
}

// The condition is tested before any reading, again after each read, and once more on closing, as
// the last bytes may have arrived together with the close. One that doesn't depend on output, such
// as a file's content, is looked at again when output comes or at the deadline.
bool PtySession::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    int left = MsLeft(deadline);
    if (left == 0) return false;
    if (!ReadOnce(left)) return done();
  }
}

// Reads once even with a timeout of 0, which takes what is already waiting without blocking.
void PtySession::Pump(int timeoutMs) {
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (ReadOnce(MsLeft(deadline)) && MsLeft(deadline) > 0) {
  }
}

// A child can be reaped once, so the status is stored and later calls return it again. -1 means
// still running at the deadline.
int PtySession::WaitExit(int timeoutMs) {
  if (exited_) return exitStatus_;
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      exitStatus_ = DecodeStatus(status);
      // What the program wrote last is still in the pty.
      while (ReadOnce(0)) {
        // ReadOnce also returns true when nothing came, so this check ends the loop; a grandchild
        // holding the pty open would otherwise keep it going.
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
      }
      return exitStatus_;
    }
    int left = MsLeft(deadline);
    if (left == 0) return -1;
    // Wake on output (which must be drained for the program to go on) or on its end.
    pollfd p[2] = {{closed_ ? -1 : master_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
    int wait = pidFd_ >= 0 ? left : (left < 20 ? left : 20);  // no pidfd: look again soon
    // poll skips an entry whose descriptor is -1, which covers a closed master or a missing pidfd.
    // The end of the program needs no handling here, as the next waitpid finds it.
    if (poll(p, 2, wait) > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadOnce(0);
  }
}

// Does nothing after the program was reaped, when its number may belong to another process.
void PtySession::Kill(int signal) {
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

bool PtySession::CurrentModes(termios& t) const {
  // The terminal's modes belong to the pty's program side; look at them from there.
  int slave = master_ >= 0 ? open(ptsname(master_), O_RDWR | O_NOCTTY) : -1;
  if (slave < 0) return false;
  bool ok = tcgetattr(slave, &t) == 0;
  close(slave);
  return ok;
}

// Line input, echo, signal keys, CR to newline and output processing: what a shell expects to find
// when a program has ended.
bool PtySession::TerminalInNormalMode() const {
  termios t{};
  return CurrentModes(t) && (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL) &&
         (t.c_oflag & OPOST);
}

// Needs a session begun through Fork, since OpenLine does not fill startModes_.
bool PtySession::TerminalModesAsAtStart() const {
  termios t{};
  const termios& s = startModes_;
  return CurrentModes(t) && t.c_iflag == s.c_iflag && t.c_oflag == s.c_oflag && t.c_cflag == s.c_cflag && t.c_lflag == s.c_lflag &&
         std::memcmp(t.c_cc, s.c_cc, sizeof t.c_cc) == 0 && cfgetispeed(&t) == cfgetispeed(&s) &&
         cfgetospeed(&t) == cfgetospeed(&s);
}

std::string PtySession::RowText(int row) const {
  if (row < 1 || row > rows_) return {};
  return VTermRowText(screen_, row, columns_);
}

std::string VTermRowText(VTermScreen* screen, int row, int columns) {
  std::string out;
  for (int column = 0; column < columns; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, column}, &cell);
    // An untouched cell holds 0 and counts as a space, so the text after it keeps its place.
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(out, cell.chars[i]);
    // A double-width character also occupies the next cell, which holds no character of its own:
    // at column 10 with width 2, the loop goes on at 12.
    if (cell.width > 1) column += cell.width - 1;
  }
  // Trailing blanks are cut, so painted spaces and untouched cells look alike at the end of a row;
  // a blank row gives an empty string.
  size_t end = out.find_last_not_of(' ');
  out.resize(end == std::string::npos ? 0 : end + 1);
  return out;
}

// Rows are joined by newlines, so WaitForText can look for text that spans rows, as
// "first\nsecond".
std::string PtySession::ScreenText() const {
  std::string out;
  for (int row = 1; row <= rows_; ++row) out += RowText(row) + "\n";
  return out;
}

CellColours PtySession::ColoursAt(int column, int row) const {
  return VTermCellColours(screen_, state_, column, row);
}

// Tries the default colour, then the sixteen indexed ones, then the nearest by squared RGB
// distance. byDefault, 7 or 0, also tells foreground from background. The largest distance, 3 *
// 255 * 255 = 195075, is below the starting value, so the first entry is always taken; on a tie
// the lower index stays.
CellColours VTermCellColours(VTermScreen* screen, VTermState* state, int column, int row) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  auto toPc = [state](VTermColor colour, int byDefault) {
    if ((byDefault == 7 && VTERM_COLOR_IS_DEFAULT_FG(&colour)) || (byDefault == 0 && VTERM_COLOR_IS_DEFAULT_BG(&colour)))
      return byDefault;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
      int pc = PcFromIndex(colour.indexed.idx);
      if (pc >= 0) return pc;
    }
    // An RGB colour (or a 256-colour index): the nearest of the sixteen.
    vterm_state_convert_color_to_rgb(state, &colour);
    int best = byDefault, bestDistance = 1 << 30;
    for (int i = 0; i < 16; ++i) {
      VTermColor p{};
      vterm_state_get_palette_color(state, i, &p);
      vterm_state_convert_color_to_rgb(state, &p);
      int dr = p.rgb.red - colour.rgb.red, dg = p.rgb.green - colour.rgb.green, db = p.rgb.blue - colour.rgb.blue;
      int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = PcFromIndex(i);
      }
    }
    return best;
  };
  CellColours c;
  c.foreground = toPc(cell.fg, 7);
  c.background = toPc(cell.bg, 0);
  // libvterm reports reverse video as an attribute with the colours unswapped; default colours in
  // reverse come out as 0 on 7.
  if (cell.attrs.reverse) std::swap(c.foreground, c.background);
  return c;
}

bool PtySession::BlinkAt(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell.attrs.blink != 0;
}

// libvterm counts from 0, this class from 1.
int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

int PtySession::OnBell(void* user) {
  ++static_cast<PtySession*>(user)->bells_;
  return 1;
}

int PtySession::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean != 0;
  return 1;
}

void PtySession::OnOutput(const char* bytes, size_t len, void* user) {
  // The terminal's answers to the program's queries go back into the pty.
  static_cast<PtySession*>(user)->Send(std::string_view(bytes, len));
}

PlainRun RunWithoutTerminal(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
                            std::string_view input, int timeoutMs, const std::vector<std::string>& env) {
  PlainRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep in[1]: while it held a write end, its own standard input would never
    // reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setsid();  // no controlling terminal either
    SetChildEnvironment(env);
    ExecChild(path, args, dir);
  }
  // Likewise the parent gives up the child's ends, or reading out and err would never see the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Writing to a program that has already ended must give an error, not kill the test. The setting
  // stays for the whole test process.
  signal(SIGPIPE, SIG_IGN);
  // The input goes in before any output is read, so it has to fit in the pipe's buffer.
  if (!input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  close(in[1]);
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  // Both pipes are read as they fill, since a program blocked on a full stderr would never finish
  // its output. open counts the pipes not yet at their end.
  while (open > 0) {
    int left = MsLeft(deadline);
    if (left == 0 || poll(p, 2, left) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(p[i].fd);
        p[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& q : p)
    if (q.fd >= 0) close(q.fd);
  int status = 0;
  if (open > 0) kill(pid, SIGKILL);  // still writing after the deadline: a hung program
  waitpid(pid, &status, 0);
  // -1 stands for a program killed here, not for the 137 its status would give.
  run.exitCode = open > 0 ? -1 : DecodeStatus(status);
  return run;
}

namespace {

// True when process pid has path open.
bool HasOpen(pid_t pid, const std::string& path) {
  // With an error_code, a process that has already gone gives an empty listing instead of an
  // exception. The comparison is on the link's text, so path must be absolute and spelled as the
  // kernel shows it.
  std::error_code ignored;
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds, ignored))
    if (fs::read_symlink(entry.path(), ignored) == path) return true;
  return false;
}

}  // namespace

bool WaitForOpen(PtySession& program, const std::string& path, int timeoutMs) {
  constexpr int kStepMs = 10;
  for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
    if (HasOpen(program.Pid(), path)) return true;
    program.Pump(kStepMs);  // the program's output is read meanwhile, so it never stalls
  }
  // One last look, for a file opened during the final step.
  return HasOpen(program.Pid(), path);
}

ScratchDir::ScratchDir(bool withExamples) {
  std::string base = (fs::temp_directory_path() / "mural-e2e-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable array ending in a null. If it
  // fails, path_ stays empty and the destructor deletes nothing.
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  if (withExamples && !path_.empty() && fs::is_directory(EXAMPLES_DIR))
    fs::copy(EXAMPLES_DIR, path_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Read-only files made by a test must not stop the clean-up.
  for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

// Replaces old content. The stream closes on return, so a program started next finds the text on
// disk.
void ScratchDir::Write(std::string_view name, std::string_view content) const {
  std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string ScratchDir::Read(std::string_view name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool ScratchDir::Exists(std::string_view name) const { return fs::exists(File(name)); }

// The last line gets its CR LF too: {"a", "b"} becomes "a\r\nb\r\n", and an empty list an empty
// string.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}
