// The programs' command lines as a sysop types them: -h is --help, an option neither program
// knows is refused with the usage on stderr and exit code 2, before any terminal or file is
// touched; the door's own arguments (a configuration name, /L, an IRQ) stay as they were.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

struct OptionCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int exitCode;
  const char* out;  // a part of stdout; empty: stdout stays empty
  const char* err;  // a part of stderr; empty: stderr stays empty
};

class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, IsAnsweredWithoutTouchingTheFolderOrTheTerminal) {
  const OptionCase& c = GetParam();
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(c.program, c.args, dir.Path());
  EXPECT_EQ(run.exitCode, c.exitCode);
  if (c.out[0] == '\0')
    EXPECT_EQ(run.out, "");
  else
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  if (c.err[0] == '\0')
    EXPECT_EQ(run.err, "");
  else
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  // In a terminal: no screen drawn, no question asked, the terminal as it was.
  PtySession pty;
  ASSERT_TRUE(pty.Start(c.program, c.args, dir.Path()));
  EXPECT_EQ(pty.WaitExit(), c.exitCode);
  EXPECT_EQ(pty.Output().find('\x1b'), std::string::npos) << pty.Output();
  EXPECT_TRUE(pty.TerminalModesAsAtStart());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

const OptionCase kCases[] = {
    {"DoorShortHelp", MURALDOOR_PATH, {"-h"}, 0, "Usage: muraldoor CONFIG [/L | IRQ]", ""},
    {"SetupShortHelp", MURALSETUP_PATH, {"-h"}, 0, "Usage: muralsetup\n", ""},
    {"DoorUnknown", MURALDOOR_PATH, {"--bogus"}, 2, "", "muraldoor: unknown option '--bogus'\n\nUsage: muraldoor"},
    {"DoorUnknownShort", MURALDOOR_PATH, {"-x", "/L"}, 2, "", "muraldoor: unknown option '-x'"},
    {"DoorLoneDash", MURALDOOR_PATH, {"-"}, 2, "", "muraldoor: unknown option '-'"},
    {"SetupUnknown", MURALSETUP_PATH, {"--bogus"}, 2, "", "muralsetup: unknown option '--bogus'\n\nUsage: muralsetup"},
    {"SetupUnknownShort", MURALSETUP_PATH, {"-q"}, 2, "", "Exit codes:"},
};

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The door's own arguments are no options, a negative IRQ among them: a missing configuration
// is said as ever.
TEST(DoorArguments, AreNoOptions) {
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {"x.cfg", "-1"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "■ ERROR: Unable to open file 'x.cfg'!\n");
}

}  // namespace
