// The sysop's shell (Alt-D) and chat (F10) run from the built door in a terminal: the shell
// gets the terminal in its normal mode and none of the door's descriptors, the door comes
// back with its directory and screen, and the caller's time, a stop signal or a directory
// removed meanwhile end the door cleanly afterwards. With a caller on a serial line (libvterm
// on the line's pty), both screens show the same chat.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

const std::string kLinePrompt = "Please enter your line (ENTER to abort) :";
const std::string kShellPrompt = "Type EXIT to return to the door.....";
const std::string kChatTitle = "[ Chat Mode ]";
// The interactive shell's own prompt: keys typed before it shows could still meet the
// terminal in the door's raw mode.
const std::string kPs1 = "sysop-shell>";

std::string Config(const std::string& type, const std::string& path) {
  return CrLfLines({type, path, "Test Board", "Sam Sysop", "0", "N", "Y", "12", "11", "0"});
}

std::string Wall() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("Writer " + std::to_string(i) + " on 1/12/2026 at 9:0" + std::to_string(i) + " wrote :");
    lines.push_back("Wall text number " + std::to_string(i));
  }
  return CrLfLines(lines);
}

// Descriptors (3 and up) that this test process hands to every program it starts: the door
// passes them on as it got them. Everything else the shell holds beyond 0-2 would be the
// door's own.
std::set<int> HandedDown() {
  std::set<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd < 3 || fd == own) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fds.insert(fd);
  }
  closedir(d);
  return fds;
}

class ShellE2E : public ::testing::Test {
 protected:
  ScratchDir dir;
  PtySession door;

  // The door's files in folder ("" or "name/"): the drop file is its own, a local call.
  void Install(const std::string& folder) {
    dir.Write(folder + "MURAL.CFG", Config("GAP", ".\\"));
    dir.Write(folder + "mural.txt", Wall());
  }

  // A local call in folder (relative to the scratch folder), with the shell given.
  void Start(const std::string& folder, const std::string& comspec, const std::vector<std::string>& args = {"MURAL.CFG", "/L"}) {
    std::string at = folder.empty() ? dir.Path() : dir.File(folder);
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, args, at, {"MURAL_COM1=", "COMSPEC=" + comspec, "PS1=" + kPs1 + " "}));
  }

  void LogOnToLinePrompt() {
    ASSERT_TRUE(door.WaitForText("Please enter your name:")) << door.ScreenText();
    door.Send("Sam Sysop\r");
    ASSERT_TRUE(door.WaitForText(kLinePrompt)) << door.ScreenText();
  }

  void DropToShell() {
    door.Send(Keys::AltD);
    ASSERT_TRUE(door.WaitForText(kShellPrompt)) << door.ScreenText();
  }
  void DropToInteractiveShell() {
    DropToShell();
    ASSERT_TRUE(door.WaitForText(kPs1)) << door.ScreenText();
  }

  // A script for COMSPEC: what the sysop's shell does.
  std::string Script(const std::string& name, const std::string& body) {
    dir.Write(name, "#!/bin/sh\n" + body);
    chmod(dir.File(name).c_str(), 0755);
    return dir.File(name);
  }
};

TEST_F(ShellE2E, CommandRunsAndExitBringsTheDoorBack) {
  Install("");
  Start("", "/bin/sh");
  LogOnToLinePrompt();
  DropToInteractiveShell();
  EXPECT_TRUE(door.TerminalInNormalMode()) << "the shell gets the terminal in its normal mode";
  EXPECT_EQ(door.RowText(2), kPs1) << "the shell starts below the door's line";
  // The shell changes directory and runs a command; it holds no descriptor of the door's.
  // (ls itself opens 3 to read the folder.)
  std::set<int> expected = HandedDown();
  expected.insert({0, 1, 2, 3});
  std::string listing;
  for (int fd : expected) listing += std::to_string(fd) + " ";
  door.Send("cd / && echo result$((6*7)) && ls /proc/self/fd | sort -n | tr '\\n' ' ' && echo end\r");
  ASSERT_TRUE(door.WaitForText("result42")) << door.ScreenText();
  ASSERT_TRUE(door.WaitForText(listing + "end")) << door.ScreenText();
  // Nor the door's own timer slack: the shell's is the one the door was started with.
  std::ifstream ownSlack("/proc/self/timerslack_ns");
  std::string slack;
  ownSlack >> slack;
  door.Send("echo slack-$(cat /proc/self/timerslack_ns)-end\r");
  ASSERT_TRUE(door.WaitForText("slack-" + slack + "-end")) << door.ScreenText();
  door.Send("exit\r");

  // The door's screen comes back, status area included, and the door goes on.
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.ScreenText().find(kShellPrompt) == std::string::npos &&
           door.ScreenText().find(kLinePrompt) != std::string::npos && door.RowText(24).find("Sam Sysop") != std::string::npos;
  })) << door.ScreenText();
  EXPECT_FALSE(door.TerminalInNormalMode());
  door.Send("back from the shell\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  // The wall was written in the door's folder, although the shell left it.
  EXPECT_NE(dir.Read("mural.txt").find("back from the shell"), std::string::npos);
  EXPECT_TRUE(door.TerminalInNormalMode());
}

// A shell that cannot be started is not reported: the door's screen comes straight back.
TEST_F(ShellE2E, ShellThatCannotStartLeavesTheDoorGoingOn) {
  Install("");
  Start("", dir.File("no-such-shell"));
  LogOnToLinePrompt();
  door.Send(Keys::AltD);
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.Output().find(kShellPrompt) != std::string::npos &&
           door.ScreenText().find(kShellPrompt) == std::string::npos &&
           door.ScreenText().find(kLinePrompt) != std::string::npos;
  })) << door.ScreenText();
  door.Send("still here\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_NE(dir.Read("mural.txt").find("still here"), std::string::npos);
}

// Ctrl-C at the shell reaches what runs there (all of the door's process group, as for a
// shell without job control), not the door waiting behind it.
TEST_F(ShellE2E, CtrlCInTheShellLeavesTheDoorRunning) {
  Install("");
  Start("", Script("shell", "trap 'echo CAUGHT' INT\necho READY\nwhile ! read line; do :; done\necho LEFT $line\n"));
  LogOnToLinePrompt();
  DropToShell();
  ASSERT_TRUE(door.WaitForText("READY")) << door.ScreenText();
  door.Send("\x03");
  ASSERT_TRUE(door.WaitForText("CAUGHT")) << door.ScreenText();
  door.Send("bye\r");
  ASSERT_TRUE(door.WaitUntil([&] { return door.ScreenText().find("LEFT bye") == std::string::npos &&
                                          door.ScreenText().find(kLinePrompt) != std::string::npos; }))
      << door.ScreenText();
  door.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
}

// SIGTERM while the shell runs: the door waits for the shell, then ends through its exit
// procedure, with the terminal back in its normal mode.
TEST_F(ShellE2E, StopSignalDuringTheShellEndsTheDoorOnceItReturns) {
  Install("");
  // What the shell read goes to a file: on the screen it lasts only until the door repaints.
  Start("", Script("shell", "echo READY\nread line\necho GOT $line >'" + dir.File("got") + "'\n"));
  LogOnToLinePrompt();
  DropToShell();
  ASSERT_TRUE(door.WaitForText("READY")) << door.ScreenText();
  door.Kill(SIGTERM);
  EXPECT_EQ(door.WaitExit(500), -1) << "the shell is still running";
  door.Send("done\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_EQ(dir.Read("got"), "GOT done\n");
  EXPECT_TRUE(door.TerminalInNormalMode());
  EXPECT_EQ(dir.Read("mural.txt"), Wall());
}

// The door's folder removed in the shell: the door stops with DOS error 3 (path not found),
// saying so, with the terminal back in its normal mode.
TEST_F(ShellE2E, DirectoryRemovedDuringTheShellEndsTheDoorWithItsError) {
  ASSERT_EQ(mkdir(dir.File("node").c_str(), 0755), 0);
  Install("node/");
  Start("node", "/bin/sh");
  LogOnToLinePrompt();
  DropToInteractiveShell();
  door.Send("cd .. && rm -r node && exit\r");
  EXPECT_EQ(door.WaitExit(10000), 3) << door.ScreenText();
  EXPECT_NE(door.ScreenText().find("Unable to return to directory"), std::string::npos) << door.ScreenText();
  EXPECT_NE(door.ScreenText().find("(DOS error 3,"), std::string::npos) << door.ScreenText();
  EXPECT_NE(door.ScreenText().find("path not found)"), std::string::npos) << door.ScreenText();
  EXPECT_TRUE(door.TerminalInNormalMode());
}

// Alt-D inside a chat comes back into the chat; ESC then brings the door's screen back.
TEST_F(ShellE2E, ShellDuringAChatReturnsToTheChat) {
  Install("");
  Start("", "/bin/sh");
  LogOnToLinePrompt();
  door.Send(Keys::F(10));
  ASSERT_TRUE(door.WaitForText("[ Chat Mode ]")) << door.ScreenText();
  door.Send("hello");
  ASSERT_TRUE(door.WaitForText("hello")) << door.ScreenText();
  DropToInteractiveShell();
  door.Send("exit\r");
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.RowText(11).find("[ Chat Mode ]") != std::string::npos && door.RowText(1) == "hello";
  })) << door.ScreenText();
  door.Send(" there");
  ASSERT_TRUE(door.WaitUntil([&] { return door.RowText(1) == "hello there"; })) << door.ScreenText();
  EXPECT_EQ(door.ColoursAt(1, 1).foreground, 15);
  door.Send("\x1b");
  ASSERT_TRUE(door.WaitUntil([&] {
    return door.ScreenText().find("[ Chat Mode ]") == std::string::npos &&
           door.ScreenText().find(kLinePrompt) != std::string::npos;
  })) << door.ScreenText();
  door.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
}

// The minutes in the shell count: a caller with one minute whose time runs out while the
// sysop is in the shell is told at the door's next wait. (A minute of real time.)
TEST_F(ShellE2E, TimeExpiredDuringTheShellEndsTheDoorAtTheNextWait) {
  ASSERT_EQ(mkdir(dir.File("bbs").c_str(), 0755), 0);
  std::vector<std::string> doorSys = {"COM0:", "0", "8", "1", "38400", "Y", "N", "Y", "Y", "Ruth Calloway",
                                      "Duluth, MN", "218-555-0142", "218-555-0199", "BOWLINE", "50", "212",
                                      "12/21/26", "60", "1", "GR"};
  dir.Write("bbs/DOOR.SYS", CrLfLines(doorSys));
  dir.Write("MURAL.CFG", Config("GAP", dir.File("bbs") + "/"));
  dir.Write("mural.txt", Wall());
  Start("", Script("shell", "sleep 61\n"), {"MURAL.CFG"});
  ASSERT_TRUE(door.WaitForText(kLinePrompt)) << door.ScreenText();
  DropToShell();
  EXPECT_EQ(door.WaitExit(90000), 0) << door.ScreenText();
  EXPECT_NE(door.ScreenText().find("Sorry, your time has expired!"), std::string::npos) << door.ScreenText();
  EXPECT_EQ(dir.Read("mural.txt"), Wall());
}

// ---- With a caller on a serial line ----

class RemoteChatE2E : public ::testing::Test {
 protected:
  ScratchDir dir;
  PtySession door;    // the sysop's terminal
  PtySession caller;  // the caller's terminal, on the line

  // A caller on COM1 at 38400 bps, whose terminal (libvterm) speaks UTF-8; ansi: what the drop
  // file says of it.
  void Start(bool ansi, const std::string& comspec = "/bin/sh") {
    ASSERT_TRUE(caller.OpenLine());
    std::vector<std::string> doorSys = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "Ruth Calloway",
                                        "Duluth, MN", "218-555-0142", "218-555-0199", "BOWLINE", "50", "212",
                                        "12/21/26", "3540", "59", ansi ? "GR" : "NG"};
    dir.Write("DOOR.SYS", CrLfLines(doorSys));
    dir.Write("MURAL.CFG", CrLfLines({"GAP", ".\\", "Test Board", "Sam Sysop", "0", "N", "Y", "12", "11", "0"}));
    dir.Write("mural.txt", Wall());
    ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(),
                           {"MURAL_COM1=" + caller.LinePath() + ",utf8", "COMSPEC=" + comspec, "PS1=sysop-shell> "}));
    ASSERT_TRUE(caller.WaitForText(kLinePrompt, 10000)) << caller.ScreenText();
    ASSERT_TRUE(door.WaitForText(kLinePrompt)) << door.ScreenText();
  }

  // Both screens, until cond holds on each.
  void BothShow(const std::function<bool(PtySession&)>& cond) {
    ASSERT_TRUE(door.WaitUntil([&] { caller.Pump(0); return cond(door); }, 10000)) << door.ScreenText();
    ASSERT_TRUE(caller.WaitUntil([&] { door.Pump(0); return cond(caller); }, 10000)) << caller.ScreenText();
  }
};

TEST_F(RemoteChatE2E, SplitChatOnBothScreens) {
  Start(true);
  door.Send(Keys::F(10));
  BothShow([](PtySession& s) { return s.RowText(11).find(kChatTitle) != std::string::npos; });
  door.Send("hello caller");
  caller.Send("hello sysop");
  BothShow([](PtySession& s) { return s.RowText(1) == "hello caller" && s.RowText(12) == "hello sysop"; });
  EXPECT_EQ(door.ColoursAt(1, 1).foreground, 15);
  EXPECT_EQ(caller.ColoursAt(1, 1).foreground, 15);
  EXPECT_EQ(door.ColoursAt(1, 12).foreground, 11);
  EXPECT_EQ(caller.ColoursAt(1, 12).foreground, 11);
  door.Send("\x1b");
  BothShow([](PtySession& s) {
    return s.ScreenText().find(kChatTitle) == std::string::npos && s.ScreenText().find(kLinePrompt) != std::string::npos;
  });
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
}

// A drop file that says no ANSI: the caller's terminal answers the request, so the chat is
// the split one all the same.
TEST_F(RemoteChatE2E, CallerFoundByAskingGetsTheSplitChat) {
  Start(false);
  door.Send(Keys::F(10));
  // The caller's terminal reads the request, and answers it.
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.Output().find("\x1b[6n") != std::string::npos; }))
      << caller.ScreenText();
  BothShow([](PtySession& s) { return s.RowText(11).find(kChatTitle) != std::string::npos; });
  door.Send("\x1b");
  BothShow([](PtySession& s) { return s.ScreenText().find(kChatTitle) == std::string::npos; });
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
}

// The caller sees the two lines and waits; the shell holds no descriptor of the line; what the
// caller typed meanwhile is read when the door is back.
TEST_F(RemoteChatE2E, ShellWhileTheCallerWaits) {
  Start(true);
  door.Send(Keys::AltD);
  ASSERT_TRUE(caller.WaitForText("Your sysop has dropped to DOS.....")) << caller.ScreenText();
  ASSERT_TRUE(door.WaitForText("sysop-shell>")) << door.ScreenText();
  // The whole name, to the line's end: the line /dev/pts/1 is no part of the sysop's /dev/pts/12.
  door.Send("ls -l /proc/self/fd | grep -c ' " + caller.LinePath() + "$'; echo E\"\"ND\r");
  ASSERT_TRUE(door.WaitForText("\nEND")) << door.ScreenText();
  EXPECT_NE(door.ScreenText().find("\n0\nEND"), std::string::npos) << door.ScreenText();
  caller.Send("typed in the wait");
  door.Send("exit\r");
  BothShow([](PtySession& s) { return s.ScreenText().find(kLinePrompt) != std::string::npos; });
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(10000), 0) << door.ScreenText();
  EXPECT_NE(dir.Read("mural.txt").find("typed in the wait"), std::string::npos);
}

}  // namespace
