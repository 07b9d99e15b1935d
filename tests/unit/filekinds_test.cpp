// What the file layer does with a name that leads to something other than a plain file: a
// device, a FIFO, a socket, a directory, or a link that someone planted. Nothing blocks,
// nothing is written through a link, and every refusal carries its DOS error.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/filelock.h"
#include "platform/system/process.h"
#include "platform/dos/textfile.h"
#include "tests/fakes/fakes.h"
#include "tests/unit/planted_link.h"

namespace {

enum class Kind { DeviceLink, Fifo, Directory, Socket };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::DeviceLink: return "a link to /dev/zero";
    case Kind::Fifo: return "a FIFO";
    case Kind::Directory: return "a directory";
    case Kind::Socket: return "a socket";
  }
  return "";
}

void Plant(Kind kind, const char* name) {
  switch (kind) {
    case Kind::DeviceLink:
      ASSERT_EQ(symlink("/dev/zero", name), 0);
      break;
    case Kind::Fifo:
      ASSERT_EQ(mkfifo(name, 0666), 0);
      break;
    case Kind::Directory:
      ASSERT_EQ(mkdir(name, 0777), 0);
      break;
    case Kind::Socket: {
      int s = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(s, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      strncpy(address.sun_path, name, sizeof address.sun_path - 1);
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      close(s);  // the socket file stays
      break;
    }
  }
}

bool IsLink(const char* name) {
  struct stat st {};
  return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// A blocked open would hang the test for good: the alarm ends it instead, as a failure.
class NoHang {
 public:
  NoHang() { alarm(20); }
  ~NoHang() { alarm(0); }
};

}  // namespace

class FileKindsTest : public PlatformTest {
 protected:
  void TearDown() override {
    SetFileFaultHook(nullptr);
    PlatformTest::TearDown();
  }
};

TEST_F(FileKindsTest, OnlyRegularFilesAreOpenedAndNoOpenBlocks) {
  // Each operation of the layer, on the name "x", with its result: 0 or a DOS error.
  struct Op {
    const char* name;
    int (*run)();
  };
  const Op ops[] = {
      {"read a text file", [] { TextReader r; return r.Open("X"); }},
      {"read a record file", [] { RecordFile f; return f.Open("X"); }},
      {"the FileExists test", [] { return DosCanOpenReadWrite("X") ? 0 : DosError::kAccessDenied; }},
      {"rewrite", [] { TextWriter w; return w.Rewrite("X"); }},
      {"append", [] { TextWriter w; return w.Append("X"); }},
      {"append to a log", [] { TextWriter w; return w.AppendStartingWith("X", "head\r\n"); }},
      {"lock", [] { FileLock l; return l.Acquire("X"); }},
  };
  const Kind kinds[] = {Kind::DeviceLink, Kind::Fifo, Kind::Directory, Kind::Socket};
  for (Kind kind : kinds) {
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " on " + KindName(kind));
      Plant(kind, "x");
      NoHang guard;
      int result = op.run();
      // Each refused as access denied, a link by the openers that never follow one as well.
      EXPECT_EQ(result, DosError::kAccessDenied);
      EXPECT_EQ(IsLink("x"), kind == Kind::DeviceLink) << "left as it was";
      if (kind == Kind::Directory) {
        rmdir("x");
      } else {
        unlink("x");
      }
    }
  }
}

TEST_F(FileKindsTest, AFreshFileTakesThePlaceOfAnythingButADirectory) {
  const Kind kinds[] = {Kind::DeviceLink, Kind::Fifo, Kind::Socket};
  for (Kind kind : kinds) {
    SCOPED_TRACE(KindName(kind));
    Plant(kind, "mural.tmp");
    TextWriter w;
    NoHang guard;
    ASSERT_EQ(w.Create("MURAL.TMP"), 0);
    w.WriteLine("new");
    EXPECT_EQ(w.Close(), 0);
    struct stat st {};
    ASSERT_EQ(lstat("mural.tmp", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile("mural.tmp"), "new\r\n");
    unlink("mural.tmp");
  }
  Plant(Kind::Directory, "mural.tmp");
  TextWriter w;
  EXPECT_EQ(w.Create("mural.tmp"), DosError::kAccessDenied);
}

// Someone who may create files in the folder plants a link under one of the door's names;
// it leads to a file of the door's user elsewhere, or to a name where nothing is yet.
TEST_F(FileKindsTest, NothingIsWrittenCreatedOrChangedThroughAPlantedLink) {
  struct Op {
    const char* name;
    const char* planted;  // the name the link is planted under
    int expected;
    int (*run)();
  };
  const Op ops[] = {
      // The temp file: the link goes, a new file is made in its place.
      {"create the temp file", "mural.tmp", 0,
       [] {
         TextWriter w;
         int rc = w.Create("mural.tmp");
         w.WriteLine("the wall");
         int closed = w.Close();
         return rc ? rc : closed;
       }},
      {"append to the log", "MURAL.LOG", DosError::kAccessDenied, [] { TextWriter w; return w.Append("MURAL.LOG"); }},
      {"open or create the log", "MURAL.LOG", DosError::kAccessDenied,
       [] { TextWriter w; return w.AppendStartingWith("MURAL.LOG", "head\r\n"); }},
      {"take the lock", "mural.lck", DosError::kAccessDenied, [] { FileLock l; return l.Acquire("mural.lck", "mural.txt"); }},
  };
  for (const Op& op : ops) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(op.name) + (dangling ? ", link to nothing" : ", link to a file"));
      WriteFile("mural.txt", "wall\r\n");
      PlantedLink link;
      link.Plant(op.planted, dangling);
      EXPECT_EQ(op.run(), op.expected);
      link.ExpectTargetUntouched();
      unlink(op.planted);
    }
  }
}

// A leftover temp file is removed; should a link take the name before the new file is made,
// the creation fails instead of writing through it.
TEST_F(FileKindsTest, ALinkThatAppearsAfterTheLeftoverWentMakesTheCreationFail) {
  WriteFile("target", "precious");
  WriteFile("mural.tmp", "leftover");
  static bool erased;
  erased = false;
  SetFileFaultHook([](FileOp op) {
    if (op == FileOp::Erase) erased = true;
    if (op == FileOp::Open && erased) {
      erased = false;
      if (symlink("target", "mural.tmp") != 0) return EIO;
    }
    return 0;
  });
  TextWriter w;
  EXPECT_EQ(w.Create("mural.tmp"), DosError::kAccessDenied);
  SetFileFaultHook(nullptr);
  EXPECT_FALSE(w.IsOpen());
  EXPECT_EQ(ReadFile("target"), "precious");
}

// A log is there with its whole header or not at all.
TEST_F(FileKindsTest, ALogIsMadeWithItsWholeHeaderOrNotAtAll) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no log
    FileOp failing;
    int error;           // 0: no fault
    int expected;
    const char* after;   // nullptr: no log
  } cases[] = {
      {"new log", nullptr, FileOp::Write, 0, 0, "head\r\n"},
      {"disk full at the header", nullptr, FileOp::Write, ENOSPC, DosError::kDiskWriteError, nullptr},
      {"header not forced to disk", nullptr, FileOp::Sync, EIO, DosError::kDiskWriteError, nullptr},
      {"an empty log gets its header", "", FileOp::Write, 0, 0, "head\r\n"},
      {"an empty log on a full disk stays empty", "", FileOp::Write, ENOSPC, DosError::kDiskWriteError, ""},
      {"a log with entries is only appended to", "head\r\nentry\r\n", FileOp::Write, 0, 0, "head\r\nentry\r\n"},
  };
  static FileOp failing;
  static int error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("MURAL.LOG");
    if (c.before) WriteFile("MURAL.LOG", c.before);
    failing = c.failing;
    error = c.error;
    SetFileFaultHook([](FileOp op) { return op == failing ? error : 0; });
    TextWriter log;
    EXPECT_EQ(log.AppendStartingWith("MURAL.LOG", "head\r\n"), c.expected);
    SetFileFaultHook(nullptr);
    EXPECT_EQ(log.IsOpen(), c.expected == 0);
    log.Close();
    if (c.after) {
      EXPECT_EQ(ReadFile("MURAL.LOG"), c.after);
    } else {
      EXPECT_FALSE(Exists("MURAL.LOG"));
    }
  }
}

// A stop signal ends the program in the middle of a long read, and at an open that a signal
// interrupted, as it ends every wait: through the exit procedure with code 0.
TEST_F(FileKindsTest, AStopEndsALongReadAndAnInterruptedOpen) {
  WriteFile("long.txt", std::string(1 << 20, 'x'));  // one line of a megabyte
  TextReader r;
  ASSERT_EQ(r.Open("long.txt"), 0);
  ShortString line;
  r.ReadLine(line);  // no stop: read to the end
  EXPECT_EQ(line.Length(), ShortString::kMaxLength);
  ASSERT_EQ(r.Open("long.txt"), 0);
  RequestStop();
  EXPECT_EQ(RunToEnd([&] { r.ReadLine(line); }), 0);

  ClearStopRequest();
  SetFileFaultHook([](FileOp op) { return op == FileOp::Open ? EINTR : 0; });
  RequestStop();
  EXPECT_EQ(RunToEnd([&] { r.Open("long.txt"); }), 0);
}
