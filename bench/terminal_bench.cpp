// The built door on a real terminal (a pseudo-terminal read by libvterm): how long it takes
// from exec to the wall's first header beside an exec of /bin/true, how many write() calls
// draw the whole wall screen (counted by strace), and how many heap allocations it makes
// after its screen is up, for each kind of call (counted by bench/preload/alloc_count.cpp).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "tests/e2e/harness.h"

namespace {

constexpr int kStartRuns = 30;
const std::string kFirstHeader = "CALLER 1 on 21/12/2026 at 20:01 wrote :";

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string Wall() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("CALLER " + std::to_string(i) + " on 21/12/2026 at 20:0" + std::to_string(i) + " wrote :");
    lines.push_back("A line of the wall, as long as callers leave them, number " + std::to_string(i));
  }
  return CrLfLines(lines);
}

// A door folder with the sample installation, a GAP board's DOOR.SYS (a caller at level 50),
// and the wall above.
void Install(const ScratchDir& dir, int minimumLevel) {
  dir.Write("MURAL.CFG", CrLfLines({"GAP", dir.Path() + "/boards/GAP/", "The Night Owl", "Ann Sysop", "0", "Y", "Y",
                                    "12", "11", std::to_string(minimumLevel)}));
  dir.Write("mural.txt", Wall());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A log as a board's door folder holds it after its first call.
const std::string kLog = "MuralBoard v1.3 - LogFile\r\n~~~~~~~~~~~~~~~   ~~~~~~~\r\n\r\nCALLER 1 added no line...\r\n"
                         "--------------\r\n";

// Exec to the wall's first header, and exec of /bin/true to its end: the best of several runs,
// taken in turns. A call finds the log there, as every call after a board's first does; the
// first call (and every call with KeepLog off, which erases the log at the end) makes it and
// puts its header on disk before going on, a sync whose time is the disk's: shown beside it.
void StartUp() {
  double door = 1e9, firstCall = 1e9, truth = 1e9;
  const char* const figure = "start-up to the wall's first header, vs exec of /bin/true";
  for (int run = 0; run < kStartRuns; ++run) {
    {
      PtySession p;
      double t0 = Now();
      if (!p.Start("/bin/true", {}, "/")) return;
      p.WaitExit();
      truth = std::min(truth, Now() - t0);
    }
    for (bool withLog : {true, false}) {
      ScratchDir dir(true);
      Install(dir, 10);
      if (withLog) dir.Write("MURAL.LOG", kLog);
      PtySession p;
      double t0 = Now();
      if (!p.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1="})) return;
      if (!p.WaitForText(kFirstHeader)) {
        bench::Figure(figure, "no wall shown", "<= 2 x", false);
        return;
      }
      double& best = withLog ? door : firstCall;
      best = std::min(best, Now() - t0);
      p.Kill(SIGTERM);  // ends as on a hang-up, without the 2.5 s of the return message
      p.WaitExit();
    }
  }
  std::printf("start-up: door %.2f ms to the wall (%.2f ms on the first call), /bin/true %.2f ms\n", door * 1e3,
              firstCall * 1e3, truth * 1e3);
  bench::Figure(figure, bench::Format("%.2f x", door / truth), "<= 2 x", door / truth <= 2);
  bench::Measured("start-up, the board's first call (the log made and synced)",
                  bench::Format("%.2f x", firstCall / truth));
}

// write() calls to the terminal between the last file opened (the wall) and the first wait
// that blocks: the drawing of the whole first screen.
void WritesForTheWallScreen() {
  ScratchDir dir(true);
  Install(dir, 10);
  const std::string log = dir.File("strace.log");
  PtySession p;
  if (!p.Start("/usr/bin/strace",
               {"-qq", "-o", log, "-e", "trace=write,writev,openat,poll,ppoll,pselect6,select,epoll_wait,epoll_pwait",
                MURALDOOR_PATH, "MURAL.CFG"},
               dir.Path(), {"MURAL_COM1="}) ||
      !p.WaitForText("Please enter your line")) {
    bench::Figure("write() calls to the local terminal for the whole wall screen", "no strace", "<= 3", false);
    return;
  }
  p.Send("\r");
  p.WaitForText("Press a key");
  p.Send(" ");
  p.WaitExit();
  std::istringstream lines(ReadText(log));
  int writes = 0;
  bool waited = false;
  for (std::string line; !waited && std::getline(lines, line);) {
    if (line.rfind("openat(", 0) == 0) writes = 0;
    if (line.rfind("write(1,", 0) == 0 || line.rfind("writev(1,", 0) == 0) ++writes;
    // A wait with a time-out (a poll with 0 only peeks).
    bool wait = line.rfind("poll(", 0) == 0 || line.rfind("ppoll(", 0) == 0 || line.rfind("pselect6(", 0) == 0 ||
                line.rfind("select(", 0) == 0 || line.rfind("epoll_", 0) == 0;
    if (wait && line.find(", 0)") == std::string::npos && line.find("{tv_sec=0, tv_nsec=0}") == std::string::npos)
      waited = true;
  }
  std::printf("the wall screen took %d write() calls\n", writes);
  bench::Figure("write() calls to the local terminal for the whole wall screen", std::to_string(writes), "<= 3",
                waited && writes <= 3);
}

struct CallKind {
  const char* name;
  int minimumLevel;
  std::vector<std::string> args;
  std::function<bool(PtySession&)> toFirstScreen;  // up to the screen that waits
  std::function<bool(PtySession&)> rest;           // from there to the end of the call
};

bool Typed(PtySession& p, const std::string& keys, const std::string& then) {
  p.Send(keys);
  return then.empty() || p.WaitForText(then);
}

// Allocations from the first screen that waits for the caller to the end of the call.
void AllocationsAfterTheWall() {
  const std::string shim = ALLOC_COUNT_PATH;
  const std::vector<CallKind> kinds = {
      {"a line added", 10, {"MURAL.CFG"}, [](PtySession& p) { return p.WaitForText("Please enter your line"); },
       [](PtySession& p) { return Typed(p, "Hello wall, a line from the bench\r", "Press a key") && Typed(p, " ", ""); }},
      {"no line", 10, {"MURAL.CFG"}, [](PtySession& p) { return p.WaitForText("Please enter your line"); },
       [](PtySession& p) { return Typed(p, "\r", "Press a key") && Typed(p, " ", ""); }},
      {"local logon", 0, {"MURAL.CFG", "/L"},
       [](PtySession& p) { return Typed(p, "", "your name") && Typed(p, "Bench Sysop\r", "Please enter your line"); },
       [](PtySession& p) { return Typed(p, "typo\x7f\x7f\x7f\x7fline\r", "Press a key") && Typed(p, " ", ""); }},
      {"sysop keys at the prompt", 10, {"MURAL.CFG"},
       [](PtySession& p) { return p.WaitForText("Please enter your line"); },
       [](PtySession& p) {
         return Typed(p, Keys::F(6), "") && Typed(p, Keys::F(7), "") && Typed(p, std::string(Keys::Home), "[F9]") &&
                Typed(p, std::string(Keys::Home), "Time Left") && Typed(p, "\r", "Press a key") && Typed(p, " ", "");
       }},
      {"a caller below the minimum", 99, {"MURAL.CFG"},
       [](PtySession& p) { return p.WaitForText("Press a key to continue"); },
       [](PtySession& p) { return Typed(p, " ", ""); }},
  };
  long worst = 0;
  std::string worstKind = "none";
  bool all = true;
  for (const CallKind& kind : kinds) {
    ScratchDir dir(true);
    Install(dir, kind.minimumLevel);
    const std::string counts = dir.File("allocations"), mark = dir.File("marked");
    PtySession p;
    bool ok = p.Start(MURALDOOR_PATH, kind.args, dir.Path(),
                      {"MURAL_COM1=", "LD_PRELOAD=" + shim, "MURAL_ALLOC_COUNT=" + counts, "MURAL_ALLOC_MARK=" + mark}) &&
              kind.toFirstScreen(p);
    if (ok) {
      kill(p.Pid(), SIGUSR1);
      // The mark shows as a file, not on the screen: looked for every millisecond.
      double until = Now() + 5;
      while (access(mark.c_str(), F_OK) != 0 && Now() < until) usleep(1000);
      ok = access(mark.c_str(), F_OK) == 0 && kind.rest(p) && p.WaitExit(10000) == 0;
    }
    long total = -1, after = -1;
    std::istringstream(ReadText(counts)) >> total >> after;
    if (!ok || after < 0) {
      std::printf("heap allocations, %s: the call did not run through\n%s", kind.name, p.ScreenText().c_str());
      all = false;
      continue;
    }
    std::printf("heap allocations, %s: %ld after the first screen (%ld in all)\n", kind.name, after, total);
    if (after > worst) {
      worst = after;
      worstKind = kind.name;
    }
  }
  std::string value = worst == 0 ? bench::Format("0 (all %zu kinds)", kinds.size())
                                 : bench::Format("%ld (%s)", worst, worstKind.c_str());
  bench::Figure("heap allocations after the wall is shown, worst kind of call", all ? value : "calls failed", "0",
                all && worst == 0);
}

}  // namespace

int main() {
  StartUp();
  WritesForTheWallScreen();
  AllocationsAfterTheWall();
  return 0;
}
