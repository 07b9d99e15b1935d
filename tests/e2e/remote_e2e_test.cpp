// Remote callers on real lines, end to end: the built door with a caller on a loopback telnet
// socket, on a pty as a serial terminal and on standard I/O (a socketpair, a pty), the
// caller's terminal being libvterm. What the caller sees, what reaches the wall, and how the
// door stands junk, floods, hang-ups and a caller who never reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
#include "tests/e2e/harness.h"

namespace {

constexpr const char* kPrompt = "Please enter your line (ENTER to abort) :";
constexpr const char* kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";

class RemoteE2E : public ::testing::Test {
 protected:
  ScratchDir dir{true};

  void SetUp() override { PrepareRemoteCall(dir); }

  // The door on a pty (the sysop's screen) listening on 127.0.0.1; returns the port it shows.
  int StartListening(PtySession& door, const std::string& options = "") {
    EXPECT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0" + options}));
    EXPECT_TRUE(door.WaitForText("Waiting for a caller on 127.0.0.1:")) << door.ScreenText();
    return ListeningPortIn(door.ScreenText());
  }

  // Rows 1-23 of the caller's screen are the sysop's, character for character and colour
  // for colour.
  template <typename Caller>
  void ExpectSameScreen(PtySession& door, Caller& caller) {
    for (int row = 1; row <= 23; ++row) {
      SCOPED_TRACE(row);
      ASSERT_EQ(caller.RowText(row), door.RowText(row));
      for (int column = 1; column <= 80; ++column) {
        CellColours local = door.ColoursAt(column, row), remote = caller.ColoursAt(column, row);
        if (caller.RowText(row).empty()) break;  // a blank row: its colours are not what a caller sees
        ASSERT_EQ(remote.foreground, local.foreground) << "column " << column;
        ASSERT_EQ(remote.background, local.background) << "column " << column;
      }
    }
  }

  bool WallHas(const std::string& text) { return dir.Read("mural.txt").find(text) != std::string::npos; }
};

TEST_F(RemoteE2E, AWholeCallOverTelnetShowsTheCallerWhatTheSysopSees) {
  PtySession door;
  int port = StartListening(door, ",utf8");
  ASSERT_GT(port, 0);
  RemoteCaller caller(true, true);
  caller.Preload("Trying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\nEscape character is '^]'.\r\n");
  ASSERT_TRUE(caller.Connect(port));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  ASSERT_TRUE(door.WaitForText(kPrompt));
  caller.Pump(300);
  door.Pump(300);
  ExpectSameScreen(door, caller);
  EXPECT_NE(caller.Raw().find("\xe2\x96\xa0"), std::string::npos);  // ■ as UTF-8

  // A character-at-a-time 8-bit session, offered once and never asked again.
  std::vector<std::string> offered = {"WILL 1", "WILL 3", "WILL 0", "DO 0"};
  EXPECT_EQ(caller.Commands(), offered);

  caller.Send("Hello over telnet\r");
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  caller.Send("x");
  EXPECT_EQ(door.WaitExit(10000), 0);
  EXPECT_TRUE(WallHas("Hello over telnet"));
  EXPECT_EQ(caller.Commands(), offered);
}

TEST_F(RemoteE2E, ASerialTerminalOnAPtySeesTheSameCall) {
  PtySession terminal;
  ASSERT_TRUE(terminal.OpenLine());
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=" + terminal.LinePath() + ",utf8"}));
  ASSERT_TRUE(terminal.WaitForText(kPrompt)) << terminal.ScreenText() << door.ScreenText();
  ASSERT_TRUE(door.WaitForText(kPrompt));
  terminal.Pump(300);
  door.Pump(300);
  ExpectSameScreen(door, terminal);
  terminal.Send("Typed on a serial line\r");
  ASSERT_TRUE(terminal.WaitForText("Press a key")) << terminal.ScreenText();
  terminal.Send("x");
  EXPECT_EQ(door.WaitExit(10000), 0);
  EXPECT_TRUE(WallHas("Typed on a serial line"));
}

TEST_F(RemoteE2E, StdioOnAPtyAsBoardsRunNativeDoors) {
  PtySession caller;
  ASSERT_TRUE(caller.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=stdio,utf8"}));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  EXPECT_NE(caller.ScreenText().find("\xe2\x96\xa0"), std::string::npos);  // ■
  caller.Send("Over standard I/O\r");
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  caller.Send("x");
  EXPECT_EQ(caller.WaitExit(10000), 0);
  EXPECT_TRUE(caller.TerminalInNormalMode());  // the terminal given back as it was
  EXPECT_TRUE(WallHas("Over standard I/O"));
}

// The serial terminal's side goes away mid-line (the pty master closes, as a modem drops its
// carrier): the door ends at once and the wall stays as it was.
TEST_F(RemoteE2E, ASerialLineThatHangsUpMidLineEndsTheDoor) {
  std::string wallBefore = dir.Read("mural.txt");
  PtySession terminal;
  ASSERT_TRUE(terminal.OpenLine());
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=" + terminal.LinePath()}));
  ASSERT_TRUE(terminal.WaitForText(kPrompt)) << door.ScreenText();
  terminal.Send("never fin");
  ASSERT_TRUE(door.WaitForText("never fin"));
  terminal.CloseTerminal();
  ASSERT_TRUE(door.WaitForText(kCarrierLost, 10000)) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(10000), 0);
  EXPECT_EQ(dir.Read("mural.txt"), wallBefore);
}

// A board that gives up on the call sends SIGTERM: the caller's terminal comes back as it was.
TEST_F(RemoteE2E, StdioTerminalIsGivenBackWhenTheBoardStopsTheDoor) {
  PtySession caller;
  ASSERT_TRUE(caller.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=stdio"}));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  caller.Kill(SIGTERM);
  EXPECT_EQ(caller.WaitExit(10000), 0);
  EXPECT_TRUE(caller.TerminalInNormalMode());
}

TEST_F(RemoteE2E, StdioOnASocketpairWithACallerWithoutAnsi) {
  PrepareRemoteCall(dir, false);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  HeadlessDoor door;
  ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=stdio"}, pair[1], pair[1]));
  close(pair[1]);
  RemoteCaller caller(false, false);
  caller.Adopt(pair[0]);
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText() << door.Stderr();
  caller.Send("No colours here\r");
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  caller.Send("x");
  EXPECT_EQ(door.WaitExit(), 0);
  caller.Pump(200);
  EXPECT_EQ(caller.Raw().find('\x1b'), std::string::npos);  // not one escape sequence
  EXPECT_NE(caller.Raw().find('\x0c'), std::string::npos);  // the screen cleared with FF
  EXPECT_NE(caller.Raw().find('\xfe'), std::string::npos);  // ■ as its code-page-437 byte
  EXPECT_TRUE(WallHas("No colours here"));
}

// On the sysop's terminal the reason is still there after the door has ended.
TEST_F(RemoteE2E, AnUnreachableLineIsExplainedOnTheSysopsTerminal) {
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=/nonexistent/ttyS9"}));
  EXPECT_EQ(door.WaitExit(10000), 0);
  door.Pump(200);
  EXPECT_NE(door.ScreenText().find("COM1: cannot open /nonexistent/ttyS9: No such file or directory"),
            std::string::npos)
      << door.ScreenText();
  EXPECT_TRUE(door.TerminalInNormalMode());
}

// A board that writes DOOR32.SYS hands the caller's socket over as an open handle: the door
// talks telnet on it without negotiating anything, and leaves the socket to the board.
TEST_F(RemoteE2E, ASocketHandedOverInDoor32SysCarriesTheCall) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);  // the board's end is inherited
  fcntl(pair[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> config = {"DOOR32", "boards\\DOOR32\\", "The Mural BBS", "Sam Sysop", "0",
                                     "Y", "Y", "12", "11", "0"};
  dir.Write("MURAL.CFG", CrLfLines(config));
  std::string drop = dir.Read("boards/DOOR32/door32.sys");
  drop = "2\n" + std::to_string(pair[1]) + drop.substr(drop.find('\n', drop.find('\n') + 1));
  dir.Write("boards/DOOR32/door32.sys", drop);
  HeadlessDoor door;
  ASSERT_TRUE(door.Start(dir.Path(), {}));
  close(pair[1]);
  RemoteCaller caller(true, false);
  caller.Adopt(pair[0]);
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText() << door.Stderr();
  caller.SendRaw(std::string("\xff\xfd\x18") + "Handed over\r\n");  // DO TERMINAL-TYPE, then a line
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  caller.Send("x");
  EXPECT_EQ(door.WaitExit(), 0);
  caller.Pump(200);
  EXPECT_EQ(caller.Commands(), std::vector<std::string>{"WONT 24"});  // nothing offered, one refusal
  EXPECT_TRUE(WallHas("Handed over"));
}

// Against a headless door listening on 127.0.0.1, started for one test.
class RemoteRobustness : public RemoteE2E {
 protected:
  HeadlessDoor door;
  RemoteCaller caller{true, true};
  std::string wallBefore;

  void Call(const std::string& options = "") {
    wallBefore = dir.Read("mural.txt");
    ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0" + options}));
    ASSERT_TRUE(door.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << door.Stderr();
    ASSERT_TRUE(caller.Connect(door.ListeningPort()));
  }

  // The wall as it was, and no entry for the call in the log (a new log has its header).
  void ExpectWallAndLogUntouched() {
    EXPECT_EQ(dir.Read("mural.txt"), wallBefore);
    if (dir.Exists("MURAL.LOG")) {
      EXPECT_EQ(dir.Read("MURAL.LOG").find("Ruth Calloway"), std::string::npos) << dir.Read("MURAL.LOG");
    }
  }

  // The door still answers: once it has caught up with what it took, a line typed now
  // reaches the wall.
  void ExpectTheDoorAnswers(const std::string& line) {
    caller.Settle();
    caller.Send(std::string(300, '\x08') + line + "\r");
    ASSERT_TRUE(caller.WaitForText("Press a key", 20000)) << caller.ScreenText();
    caller.Send("x");
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_TRUE(WallHas(line));
  }
};

TEST_F(RemoteRobustness, ConnectAndHangUpAtOnce) {
  Call();
  caller.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectWallAndLogUntouched();
}

TEST_F(RemoteRobustness, HangUpMidLineEndsTheDoorAtOnceAndTouchesNothing) {
  Call();
  ASSERT_TRUE(caller.WaitForText(kPrompt));
  caller.Send("half a li");
  ASSERT_TRUE(caller.WaitForText("half a li"));
  caller.HangUp();
  // Well within the three minutes of the inactivity limit.
  EXPECT_EQ(door.WaitExit(10000), 0);
  ExpectWallAndLogUntouched();
}

TEST_F(RemoteRobustness, AMegabyteOfRandomBytesAtTheLinePrompt) {
  Call();
  ASSERT_TRUE(caller.WaitForText(kPrompt));
  std::mt19937 random(1);
  std::string junk;
  while (junk.size() < 1024 * 1024) {
    auto b = static_cast<char>(random());
    if (b != '\r' && b != '\n') junk += b;  // the line stays open
  }
  caller.SendRaw(junk);  // telnet commands, broken UTF-8 and all, as they come
  caller.SendRaw("\xff\xf0\xff\xff\xff\xf0");  // a subnegotiation left open is ended
  ExpectTheDoorAnswers("After the junk");
  // Nothing but printable characters reached the wall.
  for (char c : dir.Read("mural.txt")) {
    if (c != '\r' && c != '\n') {
      EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
  }
}

TEST_F(RemoteRobustness, AFloodWhileTheDoorIsBusyIsDroppedAndTheDoorAnswersAfterwards) {
  Call();
  caller.Send(std::string(256 * 1024, 'f'));  // while the door still shows the wall
  ExpectTheDoorAnswers("After the flood");
}

TEST_F(RemoteRobustness, ACallerWhoNeverReadsDoesNotHoldTheDoorOnceGone) {
  caller.StopReading();
  Call();
  caller.Send(std::string(512 * 1024, 'n'));  // echoes that nobody takes
  caller.HangUp();
  EXPECT_EQ(door.WaitExit(20000), 0);
  ExpectWallAndLogUntouched();
}

TEST_F(RemoteRobustness, AnUnreachableLineIsReportedOnceAndTheCallEndsAsWithoutCarrier) {
  wallBefore = dir.Read("mural.txt");
  ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=tcp:127.0.0.1:1"}));
  EXPECT_EQ(door.WaitExit(), 0);
  const std::string reported = "COM1: cannot connect to 127.0.0.1:1: Connection refused";
  EXPECT_NE(door.Stderr().find(reported), std::string::npos) << door.Stderr();
  EXPECT_EQ(door.Stderr().find(reported), door.Stderr().rfind(reported));  // once
  EXPECT_EQ(dir.Read("mural.txt"), wallBefore);
}

TEST_F(RemoteRobustness, ABadLineValueIsReportedWithItsReason) {
  ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=tcp:nowhere"}));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_NE(door.Stderr().find("COM1: \"tcp:nowhere\": tcp: needs HOST:PORT after its name"), std::string::npos)
      << door.Stderr();
}

TEST_F(RemoteRobustness, SigtermEndsTheWaitForACallerCleanly) {
  ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0"}));
  ASSERT_TRUE(door.WaitForStderr("Waiting for a caller on 127.0.0.1:"));
  kill(door.Pid(), SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
