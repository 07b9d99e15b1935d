// The programs as a sysop meets them from a shell: --help and --version, and an installation
// with DESTDIR into a scratch folder, the installed door run from there, and its removal.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// --help and --version, as the only argument, answer on stdout and touch nothing: not the
// terminal (no escape sequence, nothing asked) and no file (the folder stays empty).
struct InfoCase {
  const char* program;
  const char* option;
  const char* expected;  // a part of what is printed
};

class InfoOption : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoOption, PrintsAndExitsWithoutTouchingAnything) {
  const InfoCase& c = GetParam();
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(c.program, {c.option}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  PtySession pty;  // on a terminal too: printed as plain text, the terminal left alone
  ASSERT_TRUE(pty.Start(c.program, {c.option}, dir.Path()));
  EXPECT_EQ(pty.WaitExit(), 0);
  std::string shown = pty.Output();  // a long text scrolls off the screen: all of it, CR LF as LF
  for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
  EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
  EXPECT_EQ(pty.Output().find('\x1b'), std::string::npos) << "no screen is drawn";
  EXPECT_TRUE(pty.TerminalModesAsAtStart());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

const InfoCase kInfoCases[] = {
    {MURALDOOR_PATH, "--help", "Usage: muraldoor CONFIG [/L | IRQ]"},
    {MURALDOOR_PATH, "--help", "MURAL_COM1 ... MURAL_COM4"},
    {MURALDOOR_PATH, "--help", "Exit codes:"},
    {MURALDOOR_PATH, "--version", "muraldoor (MuralBoard for Linux) 1.3\n"},
    {MURALSETUP_PATH, "--help", "Usage: muralsetup\n"},
    {MURALSETUP_PATH, "--help", "128+N"},
    {MURALSETUP_PATH, "--version", "muralsetup (MuralBoard for Linux) 1.3\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, InfoOption, ::testing::ValuesIn(kInfoCases),
                         [](const ::testing::TestParamInfo<InfoCase>& info) {
                           std::string name = std::string(info.param.program).find("setup") != std::string::npos
                                                  ? "setup"
                                                  : "door";
                           return name + (info.param.option[2] == 'h' ? "Help" : "Version") +
                                  std::to_string(info.index);
                         });

// Anything else is an ordinary command line: the door takes "--help" with a second argument
// as the name of its configuration file, as a board would have given it.
TEST(InfoOptionOnlyAlone, WithASecondArgumentItIsAConfigurationName) {
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {"--help", "/L"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "■ ERROR: Unable to open file '--help'!\n");
}

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What is at the top of the build folder, each entry with its owner.
std::set<std::string> BuildFolderEntries() {
  std::set<std::string> entries;
  for (const auto& entry : fs::directory_iterator(BUILD_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name == "Testing") continue;  // ctest's own, written while the tests run
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    entries.insert(name + " (owner " + std::to_string(st.st_uid) + ")");
  }
  return entries;
}

// Every file an install puts in place; the uninstall script removes the same.
const char* const kInstalledFiles[] = {
    "bin/muraldoor",
    "bin/muralsetup",
    "share/man/man1/muraldoor.1",
    "share/man/man1/muralsetup.1",
    "share/man/man5/muralboard.5",
    "share/doc/muralboard/README.md",
    "share/muralboard/MURAL.CFG",
    "share/muralboard/mural.txt",
    "share/muralboard/MURAL.JKR",
    "share/muralboard/boards/GAP/DOOR.SYS",
};

TEST(Install, IntoDestdirAndTheInstalledDoorRunsFromThere) {
  ScratchDir root;
  const std::string destdir = "DESTDIR='" + root.Path() + "' ";
  // An install copies only: the build folder keeps its entries and their owners, so that an
  // install as root leaves nothing there that the user's next build could not replace.
  const std::set<std::string> before = BuildFolderEntries();
  ASSERT_EQ(Shell(destdir + "'" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix /usr >/dev/null"), 0);
  EXPECT_EQ(BuildFolderEntries(), before);
  const std::string prefix = root.Path() + "/usr";
  for (const char* file : kInstalledFiles) EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  EXPECT_EQ(fs::file_size(prefix + "/share/doc/muralboard/README.md"), fs::file_size(SOURCE_DIR "/README.md"));

  // A door folder made from the installed sample, the installed door run in it.
  ScratchDir door;
  fs::copy(prefix + "/share/muralboard", door.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  PtySession pty;
  ASSERT_TRUE(pty.Start(prefix + "/bin/muraldoor", {"MURAL.CFG", "/L"}, door.Path()));
  ASSERT_TRUE(pty.WaitForText("■ Please enter your name:")) << pty.ScreenText();
  pty.Send("Ann Installer\r");
  ASSERT_TRUE(pty.WaitForText("Please enter your line (ENTER to abort) :")) << pty.ScreenText();
  pty.Send("installed and working\r");
  ASSERT_TRUE(pty.WaitForText("Press a key to return to")) << pty.ScreenText();
  pty.Send("k");
  EXPECT_EQ(pty.WaitExit(8000), 0);
  EXPECT_NE(door.Read("mural.txt").find("installed and working"), std::string::npos);

  ASSERT_EQ(Shell(destdir + "'" CMAKE_COMMAND "' -DPREFIX=/usr -P '" SOURCE_DIR "/tools/uninstall.cmake' >/dev/null"), 0);
  for (const char* gone : kInstalledFiles) EXPECT_FALSE(fs::exists(prefix + "/" + gone)) << gone;
  for (const char* folder : {"share/muralboard", "share/doc/muralboard"})
    EXPECT_FALSE(fs::exists(prefix + "/" + folder)) << folder;
  EXPECT_TRUE(fs::exists(prefix + "/share/man/man5")) << "only its own files, not the folders man pages share";
}

// The README's list of packages is the one the build installs from.
TEST(PackageList, TheReadmeNamesEachGroupAsPackagesTxtHasIt) {
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string readme = read(SOURCE_DIR "/README.md");
  std::istringstream list(read(SOURCE_DIR "/packages.txt"));
  int groups = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << line;
    std::string packages = line.substr(line.find_first_not_of(' ', colon + 1));
    EXPECT_NE(readme.find("`" + packages + "`"), std::string::npos) << "README lacks the group " << line;
    ++groups;
  }
  EXPECT_EQ(groups, 4) << "programs, tests, bench, fuzz";
}

}  // namespace
