// The test run itself, as a developer starts it from a terminal: every replay of a fuzz
// target's seed corpus runs on a terminal of its own here (the pty is its controlling
// terminal, as the developer's is) and must end by itself, start no shell (the line editors'
// seeds hold the sysop's Alt-D), and leave the terminal's modes as it found them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// The fuzz targets whose sources are there: fuzz/<name>_fuzz.cpp.
std::vector<std::string> FuzzTargets() {
  std::vector<std::string> names;
  const std::string suffix = "_fuzz.cpp";
  if (DIR* d = opendir(SOURCE_DIR "/fuzz")) {
    while (dirent* e = readdir(d)) {
      std::string file = e->d_name;
      if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(TestRunE2E, EveryCorpusReplayEndsOnATerminalWithoutStartingAShell) {
  ScratchDir dir;
  // The shell the door would run: it only leaves a mark and ends, so a replay that starts
  // one fails here instead of waiting for the developer to type exit.
  const std::string shell = dir.File("shell");
  dir.Write("shell", "#!/bin/sh\necho ran >> \"$0.ran\"\n");
  ASSERT_EQ(chmod(shell.c_str(), 0755), 0);

  const std::vector<std::string> targets = FuzzTargets();
  ASSERT_FALSE(targets.empty());
  for (const std::string& name : targets) {
    SCOPED_TRACE(name);
    PtySession replay;
    ASSERT_TRUE(replay.Start(BUILD_DIR "/fuzz/" + name + "_fuzz_replay", {SOURCE_DIR "/fuzz/corpus/" + name}, dir.Path(),
                             {"COMSPEC=" + shell, "SHELL=" + shell}));
    EXPECT_EQ(replay.WaitExit(60000), 0) << replay.Output().substr(replay.Output().size() > 2000 ? replay.Output().size() - 2000 : 0);
    EXPECT_FALSE(dir.Exists("shell.ran")) << "a replay started the sysop's shell";
    unlink((shell + ".ran").c_str());
    EXPECT_TRUE(replay.TerminalModesAsAtStart());
  }
}
