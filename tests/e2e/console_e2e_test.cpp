// The sysop console of a door without a terminal, end to end: the built door headless on a
// telnet socket with a libvterm caller, and `muraldoor --attach` on a pty as the sysop's
// terminal. The console shows what the door's local screen holds, its keys are the sysop's
// keys, it comes and goes without the call noticing, and nobody else gets in.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
#include "tests/e2e/harness.h"

namespace {

constexpr const char* kPrompt = "Please enter your line (ENTER to abort) :";
constexpr const char* kChatTitle = "[ Chat Mode ]";
constexpr const char* kSocket = "mural-node1.console";
constexpr const char* kDetach = "\x1d";  // Ctrl-]
constexpr const char* kDetachNote = "Ctrl-] detaches";

class ConsoleE2E : public ::testing::Test {
 protected:
  ScratchDir dir{true};
  HeadlessDoor door;
  RemoteCaller caller{true, true};

  void SetUp() override { PrepareRemoteCall(dir); }

  // A headless door with a caller at the line prompt.
  void Call(const std::vector<std::string>& env = {}, HeadlessDoor* which = nullptr, RemoteCaller* who = nullptr) {
    HeadlessDoor& d = which ? *which : door;
    RemoteCaller& c = who ? *who : caller;
    std::vector<std::string> all = {"MURAL_COM1=listen:127.0.0.1:0,utf8"};
    all.insert(all.end(), env.begin(), env.end());
    ASSERT_TRUE(d.Start(dir.Path(), all));
    ASSERT_TRUE(d.WaitForStderr("Waiting for a caller on 127.0.0.1:")) << d.Stderr();
    ASSERT_TRUE(c.Connect(d.ListeningPort()));
    ASSERT_TRUE(c.WaitForText(kPrompt)) << c.ScreenText();
  }

  // The sysop at a terminal, attached to the node's console.
  void Attach(PtySession& console, const std::vector<std::string>& args = {"--attach"}) {
    ASSERT_TRUE(console.Start(MURALDOOR_PATH, args, dir.Path()));
    ASSERT_TRUE(console.WaitForText(kPrompt)) << console.ScreenText();
  }

  // The console's note on the bottom row goes after a few seconds; the status row is the
  // door's again.
  void WaitForNoteGone(PtySession& console) {
    ASSERT_TRUE(console.WaitUntil([&] { return console.RowText(25).find("Time Left") != std::string::npos; }, 8000))
        << console.ScreenText();
  }

  bool WallHas(const std::string& text) { return dir.Read("mural.txt").find(text) != std::string::npos; }

  // Rows 1-23 of the console are the caller's, character for character and colour for colour.
  void ExpectCallersRows(PtySession& console) {
    caller.Pump(200);
    console.Pump(200);
    for (int row = 1; row <= 23; ++row) {
      SCOPED_TRACE(row);
      ASSERT_EQ(console.RowText(row), caller.RowText(row));
      if (caller.RowText(row).empty()) continue;
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(console.ColoursAt(column, row).foreground, caller.ColoursAt(column, row).foreground) << column;
        ASSERT_EQ(console.ColoursAt(column, row).background, caller.ColoursAt(column, row).background) << column;
      }
    }
  }

  // The caller types a line and leaves; the door ends with 0.
  void FinishCall(const std::string& line) {
    caller.Send(line + "\r");
    ASSERT_TRUE(caller.WaitForText("Press a key")) << caller.ScreenText();
    caller.Send("x");
    EXPECT_EQ(door.WaitExit(), 0) << door.Stderr();
    EXPECT_TRUE(WallHas(line));
    EXPECT_FALSE(dir.Exists(kSocket));
  }
};

TEST_F(ConsoleE2E, TheConsoleShowsTheLocalScreenAndItsFunctionKeysAreTheSysops) {
  Call();
  ASSERT_TRUE(dir.Exists(kSocket));
  struct stat st {};
  ASSERT_EQ(lstat(dir.File(kSocket).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the sample folder is not group-writable

  PtySession console;
  Attach(console);
  EXPECT_NE(console.RowText(25).find(kDetachNote), std::string::npos) << console.ScreenText();
  WaitForNoteGone(console);
  ExpectCallersRows(console);
  // The status area in its own colours, black on grey, which the caller never sees.
  EXPECT_NE(console.RowText(24).find("Ruth Calloway"), std::string::npos) << console.ScreenText();
  EXPECT_EQ(console.ColoursAt(2, 24).foreground, 0);
  EXPECT_EQ(console.ColoursAt(2, 24).background, 7);

  // F7 gives five minutes, F6 takes them, Home shows the help and hides it again.
  auto timeLeft = [&] {
    std::string row = console.RowText(25);
    size_t at = row.find("Time Left :");
    return at == std::string::npos ? -1 : std::atoi(row.c_str() + at + 11);
  };
  int before = timeLeft();
  ASSERT_GT(before, 0);
  console.Send(Keys::F(7));
  ASSERT_TRUE(console.WaitUntil([&] { return timeLeft() == before + 5; })) << console.ScreenText();
  console.Send(Keys::F(6));
  console.Send(Keys::F(6));
  ASSERT_TRUE(console.WaitUntil([&] { return timeLeft() == before - 5; })) << console.ScreenText();
  console.Send(std::string(Keys::Home));
  ASSERT_TRUE(console.WaitForText("[F9] Quit Door")) << console.ScreenText();
  console.Send(std::string(Keys::Home));
  ASSERT_TRUE(console.WaitUntil([&] { return timeLeft() == before - 5; })) << console.ScreenText();

  // What the caller types shows on the console as it comes.
  caller.Send("Seen by the sysop");
  ASSERT_TRUE(console.WaitForText("Seen by the sysop")) << console.ScreenText();
  ExpectCallersRows(console);
  // The cursor stands after the last key typed.
  for (int row = 1; row <= 23; ++row) {
    if (size_t at = console.RowText(row).find("Seen by the sysop"); at != std::string::npos) {
      EXPECT_EQ(console.CursorRow(), row);
      EXPECT_EQ(console.CursorColumn(), static_cast<int>(at + 18));
    }
  }

  console.Send(kDetach);
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_NE(console.Output().find("detached from node 1 (Ruth Calloway); the door goes on"), std::string::npos);
  EXPECT_TRUE(console.TerminalInNormalMode());
  caller.Send(std::string(17, '\x08'));
  FinishCall("Typed after the sysop left");
}

TEST_F(ConsoleE2E, ChatFromTheConsoleGoesBothWaysAndEndsWhenTheConsoleGoes) {
  Call();
  PtySession console;
  Attach(console);
  console.Send(Keys::F(10));
  ASSERT_TRUE(caller.WaitForText(kChatTitle)) << caller.ScreenText();
  ASSERT_TRUE(console.WaitForText(kChatTitle)) << console.ScreenText();
  console.Send("Hello from the sysop");
  ASSERT_TRUE(caller.WaitForText("Hello from the sysop")) << caller.ScreenText();
  ASSERT_TRUE(console.WaitForText("Hello from the sysop"));
  caller.Send("Hello from the caller");
  ASSERT_TRUE(console.WaitForText("Hello from the caller")) << console.ScreenText();
  ASSERT_TRUE(caller.WaitForText("Hello from the caller"));

  // The sysop's terminal closes mid-chat: the chat ends as the sysop's ESC ends it, and the
  // caller is back at the line.
  console.CloseTerminal();
  ASSERT_TRUE(caller.WaitUntil([&] { return caller.ScreenText().find(kChatTitle) == std::string::npos; }))
      << caller.ScreenText();
  ASSERT_TRUE(caller.WaitForText(kPrompt)) << caller.ScreenText();
  EXPECT_NE(console.WaitExit(), -1);

  // Attached again, the console shows the call as it now is.
  PtySession again;
  Attach(again);
  ExpectCallersRows(again);
  again.Send(kDetach);
  EXPECT_EQ(again.WaitExit(), 0);
  FinishCall("After the chat");
}

TEST_F(ConsoleE2E, F9FromTheConsoleEndsTheCallAndTheConsoleSaysSo) {
  Call();
  PtySession console;
  Attach(console);
  console.Send(Keys::F(9));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_NE(console.Output().find("the door on node 1 has ended"), std::string::npos) << console.Output();
  EXPECT_TRUE(console.TerminalInNormalMode());
  EXPECT_FALSE(dir.Exists(kSocket));
}

TEST_F(ConsoleE2E, ADoorKilledWhileAttachedIsReportedAndItsSocketIsReplacedByTheNextDoor) {
  Call();
  PtySession console;
  Attach(console);
  kill(door.Pid(), SIGKILL);
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_NE(console.Output().find("the door on node 1 has ended"), std::string::npos) << console.Output();
  EXPECT_TRUE(dir.Exists(kSocket));  // nothing could remove it

  // Attaching to the dead door's socket says it is gone.
  PlainRun stale = RunWithoutTerminal(MURALDOOR_PATH, {"--attach", "1"}, dir.Path());
  EXPECT_EQ(stale.exitCode, 1);
  EXPECT_NE(stale.err.find("the door of this console has gone"), std::string::npos) << stale.err;

  // The next door of the node takes the name over.
  HeadlessDoor next;
  RemoteCaller nextCaller{true, true};
  Call({}, &next, &nextCaller);
  EXPECT_TRUE(dir.Exists(kSocket));
  EXPECT_FALSE(dir.Exists("mural-node1-2.console"));
  PtySession again;
  Attach(again, {"--attach", "1"});
  again.Send(Keys::F(9));
  EXPECT_EQ(next.WaitExit(), 0);
  EXPECT_EQ(again.WaitExit(), 0);
}

TEST_F(ConsoleE2E, OneConsoleAtATimeAndTwoDoorsOfOneNodeEachHaveTheirOwn) {
  Call();
  PtySession console;
  Attach(console);
  PlainRun second = RunWithoutTerminal(MURALDOOR_PATH, {"--attach", kSocket}, dir.Path());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("the console of node 1 is in use by"), std::string::npos) << second.err;
  // The attached console noticed nothing of it.
  caller.Send("Still here");
  ASSERT_TRUE(console.WaitForText("Still here")) << console.ScreenText();

  // A second door of node 1 in the same folder gets a name of its own; the list shows both.
  HeadlessDoor other;
  RemoteCaller otherCaller{true, true};
  Call({}, &other, &otherCaller);
  EXPECT_TRUE(dir.Exists("mural-node1-2.console"));
  PlainRun list = RunWithoutTerminal(MURALDOOR_PATH, {"--attach"}, dir.Path());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("mural-node1.console  (attached)"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("mural-node1-2.console"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Ruth Calloway"), std::string::npos) << list.out;

  PtySession otherConsole;
  Attach(otherConsole, {"--attach", "mural-node1-2.console"});
  otherConsole.Send(Keys::F(9));
  EXPECT_EQ(other.WaitExit(), 0);
  EXPECT_EQ(otherConsole.WaitExit(), 0);
  EXPECT_FALSE(dir.Exists("mural-node1-2.console"));
  EXPECT_TRUE(dir.Exists(kSocket));  // the first door's socket is not the second's to remove
  console.Send(kDetach);
  EXPECT_EQ(console.WaitExit(), 0);
  caller.Send(std::string(10, '\x08'));
  FinishCall("The first door goes on");
}

// Another user is kept out by the socket's mode; one who gets past the mode (here the socket
// is opened up by hand) is refused by the door on the peer's credentials, told so, and not a
// byte of theirs is read: the keys sent do not reach the call.
TEST_F(ConsoleE2E, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "attaching as another user needs root";
  Call();
  std::string socket = dir.File(kSocket);
  std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups", MURALDOOR_PATH,
                                       "--attach", socket};
  PlainRun byMode = RunWithoutTerminal("/usr/bin/setpriv", asNobody, "/");
  EXPECT_EQ(byMode.exitCode, 1);
  EXPECT_NE(byMode.err.find("permission denied"), std::string::npos) << byMode.err;

  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(socket.c_str(), 0666), 0);
  PlainRun byCredentials = RunWithoutTerminal("/usr/bin/setpriv", asNobody, "/");
  EXPECT_EQ(byCredentials.exitCode, 1);
  EXPECT_NE(byCredentials.err.find("open only to the door's own user"), std::string::npos) << byCredentials.err;

  // A peer of another user that sends keys all the same: F9 among them, never taken.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    const char keys[] = {0, 67, 'x', '\r'};
    ssize_t sent = send(fd, keys, sizeof keys, MSG_NOSIGNAL);
    (void)sent;
    char answer[512];
    while (recv(fd, answer, sizeof answer, 0) > 0) {
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  caller.Pump(500);
  EXPECT_EQ(door.WaitExit(100), -1);  // F9 was not taken
  FinishCall("Nobody else got in");
}

// Where no socket can be made, the call goes on without a console, and says why in one line.
TEST_F(ConsoleE2E, ACallWithoutAConsoleWhereNoneCanBeMade) {
  struct Case {
    std::string setting;
    std::string said;  // on stderr; empty: nothing
  };
  const std::vector<Case> cases = {
      {"MURAL_CONSOLE=off", ""},
      {"MURAL_CONSOLE=" + dir.File("no-such-folder/node.console"), "No such file or directory"},
      {"MURAL_CONSOLE=" + dir.Path() + "/" + std::string(120, 'c'), "too long for a socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    HeadlessDoor d;
    RemoteCaller who{true, true};
    Call({c.setting}, &d, &who);
    EXPECT_FALSE(dir.Exists(kSocket));
    if (c.said.empty()) {
      EXPECT_EQ(d.Stderr().find("console"), std::string::npos) << d.Stderr();
    } else {
      EXPECT_NE(d.Stderr().find("no sysop console"), std::string::npos) << d.Stderr();
      EXPECT_NE(d.Stderr().find(c.said), std::string::npos) << d.Stderr();
    }
    who.Send("Without a console\r");
    ASSERT_TRUE(who.WaitForText("Press a key")) << who.ScreenText();
    who.Send("x");
    EXPECT_EQ(d.WaitExit(), 0);
  }
}

// A door that the board stops (SIGTERM) removes its socket on the way out, and the console
// says the door has ended; a door that cannot make its socket in a folder it may not write
// takes its call all the same.
TEST_F(ConsoleE2E, TheSocketGoesWithTheDoorAndAFolderWithoutWriteAccessGivesNone) {
  Call();
  PtySession console;
  Attach(console);
  kill(door.Pid(), SIGTERM);
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(console.WaitExit(), 0);
  EXPECT_NE(console.Output().find("the door on node 1 has ended"), std::string::npos) << console.Output();
  EXPECT_FALSE(dir.Exists(kSocket));

  // The door as another user, told to put its console in a folder it may not write: it says
  // so in one line and goes on to wait for its caller.
  if (geteuid() != 0) GTEST_SKIP() << "running the door as another user needs root";
  ScratchDir closed;  // root's, 0700
  ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir.Path() + "'").c_str()), 0);
  PlainRun run = RunWithoutTerminal("/usr/bin/setpriv",
                                    {"--reuid=65534", "--regid=65534", "--clear-groups", MURALDOOR_PATH, "MURAL.CFG"},
                                    dir.Path(), "", 1500,
                                    {"MURAL_COM1=listen:127.0.0.1:0", "MURAL_CONSOLE=" + closed.File("node.console")});
  std::string said = "no sysop console at " + closed.File("node.console") + ": Permission denied\n";
  EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("console", run.err.find(said) + said.size()), std::string::npos) << run.err;  // one line
  EXPECT_NE(run.err.find("Waiting for a caller on 127.0.0.1:"), std::string::npos) << run.err;
}

// A socket of the sysop's own choosing, and a folder that is group-writable: the group may
// connect, others may not.
TEST_F(ConsoleE2E, MuralConsoleNamesTheSocketAndAGroupWritableFolderLetsTheGroupIn) {
  if (geteuid() != 0) GTEST_SKIP() << "attaching as a member of the group and as another user needs root";
  ScratchDir place;
  ASSERT_EQ(chmod(place.Path().c_str(), 02775), 0);
  std::string path = place.File("node.console");
  Call({"MURAL_CONSOLE=" + path});
  EXPECT_FALSE(dir.Exists(kSocket));
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  struct stat folder {};
  ASSERT_EQ(stat(place.Path().c_str(), &folder), 0);
  EXPECT_EQ(st.st_gid, folder.st_gid);

  PtySession console;
  ASSERT_TRUE(console.Start(MURALDOOR_PATH, {"--attach"}, "/", {"MURAL_CONSOLE=" + path}));
  ASSERT_TRUE(console.WaitForText(kPrompt)) << console.ScreenText();
  console.Send(kDetach);
  EXPECT_EQ(console.WaitExit(), 0);

  // A member of the folder's group gets in (and, without a terminal, leaves again at once);
  // another user does not.
  std::vector<std::string> asMember = {"--reuid=65534", "--regid=65534",
                                       "--groups=" + std::to_string(folder.st_gid), MURALDOOR_PATH, "--attach", path};
  PtySession member;
  ASSERT_TRUE(member.Start("/usr/bin/setpriv", asMember, "/"));
  ASSERT_TRUE(member.WaitForText(kPrompt)) << member.ScreenText();
  // The shell would run as the door's user: a member of the group does not get it.
  member.Send(Keys::AltD);
  ASSERT_TRUE(member.WaitForText("the shell is only for the door's own user")) << member.ScreenText();
  member.Send(kDetach);
  EXPECT_EQ(member.WaitExit(), 0);
  std::vector<std::string> asOther = {"--reuid=65534", "--regid=65534", "--clear-groups", MURALDOOR_PATH,
                                      "--attach", path};
  PlainRun other = RunWithoutTerminal("/usr/bin/setpriv", asOther, "/");
  EXPECT_NE(other.err.find("permission denied"), std::string::npos) << other.err;
  FinishCall("In a shared folder");
  EXPECT_FALSE(place.Exists("node.console"));
}

// Alt-D from the console: the shell runs on the console's terminal, in the door folder, with
// the same steps as on the door's own terminal, and the call goes on afterwards.
TEST_F(ConsoleE2E, AltDRunsTheShellOnTheConsolesTerminal) {
  Call({"COMSPEC=/bin/sh", "PS1=sysop-shell> "});
  PtySession console;
  Attach(console);
  console.Send(Keys::AltD);
  ASSERT_TRUE(caller.WaitForText("Your sysop has dropped to DOS.....")) << caller.ScreenText();
  ASSERT_TRUE(console.WaitForText("Type EXIT to return to the door.....")) << console.ScreenText();
  ASSERT_TRUE(console.WaitForText("sysop-shell>")) << console.ScreenText();
  console.Send("echo $((6*7)) in $(pwd)\r");
  ASSERT_TRUE(console.WaitForText("42 in " + dir.Path())) << console.ScreenText();
  // The console's terminal is the shell's own: Ctrl-C ends the command it runs.
  console.Send("sleep 60\r");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  console.Send("\x03");
  console.Send("echo after $((6*8))\r");
  ASSERT_TRUE(console.WaitForText("after 48")) << console.ScreenText();
  console.Send("exit\r");
  ASSERT_TRUE(console.WaitUntil([&] { return console.ScreenText().find("sysop-shell>") == std::string::npos; }))
      << console.ScreenText();
  ASSERT_TRUE(console.WaitForText(kPrompt)) << console.ScreenText();
  ExpectCallersRows(console);
  console.Send(kDetach);
  EXPECT_EQ(console.WaitExit(), 0);
  FinishCall("After the shell");
}

// A console that is only a socket: connected as the door's own user, reads the hello and then
// does what the test says.
int RawConsole(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether a console attaching now would be let in (the door has none attached).
bool ConsoleFree(const ScratchDir& dir) {
  PlainRun probe = RunWithoutTerminal(MURALDOOR_PATH, {"--attach", kSocket}, dir.Path());
  return probe.err.find("needs a terminal") != std::string::npos;
}

// The door never waits on a console: one that stops reading is dropped once what waits for
// it fills its socket, and the call goes on as if it had never been there.
TEST_F(ConsoleE2E, AConsoleThatStopsReadingIsDroppedAndTheCallGoesOn) {
  Call();
  int stalled = RawConsole(dir.File(kSocket));
  ASSERT_GE(stalled, 0);
  int size = 4096;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  caller.Pump(300);
  ASSERT_FALSE(ConsoleFree(dir));
  bool dropped = false;
  for (int round = 0; round < 400 && !dropped; ++round) {
    // Typed and rubbed out again in turns: every round changes the screen.
    caller.Send(round % 2 == 0 ? std::string("abcdefghij") : std::string(10, '\x08'));
    caller.Pump(10);
    if (round % 10 == 9) dropped = ConsoleFree(dir);
  }
  EXPECT_TRUE(dropped);
  close(stalled);
  FinishCall("Kept the call");
}

// Whatever the console sends are keys, and the door takes them as keys: no control of the
// door besides. (Function keys, Enter and ESC are left out here: they would act.)
TEST_F(ConsoleE2E, GarbageFromTheConsoleIsOnlyKeys) {
  Call();
  int console = RawConsole(dir.File(kSocket));
  ASSERT_GE(console, 0);
  std::string garbage;
  unsigned seed = 22;
  while (garbage.size() < 65536) {
    seed = seed * 1103515245u + 12345u;
    auto c = static_cast<char>(seed >> 16);
    if (c != 0 && c != '\r' && c != '\n' && c != '\x1b' && c != 3) garbage += c;
  }
  for (size_t at = 0; at < garbage.size();) {
    ssize_t n = send(console, garbage.data() + at, garbage.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
    char drain[4096];
    while (recv(console, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
  close(console);
  caller.Settle();
  caller.Send(std::string(300, '\x08'));
  FinishCall("After the garbage");
}

}  // namespace
