// A whole call of the door, in the process with the test fakes (keys typed at once, no
// pauses), in a door folder that holds a number of other files: its time, and how many
// folder reads the matching of names without regard to case makes in it. Names such as
// "mural.TXT" are never spelled as on disk, so the folder's size must not show in the
// time of a call. "make bench", then build-bench/folder_bench.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench/figure.h"
#include "door/mainflow.h"
#include "door/settings.h"
#include "platform/terminal/console.h"
#include "platform/dos/dosnames.h"
#include "platform/terminal/keyboard.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/input.h"
#include "runtime/startup.h"
#include "runtime/status.h"
#include "tests/fakes/fakes.h"

namespace {

void Write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }

// A sample installation in a scratch folder (the current directory) with others more files
// beside it, as a board's door folder that also holds its file area might. Without a
// substitution file, every call looks for one in vain, in every spelling: the door folder is
// then read once where it is small, and each spelling looked for where it is large.
class Installation {
 public:
  Installation(int others, bool substitutions) {
    char tmpl[] = "/tmp/muralbench.XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (chdir(dir_.c_str()) != 0) std::abort();
    Write("MURAL.CFG", "GAP\r\nNODE1\\\r\nBench Board\r\nBench Sysop\r\n0\r\nN\r\nY\r\n12\r\n11\r\n0\r\n");
    std::string wall;
    for (int i = 0; i < 8; ++i) wall += "BENCH CALLER on 1/1/2026 at 0:00 wrote :\r\nline " + std::to_string(i) + "\r\n";
    Write("mural.txt", wall);
    mkdir("NODE1", 0755);
    std::string doorSys;
    const char* lines[] = {"COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y", "Bench Caller", "Town", "555", "555",
                           "x", "50", "1", "1/1/26", "3600", "60", "GR"};
    for (const char* line : lines) doorSys += std::string(line) + "\r\n";
    Write("NODE1/DOOR.SYS", doorSys);
    for (int i = 0; i < others; ++i) {
      int fd = open(("file" + std::to_string(i) + ".dat").c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) close(fd);
    }
    Substitutions(substitutions);
  }
  // With a substitution file or without one; the folder last changed an hour ago, as a folder
  // is between the board's calls.
  void Substitutions(bool present) {
    if (present)
      Write("MURAL.JKR", "darn\r\ndrat\r\n");
    else
      unlink("MURAL.JKR");
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, ".", times, 0);
  }
  ~Installation() {
    if (chdir("/tmp") != 0) return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) return;
  }

 private:
  std::string dir_;
};

// The fakes for the screen, the keyboard, the clock and the process's end.
struct Hosts {
  FakeClock clock;
  FakeTerminal terminal;
  FakeProcess process;
  Hosts() {
    terminal.clock = &clock;
    SetClockHost(&clock);
    SetTerminalHost(&terminal);
    SetProcessHost(&process);
  }
  ~Hosts() {
    SetClockHost(nullptr);
    SetTerminalHost(nullptr);
    SetProcessHost(nullptr);
  }
};

const char* const kArguments[] = {"muraldoor", "MURAL.CFG"};

// One call: start-up, the wall, a line typed, the update and the log, the return. Its
// exit code.
int OneCall(Hosts& hosts) {
  hosts.clock.Set(2026, 12, 24, 20, 0, 0);
  ForgetFolders();  // each call is a program of its own
  ResetConsole();
  LocalKeys.Clear();
  CallerInfo = CallerRecord{};
  DoorSettings = DoorSettingsRecord{};
  LocalLogon = false;
  HelpShown = false;
  SetExitProc(nullptr);
  SetArguments(2, kArguments);
  hosts.terminal.Type("darn good wall\r");
  try {
    DoorStartup();
    DoorMain();
  } catch (const ProgramEnded& e) {
    return e.code;
  }
  return -1;
}

void BM_CallInAFolderOf(benchmark::State& state) {
  // Made once for each size: a hundred thousand files take a while to create, and a folder
  // emptied of them leaves the file system slower to create files in for a while, which
  // would show in the next calls' times.
  static std::unique_ptr<Installation> installation;
  static int64_t made = -1;
  if (made != state.range(0)) {
    installation.reset();
    installation = std::make_unique<Installation>(static_cast<int>(state.range(0)), state.range(1) != 0);
    made = state.range(0);
  }
  installation->Substitutions(state.range(1) != 0);
  Hosts hosts;
  // An untimed call first: it makes the log, which the calls between a board's callers find.
  if (OneCall(hosts) != 0) state.SkipWithError("the first call failed");
  int reads = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    const int before = FolderReads();
    if (int code = OneCall(hosts); code != 0) {
      state.SkipWithError(("the call ended with exit code " + std::to_string(code)).c_str());
      break;
    }
    reads += FolderReads() - before;
    ++calls;
  }
  std::ifstream wall("mural.txt");
  std::string text((std::istreambuf_iterator<char>(wall)), std::istreambuf_iterator<char>());
  if (text.find(state.range(1) ? "drat good wall" : "darn good wall") == std::string::npos)
    state.SkipWithError("the line never reached the wall");
  state.counters["folder_reads_per_call"] = static_cast<double>(reads) / static_cast<double>(calls);
}
// Arguments: the other files in the door folder; 1 with a substitution file, 0 without.
BENCHMARK(BM_CallInAFolderOf)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    // A call's time is mostly the file system's (two syncs of the wall), which a busy disk
    // stretches from one repetition to the next: the quickest repetition is compared.
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Result> results = bench::RunBenchmarks(argc, argv);
  double mostReads = -1;
  for (const bench::Result& r : results)
    if (!r.failed && r.counters.count("folder_reads_per_call"))
      mostReads = std::max(mostReads, r.counters.at("folder_reads_per_call"));
  // A call reads two folders: the door's own and the board's, where the drop file is.
  if (mostReads >= 0)
    bench::Figure("directory reads per call", bench::Format("%.1f (2 folders)", mostReads), "<= 1 per folder",
                  mostReads <= 2);
  // With the sample installation's files (the wall and MURAL.JKR), nothing needs the folder's
  // entries: the call must not slow with the folder's size. Without a substitution file, the
  // call must know that no MURAL.JKR is there in any letter case: from the entries of the
  // empty folder, and from an lstat of each of the name's 256 spellings in the large one,
  // where reading the entries would cost some 0.2 us each.
  auto ratio = [&results](const char* withSubstitutions) {
    const std::string kind = std::string("/") + withSubstitutions + "/repeats:9_min";
    const bench::Result* few = bench::Find(results, "BM_CallInAFolderOf/0" + kind);
    const bench::Result* many = bench::Find(results, "BM_CallInAFolderOf/100000" + kind);
    return few && many ? many->seconds / few->seconds : 0.0;
  };
  if (double flat = ratio("1"); flat > 0)
    bench::Figure("a call with 100,000 other files in the door folder",
                  bench::Format("%.2f x a call in an empty one", flat), "flat", flat <= 1.25);
  if (double without = ratio("0"); without > 0)
    bench::Figure("the same, with no substitution file", bench::Format("%.2f x a call in an empty one", without),
                  "<= 1.5 x", without <= 1.5);
  return 0;
}

