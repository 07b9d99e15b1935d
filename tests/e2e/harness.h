// End-to-end harness: runs a built program the way a sysop or a board does, in an 80 x 25
// pseudo-terminal whose output is read by libvterm (a real terminal emulator), or with
// stdin/stdout not a terminal; and scratch folders with a copy of the sample installation.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

// Keys as xterm sends them (TERM=xterm, cursor keys in application mode as ncurses sets it).
namespace Keys {
std::string F(int n);  // F1-F12
inline constexpr std::string_view Home = "\x1bOH";
inline constexpr std::string_view End = "\x1bOF";
inline constexpr std::string_view Up = "\x1bOA";
inline constexpr std::string_view Down = "\x1bOB";
inline constexpr std::string_view Right = "\x1bOC";
inline constexpr std::string_view Left = "\x1bOD";
inline constexpr std::string_view PgUp = "\x1b[5~";
inline constexpr std::string_view PgDn = "\x1b[6~";
inline constexpr std::string_view Ins = "\x1b[2~";
inline constexpr std::string_view Del = "\x1b[3~";
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Backspace = "\x7f";
std::string Alt(char letter);  // ESC and the letter, as xterm sends Alt with metaSendsEscape
inline const std::string AltD = "\x1b" "d";
}  // namespace Keys

// PC colour numbers 0-15 of a cell, as a sysop sees them.
struct CellColours {
  int foreground = 7;
  int background = 0;
};

class PtySession {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  PtySession();
  ~PtySession();  // kills a program still running and reaps it
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts path with args in dir; env entries "NAME=value" come on top of TERM=xterm and
  // LANG=C.UTF-8 (a TERM entry replaces xterm). False when the pty or the fork fails.
  bool Start(const std::string& path, const std::vector<std::string>& args, const std::string& dir,
             const std::vector<std::string>& env = {});

  // Runs body in a child process on the pty instead of a program (for tests of the terminal
  // host itself); its result is the exit code.
  bool StartFunction(int (*body)(), const std::vector<std::string>& env = {});

  // Instead of a program: a caller's terminal at the far end of a line. The door opens
  // LinePath() (MURAL_COM1=/dev/pts/N) as its serial device; what it sends shows on this
  // screen, and Send types as the caller. The line side is raw, 8 bits, no echo.
  bool OpenLine();
  const std::string& LinePath() const { return linePath_; }

  // The terminal's size: 25 x 80 unless set. Before Start it is the size the program starts
  // with; afterwards the program is told of the change, as when a sysop resizes the window.
  void SetSize(int rows, int columns);

  // Before Start: the pty is the program's stdin/stdout/stderr but not its controlling
  // terminal, as when a board hands a terminal over without making it the door's own. Closing
  // it then sends the program no SIGHUP.
  void WithoutControllingTerminal() { controlling_ = false; }
  // The sysop's terminal window closes: the program's side of the pty is hung up.
  void CloseTerminal();

  // Keys for the program. Wait for its first screen before typing: until it has put the
  // terminal in raw mode, the pty's line editing would take DEL and ^U as edits.
  void Send(std::string_view bytes);
  // What the terminal showed before the program (a board's or a shell's output), fed to the
  // emulator before Start.
  void Preload(std::string_view bytes) { Feed(bytes.data(), bytes.size()); }

  // Reads the program's output into the emulator until text shows anywhere on the screen
  // (rows joined by newlines) or timeoutMs passes. True when it showed.
  bool WaitForText(std::string_view text, int timeoutMs = 5000);
  // The same for any condition on the screen (text gone, a colour, the cursor).
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
  // Reads output for at most timeoutMs, returning early when the program has closed the pty.
  void Pump(int timeoutMs);

  std::string RowText(int row) const;  // row from 1 as UTF-8, trailing blanks removed
  std::string ScreenText() const;      // all rows, each followed by a newline
  CellColours ColoursAt(int column, int row) const;  // 1-based
  bool BlinkAt(int column, int row) const;
  int CursorColumn() const;  // 1-based
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }
  bool AltScreen() const { return altScreen_; }
  int Bells() const { return bells_; }
  const std::string& Output() const { return output_; }  // every byte the program wrote

  // Waits for the program's end: its exit code, 128 + signal when a signal ended it, -1 when
  // it is still running after timeoutMs. Output is read meanwhile.
  int WaitExit(int timeoutMs = 5000);
  void Kill(int signal);
  pid_t Pid() const { return pid_; }
  // True when the program's terminal is back in its normal (cooked, echoing) mode.
  bool TerminalInNormalMode() const;
  // True when the terminal's modes (termios: input, output, control and local flags, the
  // control characters, the speeds) are exactly those it was started with.
  bool TerminalModesAsAtStart() const;

 private:
  void Feed(const char* bytes, size_t n);
  bool CurrentModes(termios& t) const;  // the pty's modes as the program side has them now
  bool Fork(const std::vector<std::string>& env, pid_t& pid);
  bool ReadOnce(int timeoutMs);  // false once the pty is closed
  static int OnBell(void* user);
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  static void OnOutput(const char* bytes, size_t len, void* user);

  int master_ = -1;
  termios startModes_{};  // the pty's modes when the program was started on it
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int exitStatus_ = -1;
  bool exited_ = false;
  bool closed_ = false;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  int rows_ = kRows, columns_ = kColumns;
  bool controlling_ = true;
  int lineSide_ = -1;  // kept open, so the line stays up between the door's opens
  std::string linePath_;
  int bells_ = 0;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  std::string output_;
};

// What a libvterm screen shows: a row (from 1) as UTF-8 without trailing blanks, and the PC
// colours of a cell as a sysop sees them.
std::string VTermRowText(VTermScreen* screen, int row, int columns);
CellColours VTermCellColours(VTermScreen* screen, VTermState* state, int column, int row);

// What a run without a terminal gave back.
struct PlainRun {
  int exitCode = -1;  // as WaitExit reports it
  std::string out, err;
};
// Runs path with stdin from input and stdout/stderr to pipes (no terminal anywhere).
PlainRun RunWithoutTerminal(const std::string& path, const std::vector<std::string>& args,
                            const std::string& dir, std::string_view input = {}, int timeoutMs = 5000,
                            const std::vector<std::string>& env = {});

// Waits until the program has path open (a file's open shows nothing on the screen, so
// the screen's waits do not serve), at most timeoutMs; its output is read meanwhile.
bool WaitForOpen(PtySession& program, const std::string& path, int timeoutMs = 5000);

// A fresh folder, removed again with everything in it when the object goes.
class ScratchDir {
 public:
  // withExamples: the folder starts as a copy of the sample installation (examples/), when
  // there is one.
  explicit ScratchDir(bool withExamples = false);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
};

// Lines joined with CR LF, each line ended, the way the door's files are written.
std::string CrLfLines(const std::vector<std::string>& lines);
