// The far end of a caller's line for end-to-end tests: a socket (or any descriptor) whose
// bytes the caller's terminal, libvterm, shows, with a scripted telnet client in front of it
// that answers the door's offers (and records every command the door sent).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

#include "tests/e2e/harness.h"

class RemoteCaller {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  // utf8: the caller's terminal decodes UTF-8; otherwise every byte is shown as Latin-1
  // (a code-page-437 byte then shows as some glyph, never as nothing).
  explicit RemoteCaller(bool telnet = true, bool utf8 = true);
  ~RemoteCaller();
  RemoteCaller(const RemoteCaller&) = delete;
  RemoteCaller& operator=(const RemoteCaller&) = delete;

  bool Connect(int port);  // to 127.0.0.1
  // What the terminal showed before the call (a telnet client's banner), not from the door.
  void Preload(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Adopt(int fd);      // a socketpair's or a pty master's end
  int Fd() const { return fd_; }
  // The caller hangs up.
  void HangUp();
  // Sets a tiny receive buffer and stops reading: a caller who never reads.
  void StopReading() { reading_ = false; }
  // The client answers the door's WILL ECHO with DONT ECHO, as a telnet client in line mode.
  void RefuseEcho() { refuseEcho_ = true; }

  // Typed keys; 0xFF is doubled on a telnet line.
  void Send(std::string_view bytes);
  void SendRaw(std::string_view bytes);

  bool WaitForText(std::string_view text, int timeoutMs = 10000);
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
  // Reads for at most timeoutMs; returns early once the door has closed the line.
  void Pump(int timeoutMs);
  // Reads until the door has sent nothing for quietMs (it has caught up with a flood), or
  // timeoutMs has passed.
  void Settle(int quietMs = 1000, int timeoutMs = 30000);
  bool Closed() const { return closed_; }

  std::string RowText(int row) const;
  std::string ScreenText() const;
  CellColours ColoursAt(int column, int row) const;
  const std::string& Raw() const { return raw_; }    // every byte the door sent
  const std::string& Data() const { return data_; }  // the same without telnet commands
  // Telnet commands the door sent, as "WILL 1", "DO 0", "WONT 24" ...
  const std::vector<std::string>& Commands() const { return commands_; }

 private:
  bool ReadOnce(int timeoutMs);
  void Take(const char* bytes, size_t n);
  void Answer(unsigned char verb, unsigned char option);

  int fd_ = -1;
  bool telnet_;
  bool utf8_;
  bool reading_ = true;
  bool refuseEcho_ = false;
  bool closed_ = false;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_, data_;
  std::vector<std::string> commands_;
  int phase_ = 0;  // telnet: 0 data, 1 after IAC, 2 option verb, 3 subnegotiation, 4 IAC in it
  unsigned char verb_ = 0;
};

// The door run as a board runs it without a terminal: standard input and output are the
// descriptors given (or /dev/null), stderr is read by the test.
class HeadlessDoor {
 public:
  HeadlessDoor() = default;
  ~HeadlessDoor();  // kills a door still running
  HeadlessDoor(const HeadlessDoor&) = delete;
  HeadlessDoor& operator=(const HeadlessDoor&) = delete;

  bool Start(const std::string& dir, const std::vector<std::string>& env, int stdinFd = -1, int stdoutFd = -1);
  // The next Start runs the door with at most n descriptors (RLIMIT_NOFILE) and only 0-2 open.
  void LimitDescriptors(int n) { descriptorLimit_ = n; }
  // Reads stderr until text shows in it, or the deadline.
  bool WaitForStderr(std::string_view text, int timeoutMs = 10000);
  const std::string& Stderr() const { return err_; }
  // The port of "Waiting for a caller on 127.0.0.1:PORT" in stderr; 0 when not there.
  int ListeningPort() const;
  // Exit code, or -1 when still running at the deadline.
  int WaitExit(int timeoutMs = 10000);
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int descriptorLimit_ = 0;
  int errFd_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string err_;
};

// The port of "Waiting for a caller on 127.0.0.1:PORT" in text; 0 when not there.
int ListeningPortIn(const std::string& text);

// The sample installation in dir, set up for a remote call on COM1 at 38400 bps (DOOR.SYS of
// the GAP board), with ANSI or not.
void PrepareRemoteCall(const ScratchDir& dir, bool ansi = true);
