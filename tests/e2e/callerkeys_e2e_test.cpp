// A caller's keys end to end, through a loopback socket: the door's wall and the caller's
// screen see a terminal's keys as keys (never their bytes as text), and whichever Enter the
// client sends ends the line once.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
#include "tests/e2e/harness.h"

namespace {

constexpr const char* kPrompt = "Please enter your line (ENTER to abort) :";

class CallerKeysE2E : public ::testing::Test {
 protected:
  ScratchDir dir{true};
  HeadlessDoor door;

  void SetUp() override { PrepareRemoteCall(dir); }

  void Call(RemoteCaller& caller, const std::string& options) {
    ASSERT_TRUE(door.Start(dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0" + options}));
    ASSERT_TRUE(door.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << door.Stderr();
    ASSERT_TRUE(caller.Connect(door.ListeningPort()));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText() << door.Stderr();
  }

  // Each piece in its own write, a little apart, so the door reads them apart.
  static void SendApart(RemoteCaller& caller, const std::vector<std::string>& pieces) {
    for (const std::string& p : pieces) {
      caller.Send(p);
      caller.Pump(30);
    }
  }

  std::string WallEntry() {
    const std::string wall = dir.Read("mural.txt");
    const size_t wrote = wall.rfind("wrote :\r\n");
    return wrote == std::string::npos ? "" : wall.substr(wrote + 9);
  }
};

// Arrows, Home, a function key and Delete amid the text, some split over two writes; the
// arrow at "Press a key" is one key press and ends the call.
TEST_F(CallerKeysE2E, KeysAtThePromptNeverReachTheWall) {
  RemoteCaller caller(true, true);
  Call(caller, ",utf8");
  SendApart(caller, {"Wall", "\x1b[A", "s", "\x1b", "[D", "\x1bOH", "\x1b[2", "0~", "x", "\x1b[3~", "!\r"});
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  const std::string screen = caller.ScreenText();
  EXPECT_NE(screen.find("Walls!"), std::string::npos) << screen;
  for (const char* trace : {"[A", "[D", "OH", "20~", "[3~"}) EXPECT_EQ(screen.find(trace), std::string::npos) << trace;
  caller.Send("\x1b[B");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(WallEntry(), "Walls!\r\n");
}

// Telnet clients in line mode and raw byte pipes send their own Enter; each form ends the
// line once, and what follows it is the next key ("Press a key" is not skipped).
TEST_F(CallerKeysE2E, EveryEnterFormEndsTheLineOnce) {
  struct Case {
    const char* name;
    const char* options;
    std::string enter;
  } cases[] = {
      {"LF alone on a raw line", ",raw", "\n"},
      {"CR LF on a raw line", ",raw", "\r\n"},
      {"CR NUL on a raw line", ",raw", std::string("\r\0", 2)},
      {"LF CR on a raw line", ",raw", "\n\r"},
      {"LF alone over telnet", "", "\n"},
      {"CR LF over telnet", "", "\r\n"},
  };
  // One door for each case, all at once: each call ends with the door's closing pause.
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  std::array<std::unique_ptr<ScratchDir>, kCases> dirs;
  std::array<HeadlessDoor, kCases> doors;
  for (size_t i = 0; i < kCases; ++i) {
    dirs[i] = std::make_unique<ScratchDir>(true);
    PrepareRemoteCall(*dirs[i]);
    ASSERT_TRUE(doors[i].Start(dirs[i]->Path(), {std::string("MURAL_COM1=listen:127.0.0.1:0") + cases[i].options}));
  }
  for (size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(doors[i].WaitForStderr("Waiting for a caller on 127.0.0.1:")) << doors[i].Stderr();
    RemoteCaller caller(std::string(c.options).empty(), true);
    ASSERT_TRUE(caller.Connect(doors[i].ListeningPort()));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
    caller.Send("Ended" + c.enter);
    ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
    caller.Pump(300);
    EXPECT_EQ(doors[i].WaitExit(0), -1) << "the Enter's second byte was taken as the key";
    caller.Send("x");
    caller.Pump(100);
  }
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(doors[i].WaitExit(), 0);
    EXPECT_NE(dirs[i]->Read("mural.txt").find("wrote :\r\nEnded\r\n"), std::string::npos);
  }
}

}  // namespace

namespace {

// A board that leaves the caller's cursor where it was (here row 4, column 55) before the
// door: the door's clear homes it, so the title stands on the first row, for a code-page-437
// caller and a UTF-8 one alike, and the home is sent once.
TEST_F(CallerKeysE2E, TheClearHomesTheCursor) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 437");
    ScratchDir fresh{true};
    PrepareRemoteCall(fresh);
    HeadlessDoor one;
    ASSERT_TRUE(one.Start(fresh.Path(), {std::string("MURAL_COM1=listen:127.0.0.1:0") + (utf8 ? ",utf8" : "")}));
    ASSERT_TRUE(one.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << one.Stderr();
    RemoteCaller caller(true, utf8);
    caller.Preload("\x1b[4;55H");
    ASSERT_TRUE(caller.Connect(one.ListeningPort()));
    ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
    EXPECT_NE(caller.RowText(1).find("MuralBoard"), std::string::npos) << caller.ScreenText();
    EXPECT_NE(caller.Data().find("\x1b[2J\x1b[H"), std::string::npos);
    EXPECT_EQ(caller.Data().find("\x1b[H\x1b[H"), std::string::npos);
    caller.HangUp();
    EXPECT_EQ(one.WaitExit(), 0);
  }
}

}  // namespace

namespace {

// DOOR32.SYS of a board that runs its doors on standard I/O: connection type 2, handle -1,
// and no MURAL_COM1. The board's pty is the caller's line: no terminal set-up reaches it,
// and the caller's line reaches the wall.
TEST_F(CallerKeysE2E, Door32SysWithHandleMinusOneIsStandardIo) {
  std::vector<std::string> config = {"DOOR32", "boards\\DOOR32\\", "The Mural BBS", "Sam Sysop", "0",
                                     "Y", "Y", "12", "11", "0"};
  dir.Write("MURAL.CFG", CrLfLines(config));
  std::string drop = dir.Read("boards/DOOR32/door32.sys");
  drop = "2\n-1" + drop.substr(drop.find('\n', drop.find('\n') + 1));
  dir.Write("boards/DOOR32/door32.sys", drop);
  PtySession caller;
  ASSERT_TRUE(caller.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {}));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  caller.Send("Board on standard I/O\r");
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  caller.Send("x");
  EXPECT_EQ(caller.WaitExit(10000), 0);
  EXPECT_EQ(caller.Output().find("\x1b[?1049h"), std::string::npos);  // no alternate screen
  EXPECT_EQ(caller.Output().find("is not an open socket"), std::string::npos);
  EXPECT_TRUE(caller.TerminalInNormalMode());
  EXPECT_NE(dir.Read("mural.txt").find("Board on standard I/O"), std::string::npos);
}

}  // namespace

namespace {

// A telnet client in line mode answers WILL ECHO with DONT ECHO and shows the keys itself:
// the door echoes them on the sysop's screen only, and the rest of the call is unchanged.
TEST_F(CallerKeysE2E, AClientThatRefusesTheEchoGetsNone) {
  PtySession sysop;
  ASSERT_TRUE(sysop.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0"}));
  ASSERT_TRUE(sysop.WaitForText("Waiting for a caller on 127.0.0.1:")) << sysop.ScreenText();
  RemoteCaller caller(true, false);
  caller.RefuseEcho();
  ASSERT_TRUE(caller.Connect(ListeningPortIn(sysop.ScreenText())));
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  caller.Pump(200);
  const size_t before = caller.Data().size();
  caller.Send("Typed in line mode\b\b\b\bMODE");
  ASSERT_TRUE(sysop.WaitForText("Typed in line MODE")) << sysop.ScreenText();
  caller.Pump(300);
  EXPECT_EQ(caller.Data().substr(before), "") << "nothing echoed";
  caller.Send("\r\n");
  ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
  EXPECT_NE(caller.ScreenText().find("Typed in line MODE"), std::string::npos);  // the closing box shows it
  caller.Send("x");
  EXPECT_EQ(sysop.WaitExit(10000), 0);
  EXPECT_NE(dir.Read("mural.txt").find("Typed in line MODE\r\n"), std::string::npos);
  EXPECT_EQ(caller.Commands(), (std::vector<std::string>{"WILL 1", "WILL 3", "WILL 0", "DO 0"}));
}

}  // namespace

namespace {

// A board that runs the door on standard I/O with stderr on the same line: a start-up error
// reaches the caller in the line's character set, a line at a time.
TEST_F(CallerKeysE2E, AStartUpErrorOnTheCallersLineIsInItsCharacterSet) {
  struct Case {
    const char* line;
    std::string box;  // ■ as the caller's terminal takes it
    std::string other;
  } cases[] = {
      {"stdio", "\xfe", "\xe2\x96\xa0"},
      {"stdio,utf8", "\xe2\x96\xa0", "\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PtySession caller;
    ASSERT_TRUE(caller.Start(MURALDOOR_PATH, {"NOFILE.CFG"}, dir.Path(), {std::string("MURAL_COM1=") + c.line}));
    EXPECT_EQ(caller.WaitExit(10000), 0);
    caller.Pump(100);
    const std::string message = c.box + " ERROR: Unable to open file 'NOFILE.CFG'!\r\n";
    EXPECT_NE(caller.Output().find(message), std::string::npos) << testing::PrintToString(caller.Output());
    EXPECT_EQ(caller.Output().find(c.other), std::string::npos);
  }
}

}  // namespace

namespace {

// listen: with no descriptor left for the caller's connection (a limit of 4: not even the
// stop signals' pipe; of 6: just the pipe and the listener): one clear message, the call
// ends as on a line that cannot be reached, and every stop signal still ends the wait.
TEST_F(CallerKeysE2E, ListenWithoutAFreeDescriptor) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own checks need descriptors beyond these limits";
#endif
  const std::string reported = "COM1: cannot take the caller's connection: Too many open files";
  for (const int limit : {4, 6}) {
    SCOPED_TRACE(testing::Message() << limit << " descriptors");
    {
      HeadlessDoor one;
      one.LimitDescriptors(limit);
      ASSERT_TRUE(one.Start(dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0"}));
      ASSERT_TRUE(one.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << one.Stderr();
      RemoteCaller caller(true, true);
      ASSERT_TRUE(caller.Connect(one.ListeningPort()));
      // The call goes on as without carrier, to the log entry; at these limits the door's own
      // log and configuration cannot both be open, which ends it with that DOS error.
      EXPECT_EQ(one.WaitExit(), 4) << one.Stderr();
      EXPECT_NE(one.Stderr().find("(DOS error 4, too many open files)"), std::string::npos) << one.Stderr();
      EXPECT_NE(one.Stderr().find(reported), std::string::npos) << one.Stderr();
      EXPECT_EQ(one.Stderr().find(reported), one.Stderr().rfind(reported));  // once
      caller.Pump(500);
      EXPECT_TRUE(caller.Closed());
    }
    for (const int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
      SCOPED_TRACE(strsignal(signal));
      HeadlessDoor one;
      one.LimitDescriptors(limit);
      ASSERT_TRUE(one.Start(dir.Path(), {"MURAL_COM1=listen:127.0.0.1:0"}));
      ASSERT_TRUE(one.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << one.Stderr();
      kill(one.Pid(), signal);
      EXPECT_EQ(one.WaitExit(), 0) << one.Stderr();
    }
  }
}

}  // namespace
