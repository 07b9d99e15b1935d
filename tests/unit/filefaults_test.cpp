// The door's files where someone who may write in the door folder, or the machine itself,
// makes them fail: a link in the wall's or the lock's place, a name that fills the wall's
// header, a configuration file that cannot be opened for lack of descriptors. Each case
// says how the door ends (its exit code, or -1 when it goes on), what the sysop reads, and
// what must hold of the files afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "door/settings.h"
#include "door/wall.h"
#include "platform/dos/dos.h"
#include "platform/dos/filelock.h"
#include "platform/system/process.h"
#include "platform/terminal/console.h"
#include "runtime/caller.h"
#include "runtime/startup.h"
#include "tests/fakes/fakes.h"
#include "tests/unit/planted_link.h"

namespace {

std::string Wall() {
  std::string wall;
  for (int i = 1; i <= 8; ++i) wall += "Writer " + std::to_string(i) + " on 1/12/2026 at 9:00 wrote :\r\nText " + std::to_string(i) + "\r\n";
  return wall;
}

// The last header line of a wall file.
inline std::string NewestHeader(const std::string& wall) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < wall.size()) {
    size_t end = wall.find("\r\n", at);
    if (end == std::string::npos) end = wall.size();
    lines.push_back(wall.substr(at, end - at));
    at = end + 2;
  }
  return lines.size() >= 2 ? lines[lines.size() - 2] : "";
}

}  // namespace

class FileFaultsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    clock.Set(2026, 12, 24, 20, 5, 0);
    DoorSettings.HeaderColor = 12;
    DoorSettings.LineColor = 11;
    CallerInfo.UserName = "Sam Caller";
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    PlatformTest::TearDown();
  }

 public:
  using PlatformTest::Exists;
  using PlatformTest::ReadFile;
  std::string Screen() const {
    std::string all;
    for (int row = 1; row <= kScreenRows; ++row) all += ScreenRow(row) + "\n";
    return all;
  }
};

TEST_F(FileFaultsTest, EachFaultEndsAsItShouldAndLeavesTheFilesSound) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> run;
    int code;             // the exit code, -1: the door goes on
    const char* message;  // on the screen; nullptr: nothing to look for
    std::function<void(FileFaultsTest&)> after;
  };
  static PlantedLink link;
  const Case cases[] = {
      // Whoever may write in the door folder must not make every caller read a private file.
      {"the wall is a link to a private file (shown)", [] { link.Plant("mural.txt", false); }, [] { ShowWall(); },
       DosError::kAccessDenied, "Unable to open file mural.txt (DOS error 5, access denied)",
       [](FileFaultsTest& t) {
         EXPECT_EQ(t.Screen().find("precious"), std::string::npos) << t.Screen();
         link.ExpectTargetUntouched();
       }},
      {"the wall is a link to a private file (updated)", [] { link.Plant("mural.txt", false); }, [] { AddToWall("new"); },
       DosError::kAccessDenied, "Unable to open file mural.txt (DOS error 5, access denied)",
       [](FileFaultsTest& t) {
         link.ExpectTargetUntouched();
         struct stat st {};
         EXPECT_TRUE(lstat("mural.txt", &st) == 0 && S_ISLNK(st.st_mode)) << "the link is left as it was";
         EXPECT_FALSE(t.Exists("mural.tmp") && t.ReadFile("mural.tmp").find("precious") != std::string::npos);
       }},
      // The board hands over a name of any length; the header keeps its date, time and ending.
      {"a name longer than the header",
       [] {
         CallerInfo.UserName = std::string(240, 'N').c_str();
       },
       [] { AddToWall("new"); }, -1, nullptr,
       [](FileFaultsTest& t) {
         std::string header = NewestHeader(t.ReadFile("mural.txt"));
         EXPECT_EQ(header, std::string(255 - 31, 'N') + " on 24/12/2026 at 20:05 wrote :");
       }},
      // A lock file that is a link is refused for what it is, not as a path that is not there.
      {"the lock is a link to a file", [] { link.Plant("mural.lck", false); },
       [] {
         FileLock lock;
         int rc = lock.Acquire("mural.lck", "mural.txt");
         if (rc) Halt(rc);
       },
       DosError::kAccessDenied, nullptr, [](FileFaultsTest&) { link.ExpectTargetUntouched(); }},
      {"the lock is a link to nothing", [] { link.Plant("mural.lck", true); },
       [] {
         FileLock lock;
         int rc = lock.Acquire("mural.lck", "mural.txt");
         if (rc) Halt(rc);
       },
       DosError::kAccessDenied, nullptr, [](FileFaultsTest&) { link.ExpectTargetUntouched(); }},
      // The file is there; the program is out of descriptors. That is no missing file.
      {"the configuration file, without a free descriptor",
       [] {
         static const char* argv[] = {"muraldoor", "MURAL.CFG"};
         SetArguments(2, argv);
         SetFileFaultHook([](FileOp op) { return op == FileOp::Open ? EMFILE : 0; });
       },
       [] { ReadConfiguration(); }, DosError::kTooManyOpenFiles,
       "Unable to open file 'MURAL.CFG' (DOS error 4, too many open files)", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("mural.txt");
    unlink("mural.tmp");
    unlink("mural.lck");
    WriteFile("mural.txt", Wall());
    WriteFile("MURAL.CFG", "GAP\r\n.\\\r\nBoard\r\nSysop\r\n0\r\n");
    if (c.prepare) {
      unlink("mural.txt");
      c.prepare();
      struct stat st {};
      if (lstat("mural.txt", &st) != 0) WriteFile("mural.txt", Wall());
    }
    EXPECT_EQ(RunToEnd(c.run), c.code);
    SetFileFaultHook(nullptr);
    if (c.message) {
      // The message is put in words over the rows: compared with its rows joined.
      std::string joined;
      for (int row = 1; row <= kScreenRows; ++row) {
        std::string text = ScreenRow(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) joined += (joined.empty() ? "" : " ") + text;
      }
      EXPECT_NE(joined.find(c.message), std::string::npos) << joined;
    }
    if (c.after) c.after(*this);
    unlink("mural.lck");
    ResetConsole();
  }
}
