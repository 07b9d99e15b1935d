// The door without a board, as systemd's socket activation (Accept=yes) or inetd runs it: a
// real accepted connection is the wrapper's standard input and output, the wrapper writes
// the call's drop file, and the caller at the other end of the socket has a whole call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/caller.h"
#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kWrapper = SOURCE_DIR "/examples/without-board/muraldoor-call";

struct Way {
  const char* name;
  std::vector<std::string> env;  // on top of the wrapper's settings below
  bool telnet;                   // the caller's client speaks telnet
  const char* header;            // the new wall header's start: the caller's name and " on "
};

class WithoutBoard : public ::testing::TestWithParam<Way> {};

// A listening socket on the loopback address, and its port.
int Listen(int& port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0)
    return -1;
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

TEST_P(WithoutBoard, AnAcceptedConnectionIsOneWholeCall) {
  const Way& way = GetParam();
  ScratchDir door(true);  // the door folder: the sample's settings, wall and substitutions
  ScratchDir calls;       // TMPDIR: where the wrapper makes each call's folder
  int port = 0;
  int listener = Listen(port);
  ASSERT_GE(listener, 0);
  RemoteCaller caller(way.telnet, false);
  ASSERT_TRUE(caller.Connect(port));
  int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  close(listener);

  std::vector<std::string> env = {"MURAL_DOOR_DIR=" + door.Path(), "TMPDIR=" + calls.Path(),
                                  "MURALDOOR=" MURALDOOR_PATH, "REMOTE_ADDR=127.0.0.1", "REMOTE_PORT=40000"};
  env.insert(env.end(), way.env.begin(), way.env.end());
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As systemd starts the service: the connection on stdin and stdout, no terminal.
    dup2(accepted, 0);
    dup2(accepted, 1);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    setsid();
    unsetenv("LC_ALL");
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("MURAL_COM1");
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl("/bin/sh", "sh", kWrapper.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(accepted);  // the door's end is the door's alone: its end of the call closes the line

  ASSERT_TRUE(caller.WaitForText("Please enter your line (ENTER to abort) :")) << caller.ScreenText();
  caller.Send("hello from a socket\r");
  ASSERT_TRUE(caller.WaitForText("Press a key to return to the Internet ...")) << caller.ScreenText();
  caller.Send("k");
  caller.Pump(10000);
  EXPECT_TRUE(caller.Closed()) << "the door hangs up at the end of the call";
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string wall = door.Read("mural.txt");
  EXPECT_NE(wall.find(std::string("\r\n") + way.header), std::string::npos) << wall;
  EXPECT_TRUE(wall.ends_with(" wrote :\r\nhello from a socket\r\n")) << wall;
  EXPECT_NE(door.Read("MURAL.LOG").find("hello from a socket"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(calls.Path())) << "the call's folder is removed";
}

const Way kWays[] = {
    {"SystemdStdio", {"MURAL_COM1=stdio"}, false, "Guest 127.0.0.1 on "},
    // inetd sets nothing: the wrapper's own defaults.
    {"InetdDefaults", {}, false, "Guest 127.0.0.1 on "},
    {"TelnetClientOnHandle", {"MURAL_COM1=fd:0"}, true, "Guest 127.0.0.1 on "},
    // What comes from outside or from the unit cannot add lines to the drop file.
    {"NamesWithoutLineEnds",
     {"MURAL_CALLER=Eve\r\n5000\r\n", "MURAL_LEVEL=99\n1", "MURAL_MINUTES=-3", "REMOTE_ADDR=1.2.3.4\r\nX"},
     false, "Eve5000 on "},
};

INSTANTIATE_TEST_SUITE_P(Ways, WithoutBoard, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// The unit files say what the wrapper and the test rely on.
TEST(WithoutBoardUnits, HandTheSocketToTheDoorsStdinAndStdout) {
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string socket = read(SOURCE_DIR "/examples/without-board/muraldoor.socket");
  const std::string service = read(SOURCE_DIR "/examples/without-board/muraldoor@.service");
  const std::string inetd = read(SOURCE_DIR "/examples/without-board/inetd.conf");
  EXPECT_NE(socket.find("\nAccept=yes\n"), std::string::npos);
  for (const char* line : {"\nStandardInput=socket\n", "\nStandardOutput=socket\n", "\nEnvironment=MURAL_COM1=stdio\n",
                           "/without-board/muraldoor-call\n"})
    EXPECT_NE(service.find(line), std::string::npos) << line;
  EXPECT_NE(inetd.find(" stream tcp nowait "), std::string::npos);
  EXPECT_NE(inetd.find("MURAL_COM1=stdio"), std::string::npos);
}

}  // namespace
