// The built door's peak memory (VmHWM) over a whole call, with ordinary files and with 10 MB
// ones: a wall with a 10 MB line, a 10 MB substitution list and a drop file with 10 MB of
// lines after its own. The door reads every file a line at a time into fixed buffers, so
// the peak must stay where it is.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figure.h"
#include "tests/e2e/harness.h"

namespace {

constexpr size_t kBig = 10 * 1024 * 1024;

// The peak resident set of a process in kB, from /proc.
long PeakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string Repeat(const std::string& piece, size_t size) {
  std::string s;
  s.reserve(size + piece.size());
  while (s.size() < size) s += piece;
  return s;
}

// One call with a line added; the peak is read at its last screen, after every file was read
// and the wall written. -1 when the call did not run through.
long CallPeakKb(bool big) {
  ScratchDir dir(true);
  std::vector<std::string> wall;
  for (int i = 1; i <= 8; ++i) {
    wall.push_back("CALLER " + std::to_string(i) + " on 21/12/2026 at 20:00 wrote :");
    wall.push_back(big && i == 4 ? Repeat("a very long line ", kBig) : "Line number " + std::to_string(i));
  }
  dir.Write("mural.txt", CrLfLines(wall));
  if (big) {
    dir.Write("MURAL.JKR", Repeat("darn\r\ndrat\r\n", kBig));
    const std::string dropFile = dir.File("boards/GAP/DOOR.SYS");
    std::ifstream in(dropFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::ofstream(dropFile, std::ios::binary) << ss.str() << Repeat("trailing line\r\n", kBig);
  }
  dir.Write("MURAL.CFG", CrLfLines({"GAP", dir.Path() + "/boards/GAP/", "The Night Owl", "Ann Sysop", "0", "Y", "Y",
                                    "12", "11", "10"}));
  PtySession p;
  if (!p.Start(MURALDOOR_PATH, {"MURAL.CFG"}, dir.Path(), {"MURAL_COM1="}) ||
      !p.WaitForText("Please enter your line", 20000))
    return -1;
  p.Send("darn a line from the memory bench\r");
  if (!p.WaitForText("Press a key", 20000)) return -1;
  long peak = PeakKb(p.Pid());
  p.Send(" ");
  if (p.WaitExit(20000) != 0) return -1;
  return peak;
}

}  // namespace

int main() {
  long normal = CallPeakKb(false), big = CallPeakKb(true);
  std::printf("peak RSS of a call: %ld kB with ordinary files, %ld kB with 10 MB ones\n", normal, big);
  const char* name = "peak RSS, 10 MB inputs vs ordinary ones";
  if (normal < 0 || big < 0)
    bench::Figure(name, "the call did not run through", "flat", false);
  else
    bench::Figure(name, bench::Format("%ld kB vs %ld kB", big, normal), "flat", big <= normal + 1024);
  return 0;
}
