// The wall under load, from the unit tests' load and kill tests run as they are: eight doors
// updating one wall at once (lines lost, walls seen damaged by a reader, updates a second),
// and a door killed before each file operation of an update in turn.
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <regex>
#include <string>

#include "bench/figure.h"

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Runs one test of the unit tests; its output, and whether it passed.
bool RunTest(const std::string& test, std::string& output, double& seconds) {
  std::string command = std::string(UNIT_TESTS_PATH) + " --gtest_filter=" + test + " 2>&1";
  double start = Now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  int status = pclose(pipe);
  seconds = Now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  std::string out;
  double seconds = 0;
  bool passed = RunTest("WallLoadTest.EightDoorsAtOnceLoseNoLine", out, seconds);
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"((\d+) doors x (\d+) updates: lines lost (\d+), walls damaged (\d+) of (\d+) reads)"))) {
    int updates = std::stoi(m[1]) * std::stoi(m[2]);
    std::printf("%s\n", m[0].str().c_str());
    bench::Figure("8 doors on one wall: lines lost", bench::Format("%s of %d, walls damaged %s of %s reads",
                                                                     m[3].str().c_str(), updates, m[4].str().c_str(),
                                                                     m[5].str().c_str()),
                  "0", passed && m[3] == "0" && m[4] == "0");
    bench::Measured("8 doors on one wall: updates a second", bench::Format("%.0f", updates / seconds));
  } else {
    bench::Figure("8 doors on one wall: lines lost", "the load test did not run", "0", false);
  }

  out.clear();
  passed = RunTest("WallLoadTest.ADoorKilledAtAnyStepLeavesTheOldWallOrTheNewOne", out, seconds);
  if (std::regex_search(out, m, std::regex(R"(killed at (\d+) steps: the old wall (\d+) times, the new one (\d+) times)"))) {
    std::printf("%s\n", m[0].str().c_str());
    bench::Figure("a door killed at each step of an update", bench::Format("old or new wall at all %s steps", m[1].str().c_str()),
                  "never a broken wall", passed);
  } else {
    bench::Figure("a door killed at each step of an update", "the kill test did not run", "never a broken wall", false);
  }
  return 0;
}
