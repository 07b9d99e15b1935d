// The drop to the sysop's shell (Alt-D): what the caller and the sysop see, the program
// chosen, the current directory put back, and the door's limits once the shell is over.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "tests/fakes/memory_line.h"
#include "runtime/shell.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"
#include "tests/unit/chat_fakes.h"

namespace {

constexpr uint64_t kSecond = 1000;

std::string CurrentDirectory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Sets or unsets an environment variable for one test.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class ShellTest : public RemoteCallTest {
 protected:
  void SetUp() override {
    RemoteCallTest::SetUp();
    SetProgramHost(&programs);
    ASSERT_EQ(mkdir("door", 0755), 0);
    ASSERT_EQ(chdir("door"), 0);
    doorDir = CurrentDirectory();
  }
  void TearDown() override {
    SetProgramHost(nullptr);
    PlatformTest::TearDown();
  }

  // Notes in exitProcRan when the exit procedure runs.
  void WatchExitProcedure() {
    static bool* ran;
    ran = &exitProcRan;
    SetExitProc([] { *ran = true; });
  }

  // Runs Alt-D inside a wait for a key; the key typed after it (or the exit code).
  int AltDThenKey(uint8_t& key) {
    terminal.TypeScanAt(0, Scan::AltD);
    return RunToEnd([&] { key = DoorReadKey(); });
  }

  FakePrograms programs;
  CallerTerminal caller;
  std::string doorDir;
  bool exitProcRan = false;
  Environment comspec{"COMSPEC", "/bin/sysop-shell"};
};

TEST_F(ShellTest, ShellRunsAndTheDoorComesBackAsItWas) {
  StatusLine(true);
  const DoorScreenBefore before(caller);

  std::string sentBeforeShell;
  programs.body = [&] {
    // The caller has been told; the sysop sees the prompt line and the status area, on a
    // terminal handed back.
    caller.Take();
    sentBeforeShell = caller.wire;
    EXPECT_EQ(ScreenRow(1).substr(0, 36), "Type EXIT to return to the door.....");
    EXPECT_EQ(AttrAt(1, 1), 0x07);
    EXPECT_EQ(ScreenRow(2), std::string(80, ' '));
    EXPECT_NE(ScreenRow(24).find("Ann Example"), std::string::npos);
    EXPECT_EQ(terminal.suspends, 1);
    EXPECT_EQ(terminal.resumes, 0);
    // The sysop changes directory; the caller types meanwhile.
    ASSERT_EQ(chdir("/"), 0);
    LineReceive("xy");
    clock.Advance(30 * kSecond);
  };
  uint8_t key = 0;
  EXPECT_EQ(AltDThenKey(key), -1);
  EXPECT_EQ(key, 'x') << "what the caller typed during the shell is read afterwards";
  EXPECT_EQ(DoorReadKey(), 'y');

  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0], "/bin/sysop-shell");
  EXPECT_EQ(terminal.resumes, 1);
  EXPECT_EQ(CurrentDirectory(), doorDir);
  EXPECT_EQ(sentBeforeShell,
            "\x1b[0;1;33;40m\x1b[0;37;40m\r\n\x1b[0;1;33;40m"
            "Your sysop has dropped to DOS.....\x1b[0;37;40m\r\n\x1b[0;1;33;40m");

  before.ExpectBack();
  EXPECT_NE(ScreenRow(24).find("Ann Example"), std::string::npos) << "the status area is painted again";
}

TEST_F(ShellTest, ProgramIsComspecThenShellThenBinSh) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* runs;
  } cases[] = {
      {"/opt/dos/command", "/bin/bash", "/opt/dos/command"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},  // an empty COMSPEC names nothing
      {nullptr, nullptr, "/bin/sh"},
  };
  for (const Case& c : cases) {
    Environment comspecNow("COMSPEC", c.comspec);
    Environment shell("SHELL", c.shell);
    programs.runs.clear();
    DosShell();
    ASSERT_EQ(programs.runs.size(), 1u);
    EXPECT_EQ(programs.runs[0], c.runs);
  }
}

// Without a local terminal there is nobody to hand it to: nothing happens.
TEST_F(ShellTest, NothingHappensHeadless) {
  terminal.headless = true;
  const VideoMemory before = Video;
  DosShell();
  EXPECT_TRUE(programs.runs.empty());
  EXPECT_EQ(SentToLine(), "");
  EXPECT_EQ(Video, before);
}

// The minutes in the shell count against the caller: the next wait ends the door.
TEST_F(ShellTest, TimeThatRanOutDuringTheShellEndsTheDoorAtTheNextWait) {
  CallerInfo.MinutesLeft = 2;
  programs.body = [&] { clock.Advance(150 * kSecond); };
  terminal.TypeAt(0, "k");  // waiting already: returned before any limit is looked at
  uint8_t key = 0;
  EXPECT_EQ(AltDThenKey(key), -1);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(RunToEnd([&] { key = DoorReadKey(); }), 0);
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown = shown || ScreenRow(row).find("Sorry, your time has expired!") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(CurrentDirectory(), doorDir);
}

// A stop signal while the shell runs ends the door once the shell is over and the terminal
// has been taken back.
TEST_F(ShellTest, StopSignalDuringTheShellEndsTheDoorAfterIt) {
  WatchExitProcedure();
  programs.body = [] { RequestStop(); };
  uint8_t key = 0;
  EXPECT_EQ(AltDThenKey(key), 0);
  EXPECT_TRUE(exitProcRan);
  EXPECT_EQ(terminal.resumes, 1);
  EXPECT_EQ(CurrentDirectory(), doorDir);
}

// The door's directory removed in the shell: the door stops with the DOS error of a path
// that is not found, saying so on the local screen, through the exit procedure.
TEST_F(ShellTest, DirectoryRemovedDuringTheShellEndsTheDoor) {
  WatchExitProcedure();
  programs.body = [&] {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(doorDir.c_str()), 0);
  };
  uint8_t key = 0;
  ClearSentToLine();
  EXPECT_EQ(AltDThenKey(key), 3);
  EXPECT_TRUE(exitProcRan);
  bool shown = false;
  for (int row = 1; row <= 23; ++row)
    shown = shown || ScreenRow(row).find("Unable to return to directory " + doorDir) != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_EQ(std::string(SentToLine()).find("Unable"), std::string::npos) << "the caller is not told";
}

}  // namespace
