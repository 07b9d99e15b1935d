// The local screen in the sysop's character set: a terminal whose locale is not UTF-8 is sent
// no UTF-8 byte; its lines and corners come through its own line-drawing set, the other PC
// glyphs as plain ASCII. A UTF-8 terminal still gets every glyph in its Unicode form.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

struct Locale {
  const char* name;
  std::vector<std::string> env;
  bool utf8;
  const char* boxStart;   // the closing box's top row: its first two cells
  const char* boxEnd;     // and its last two
  const char* wallMark;   // what stands for the wall's ■ before each header
};

class SysopCharset : public ::testing::TestWithParam<Locale> {};

bool HasEightBitByte(const std::string& bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

TEST_P(SysopCharset, IsHonouredThroughAWholeCall) {
  const Locale& locale = GetParam();
  ScratchDir dir(true);
  dir.Write("mural.txt", CrLfLines({"Ann on 1/2/2027 at 9:05 wrote :", "hello"}));
  PtySession door;
  ASSERT_TRUE(door.Start(MURALDOOR_PATH, {"MURAL.CFG", "/L"}, dir.Path(), locale.env));
  ASSERT_TRUE(door.WaitForText("Please enter your name:")) << door.ScreenText();
  door.Send("Sam\r");
  ASSERT_TRUE(door.WaitForText("Please enter your line (ENTER to abort) :")) << door.ScreenText();
  EXPECT_EQ(door.RowText(3), std::string(locale.wallMark) + " Ann on 1/2/2027 at 9:05 wrote :") << door.ScreenText();
  door.Send("\r");
  ASSERT_TRUE(door.WaitForText("Press a key to return to")) << door.ScreenText();
  const std::string top = door.RowText(1);
  EXPECT_TRUE(top.starts_with(locale.boxStart)) << top;
  EXPECT_TRUE(top.ends_with(locale.boxEnd)) << top;
  door.Send("k");
  EXPECT_EQ(door.WaitExit(8000), 0);
  EXPECT_EQ(HasEightBitByte(door.Output()), locale.utf8);
  EXPECT_TRUE(door.TerminalModesAsAtStart());
}

// libvterm shows the line-drawing set's corners and lines as their Unicode forms.
const Locale kLocales[] = {
    {"C", {"LANG=C"}, false, "┌─", "─┐", "*"},
    {"Posix", {"LANG=POSIX"}, false, "┌─", "─┐", "*"},
    {"LcAllOverUtf8Lang", {"LC_ALL=C"}, false, "┌─", "─┐", "*"},
    {"LinuxConsoleType", {"LANG=C", "TERM=linux"}, false, "┌─", "─┐", "*"},
    {"Utf8", {"LANG=C.UTF-8"}, true, "╒═", "═╕", "■"},
};

INSTANTIATE_TEST_SUITE_P(Locales, SysopCharset, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The setup program draws through the same terminal host: its title bar's shades and block
// come through the line-drawing set in a locale that is not UTF-8.
TEST(SetupCharset, TitleBarWithoutUtf8) {
  ScratchDir dir;
  PtySession setup;
  ASSERT_TRUE(setup.Start(MURALSETUP_PATH, {}, dir.Path(), {"LANG=C"}));
  ASSERT_TRUE(setup.WaitForText("What type of Buletin Board System")) << setup.ScreenText();
  EXPECT_NE(setup.RowText(1).find("MuralBoard v1.3 configuration"), std::string::npos);
  EXPECT_FALSE(HasEightBitByte(setup.Output()));
  EXPECT_NE(setup.Output().find("\x1b(0"), std::string::npos) << "the line-drawing set is used";
  setup.Send("\x03");
  EXPECT_EQ(setup.WaitExit(), 130);
  EXPECT_TRUE(setup.TerminalModesAsAtStart());
}

}  // namespace
