// Several doors on one wall at once, and doors killed in the middle of an update: no line
// is lost, and the wall is always the old one or the new one, whole.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/wall.h"
#include "platform/dos/dos.h"
#include "platform/dos/filelock.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "tests/fakes/fakes.h"

namespace {

constexpr int kDoors = 8;
constexpr int kUpdatesPerDoor = 50;

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string SeedWall() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("SEED on 1/1/2026 at 0:00 wrote :");
    lines.push_back(std::string("s").append(std::to_string(i)));
  }
  return Lines(lines);
}

// The wall's lines, or nothing when it is not 16 lines each ended by CR LF.
std::vector<std::string> SplitWall(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return {};
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() != 16) return {};
  return lines;
}

// A whole wall: 16 lines, every header well formed, every text line "s<n>" or "<door>:<i>"
// written under its own door's header.
bool WellFormed(const std::string& bytes) {
  std::vector<std::string> lines = SplitWall(bytes);
  if (lines.empty()) return false;
  for (size_t i = 0; i < 16; i += 2) {
    const std::string& header = lines[i];
    const std::string& text = lines[i + 1];
    if (header.size() < 8 || header.substr(header.size() - 8) != " wrote :") return false;
    if (text[0] == 's') {
      if (header.rfind("SEED on ", 0) != 0) return false;
    } else {
      size_t colon = text.find(':');
      if (colon == std::string::npos) return false;
      if (header.rfind("NODE " + text.substr(0, colon) + " on ", 0) != 0) return false;
    }
  }
  return true;
}

std::vector<std::string> TextLines(const std::string& bytes) {
  std::vector<std::string> lines = SplitWall(bytes), texts;
  for (size_t i = 1; i < lines.size(); i += 2) texts.push_back(lines[i]);
  return texts;
}

std::string ReadAll(const char* name) {
  std::string s;
  int fd = open(name, O_RDONLY);
  if (fd < 0) return s;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

// Just before a door puts its new wall in place (it holds the lock then), the new wall's
// text lines go to the update log, one record a line, in the order of the updates.
int LogEachUpdate(FileOp op) {
  if (op != FileOp::Rename) return 0;
  std::string record;
  for (const std::string& t : TextLines(ReadAll("mural.tmp"))) record += t + "|";
  record += "\n";
  int fd = open("updates.log", O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) return EIO;
  close(fd);
  return 0;
}

// The update log read back as a chain: each update must start from the wall that the one
// before it left (its first seven lines are that wall's last seven) and add a line not seen.
struct Chain {
  int updates = 0;
  int linesLost = 0;   // updates that missed their predecessor's line
  int addedTwice = 0;  // lines that two updates added
  int malformed = 0;   // records that are not eight text lines
  std::vector<std::string> last;
};

Chain ReadChain(const std::string& updatesLog, std::vector<std::string> previous) {
  Chain chain;
  std::set<std::string> added;
  std::istringstream log(updatesLog);
  for (std::string record; std::getline(log, record); ++chain.updates) {
    std::vector<std::string> texts;
    std::istringstream fields(record);
    for (std::string t; std::getline(fields, t, '|');) texts.push_back(t);
    if (texts.size() != 8) {
      ++chain.malformed;
      continue;
    }
    if (!std::equal(texts.begin(), texts.begin() + 7, previous.begin() + 1)) ++chain.linesLost;
    if (!added.insert(texts[7]).second) ++chain.addedTwice;
    previous = texts;
  }
  chain.last = previous;
  return chain;
}

int killAt = 0;
int operations = 0;
int KillAtStep(FileOp) {
  if (++operations == killAt) kill(getpid(), SIGKILL);
  return 0;
}

class WallLoadTest : public PlatformTest {
 protected:
  void TearDown() override {
    SetFileFaultHook(nullptr);
    PlatformTest::TearDown();
  }

  // Runs body in a child process and returns its wait status. The child never returns
  // into the test framework.
  template <typename F>
  pid_t Spawn(F body) {
    pid_t pid = fork();
    if (pid == 0) {
      int code = 0;
      try {
        code = body();
      } catch (const ProgramEnded& e) {
        code = 200 + e.code;
      }
      _exit(code);
    }
    return pid;
  }
  static int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
};

}  // namespace

TEST_F(WallLoadTest, EightDoorsAtOnceLoseNoLine) {
  WriteFile("mural.txt", SeedWall());
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);

  std::vector<pid_t> doors;
  for (int door = 0; door < kDoors; ++door) {
    doors.push_back(Spawn([&, door] {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {  // every door starts at once
      }
      CallerInfo.UserName = ShortString("NODE " + std::to_string(door));
      SetClockHost(nullptr);  // doors that wait for each other's lock wait in real time
      SetFileFaultHook(LogEachUpdate);
      int done = 0;
      for (int i = 0; i < kUpdatesPerDoor; ++i) {
        ShortString line(std::to_string(door) + ":" + std::to_string(i));
        if (RunToEnd([&] { AddToWall(line); }) == -1) ++done;
      }
      return done;
    }));
  }
  // A ninth process reads the wall as ShowWall does, all the while the doors write.
  pid_t reader = Spawn([&] {
    close(gate[1]);
    char c;
    while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
    }
    int reads = 0, damaged = 0;
    while (access("doors.done", F_OK) != 0 && reads < 2000000) {
      ++reads;
      if (!WellFormed(ReadAll("mural.txt"))) ++damaged;
    }
    FILE* f = fopen("reads.txt", "w");
    if (f) {
      fprintf(f, "%d %d\n", reads, damaged);
      fclose(f);
    }
    return 0;
  });
  close(gate[0]);
  close(gate[1]);  // opens the gate

  int updatesDone = 0;
  for (pid_t pid : doors) {
    int status = WaitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kUpdatesPerDoor) << "every update of every door returned";
    updatesDone += WEXITSTATUS(status);
  }
  WriteFile("doors.done", "");
  ASSERT_TRUE(WIFEXITED(WaitFor(reader)));

  // Each update must have started from the wall that the one before it left.
  Chain chain = ReadChain(ReadFile("updates.log"), TextLines(SeedWall()));
  EXPECT_EQ(chain.malformed, 0);
  EXPECT_EQ(chain.addedTwice, 0);
  EXPECT_EQ(chain.updates, kDoors * kUpdatesPerDoor);
  EXPECT_EQ(updatesDone, kDoors * kUpdatesPerDoor);
  int linesLost = chain.linesLost;

  std::string wall = ReadFile("mural.txt");
  EXPECT_TRUE(WellFormed(wall)) << wall;
  EXPECT_EQ(TextLines(wall), chain.last) << "the wall is the last update's";
  EXPECT_FALSE(Exists("mural.tmp"));

  int reads = 0, damaged = -1;
  FILE* f = fopen("reads.txt", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fscanf(f, "%d %d", &reads, &damaged), 2);
  fclose(f);
  EXPECT_EQ(linesLost, 0);
  EXPECT_EQ(damaged, 0);
  EXPECT_GT(reads, 0);
  std::cout << kDoors << " doors x " << kUpdatesPerDoor << " updates: lines lost " << linesLost
            << ", walls damaged " << damaged << " of " << reads << " reads\n";
}

// Without the lock two doors that both start from one wall each drop the other's line.
// The chain check above must see that, and a line added twice, and a torn record.
TEST_F(WallLoadTest, TheChainCheckSeesLostAndRepeatedUpdates) {
  std::vector<std::string> seed = TextLines(SeedWall());
  auto record = [](const std::vector<std::string>& texts) {
    std::string r;
    for (const std::string& t : texts) r += t + "|";
    return r + "\n";
  };
  std::vector<std::string> a(seed.begin() + 1, seed.end()), b = a, c = a;
  a.push_back("0:0");
  b.push_back("1:0");  // made from the seed too, not from a
  c.erase(c.begin());
  c.push_back("0:0");
  c.push_back("0:0");  // made from a, but adds a's line again

  struct Case {
    const char* name;
    std::string log;
    int linesLost, addedTwice, malformed;
  } cases[] = {
      {"one update after the other", record(a), 0, 0, 0},
      {"two updates from one wall", record(a) + record(b), 1, 0, 0},
      {"a line added twice", record(a) + record(c), 0, 1, 0},
      {"a torn record", record(a) + "0:0|\n", 0, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chain chain = ReadChain(k.log, seed);
    EXPECT_EQ(chain.linesLost, k.linesLost);
    EXPECT_EQ(chain.addedTwice, k.addedTwice);
    EXPECT_EQ(chain.malformed, k.malformed);
  }
}

TEST_F(WallLoadTest, ADoorKilledAtAnyStepLeavesTheOldWallOrTheNewOne) {
  CallerInfo.UserName = "NODE 0";
  // The wall after one and after two updates with "0:1".
  auto updatedOnce = [](const std::string& wall) {
    std::vector<std::string> lines = SplitWall(wall);
    lines.erase(lines.begin(), lines.begin() + 2);
    lines.push_back("NODE 0 on 22/12/2026 at 14:30 wrote :");
    lines.push_back("0:1");
    return Lines(lines);
  };
  const std::string old = SeedWall(), updated = updatedOnce(old), twice = updatedOnce(updated);

  int oldSeen = 0, newSeen = 0;
  for (int step = 1;; ++step) {
    ASSERT_LT(step, 100) << "the update never finished";
    SCOPED_TRACE("killed before file operation " + std::to_string(step));
    WriteFile("mural.txt", old);
    pid_t pid = Spawn([step] {
      killAt = step;
      operations = 0;
      SetFileFaultHook(KillAtStep);
      AddToWall("0:1");
      return 0;
    });
    int status = WaitFor(pid);
    std::string wall = ReadFile("mural.txt");
    ASSERT_TRUE(wall == old || wall == updated) << wall;
    (wall == old ? oldSeen : newSeen)++;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(wall, updated);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The dead door's lock died with it, and what it left behind does not hinder the next.
    AddToWall("0:1");
    ASSERT_EQ(ReadFile("mural.txt"), wall == old ? updated : twice);
  }
  EXPECT_GE(oldSeen, 5) << "kills before the rename: lock, create, read, write, sync, close";
  EXPECT_GE(newSeen, 2) << "kills after it, and the finished run";
  std::cout << "killed at " << oldSeen + newSeen << " steps: the old wall " << oldSeen << " times, the new one "
            << newSeen << " times\n";
}

TEST_F(WallLoadTest, AStopWhileWaitingForTheLockLeavesTheWallAlone) {
  const std::string old = SeedWall();
  WriteFile("mural.txt", old);
  FileLock held;  // another node in the middle of its update
  ASSERT_EQ(held.Acquire("mural.lck"), 0);

  int exited[2];
  ASSERT_EQ(pipe(exited), 0);
  pid_t door = Spawn([&] {
    close(exited[0]);
    SetClockHost(nullptr);  // the wait for the other node's lock takes real time
    InstallSignalHandlers();
    if (write(exited[1], "r", 1) != 1) return 2;  // ready: a SIGTERM now only asks to stop
    AddToWall("never");
    return 1;
  });
  close(exited[1]);
  char ready;
  ASSERT_EQ(read(exited[0], &ready, 1), 1);
  // SIGTERM until the door is gone; the pipe's far end closes when it exits.
  pollfd p{exited[0], POLLIN, 0};
  int tries = 0;
  for (; tries < 1000; ++tries) {
    kill(door, SIGTERM);
    if (poll(&p, 1, 10) > 0) break;
  }
  close(exited[0]);
  int status = WaitFor(door);
  ASSERT_LT(tries, 1000) << "the door kept waiting for the lock";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 200) << "ended like a lost carrier: exit code 0";
  EXPECT_EQ(ReadFile("mural.txt"), old);
  EXPECT_FALSE(Exists("mural.tmp"));
}
