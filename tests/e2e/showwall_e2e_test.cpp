// muraldoor --show-wall, as a sysop looks at a board's wall from a shell: what callers see,
// in the folder's colours on a terminal, plain text into a pipe, in the terminal's character set.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// The wall's 16 lines as the file holds them (CR LF).
std::vector<std::string> WallLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string rest = text;
  for (size_t at; (at = rest.find("\r\n")) != std::string::npos; rest.erase(0, at + 2)) lines.push_back(rest.substr(0, at));
  return lines;
}

// What the door shows of a wall: an empty line, then each entry's ■ and header, and its
// line indented by two blanks.
std::string AsShown(const std::vector<std::string>& wall, const std::string& box) {
  std::string shown = "\n";
  for (size_t i = 0; i + 1 < wall.size() && i < 16; i += 2) shown += box + " " + wall[i] + "\n  " + wall[i + 1] + "\n";
  return shown;
}

bool HasEightBitByte(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

TEST(ShowWall, IntoAPipeIsPlainText) {
  ScratchDir dir(true);
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {"--show-wall"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, AsShown(WallLines(dir.Read("mural.txt")), "■"));

  // Named from elsewhere, the folder's own wall; in a locale that is not UTF-8, ASCII only.
  ScratchDir elsewhere;
  run = RunWithoutTerminal(MURALDOOR_PATH, {"--show-wall", dir.Path()}, elsewhere.Path(), {}, 5000, {"LANG=C"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, AsShown(WallLines(dir.Read("mural.txt")), "*"));
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> env;
  const char* box;
  bool eightBit;
};

class ShowWallInTerminal : public ::testing::TestWithParam<TerminalCase> {};

// The folder's colours: ■ in yellow, headers in MURAL.CFG's line 8 (12), lines in line 9 (11).
TEST_P(ShowWallInTerminal, IsInTheFoldersColoursAndLeavesTheTerminalAlone) {
  const TerminalCase& c = GetParam();
  ScratchDir dir(true);
  const std::vector<std::string> wall = WallLines(dir.Read("mural.txt"));
  PtySession pty;
  ASSERT_TRUE(pty.Start(MURALDOOR_PATH, {"--show-wall"}, dir.Path(), c.env));
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_EQ(pty.RowText(2), std::string(c.box) + " " + wall[0]);
  EXPECT_EQ(pty.RowText(3), "  " + wall[1]);
  EXPECT_EQ(pty.RowText(17), "  " + wall[15]);
  EXPECT_EQ(pty.ColoursAt(1, 2).foreground, 14);
  EXPECT_EQ(pty.ColoursAt(3, 2).foreground, 12);
  EXPECT_EQ(pty.ColoursAt(3, 3).foreground, 11);
  EXPECT_EQ(HasEightBitByte(pty.Output()), c.eightBit);
  EXPECT_TRUE(pty.TerminalModesAsAtStart());
  EXPECT_FALSE(pty.AltScreen());
  // The colours are put back for the shell.
  EXPECT_EQ(pty.ColoursAt(1, 19).foreground, 7);
}

INSTANTIATE_TEST_SUITE_P(Locales, ShowWallInTerminal,
                         ::testing::Values(TerminalCase{"Utf8", {}, "■", true}, TerminalCase{"C", {"LANG=C"}, "*", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wall edited by hand may hold an ESC: it is not sent to act on the sysop's terminal, and
// the rest of its line shows as text.
TEST(ShowWall, SendsNoControlCharacterOfTheWall) {
  ScratchDir dir(true);
  dir.Write("mural.txt", CrLfLines({"Eve on 1/1/2027 at 0:00 wrote :", "hi \x1b[2J\x07there"}));
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {"--show-wall"}, dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("\n  hi [2Jthere\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.out.find('\x07'), std::string::npos);
}

// What cannot be shown is said as the door says it, with the door's exit code; nothing is written.
TEST(ShowWall, WithoutAWallSaysSoAsTheDoorDoes) {
  ScratchDir dir;
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {"--show-wall"}, dir.Path());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "■ ERROR: Unable to open file mural.txt (DOS error 2, file not found)\n");
  EXPECT_TRUE(fs::is_empty(dir.Path()));

  run = RunWithoutTerminal(MURALDOOR_PATH, {"--show-wall", dir.File("gone")}, dir.Path());
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("muraldoor: cannot show the wall of " + dir.File("gone") + ": path not found (DOS error 3)"),
            std::string::npos)
      << run.err;
}

// Without settings the wall is shown in the setup program's colours (12 and 11), never in the
// colour 0 that would hide it.
TEST(ShowWall, WithoutSettingsTakesTheSetupColours) {
  ScratchDir dir(true);
  fs::remove(dir.File("MURAL.CFG"));
  PtySession pty;
  ASSERT_TRUE(pty.Start(MURALDOOR_PATH, {"--show-wall"}, dir.Path()));
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_EQ(pty.ColoursAt(3, 2).foreground, 12);
  EXPECT_EQ(pty.ColoursAt(3, 3).foreground, 11);
}

}  // namespace
