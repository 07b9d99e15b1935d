// The door's settings from lines 6-10 of "MURAL.CFG".
#include <cerrno>
#include <string>

#include "door/settings.h"
#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "tests/fakes/fakes.h"

namespace {

constexpr const char* kBoardLines = "GAP\r\nC:\\BBS\\\r\nThe Board\r\nSysop\r\n0\r\n";

struct SettingsCase {
  const char* name;
  std::string doorLines;  // what follows line 5
  bool askForKey, keepLog;
  int16_t headerColor, lineColor, minSecurity;
};

// GoogleTest finds this by the argument's type and uses it to print a parameter, instead of
// dumping the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }


class SettingsTest : public PlatformTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, ReadsLinesSixToTen) {
  const SettingsCase& c = GetParam();
  WriteFile("mural.cfg", kBoardLines + c.doorLines);  // found whatever the letter case
  // No row expects 99, so a number that ReadDoorSettings leaves untouched fails the test. The
  // false flags are caught likewise by the rows that expect true.
  DoorSettings = DoorSettingsRecord{false, false, 99, 99, 99};
  EXPECT_EQ(RunToEnd(ReadDoorSettings), -1);
  EXPECT_EQ(DoorSettings.AskForKey, c.askForKey);
  EXPECT_EQ(DoorSettings.KeepLog, c.keepLog);
  EXPECT_EQ(DoorSettings.HeaderColor, c.headerColor);
  EXPECT_EQ(DoorSettings.LineColor, c.lineColor);
  EXPECT_EQ(DoorSettings.MinSecurityLevel, c.minSecurity);
}

// Numbers keep their low 16 bits: 65548 - 65536 = 12 and 70000 - 65536 = 4464. Colours and level
// are read differently: a blank after a colour makes it 0, while the level skips blanks and empty
// lines and ends at the next blank, so "  -$1F rest" is -31.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsTest,
    testing::Values(
        SettingsCase{"Usual", "Y\r\nY\r\n12\r\n11\r\n10\r\n", true, true, 12, 11, 10},
        SettingsCase{"OnlyNMeansNo", "N\r\nn\r\n1\r\n2\r\n3\r\n", false, false, 1, 2, 3},
        SettingsCase{"WordNoMeansYes", "no\r\nNO\r\n1\r\n2\r\n3\r\n", true, true, 1, 2, 3},
        SettingsCase{"NWithBlankMeansYes", "N \r\n\r\n1\r\n2\r\n3\r\n", true, true, 1, 2, 3},
        SettingsCase{"ColourWithTrailingBlankIsBlack", "Y\r\nY\r\n12 \r\nred\r\n0\r\n", true, true, 0, 0, 0},
        SettingsCase{"ColourAfterBlanksAndInHex", "Y\r\nY\r\n   12\r\n$c\r\n0\r\n", true, true, 12, 12, 0},
        SettingsCase{"ColourKeepsLow16Bits", "Y\r\nY\r\n65548\r\n-1\r\n0\r\n", true, true, 12, -1, 0},
        SettingsCase{"LevelKeepsLow16Bits", "Y\r\nY\r\n1\r\n1\r\n70000\r\n", true, true, 1, 1, 4464},
        SettingsCase{"LevelNegativeAndHex", "Y\r\nY\r\n1\r\n1\r\n  -$1F rest\r\n", true, true, 1, 1, -31},
        SettingsCase{"LevelOnALaterLine", "Y\r\nY\r\n1\r\n1\r\n\r\n\r\n  20\r\n", true, true, 1, 1, 20},
        SettingsCase{"OnlyFiveLines", "", true, true, 0, 0, 0},
        SettingsCase{"LoneLineFeeds", "N\nN\n9\n14\n50\n", false, false, 9, 14, 50}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

class SettingsFailureTest : public PlatformTest {};

TEST_F(SettingsFailureTest, FailuresStopTheDoorWithTheirDosError) {
  struct Case {
    const char* file;  // nullptr: no configuration file at all
    int exitCode;
  } cases[] = {
      {nullptr, DosError::kFileNotFound},
      {"Y\r\nY\r\n1\r\n1\r\n10x\r\n", DosError::kInvalidNumericFormat},
  };
  // The row without a file has to come first, because a file written by one row is still there for
  // the next.
  for (const Case& c : cases) {
    if (c.file) WriteFile("MURAL.CFG", kBoardLines + std::string(c.file));
    EXPECT_EQ(RunToEnd(ReadDoorSettings), c.exitCode);
    EXPECT_NE(ScreenRow(1).find("MURAL.CFG"), std::string::npos) << ScreenRow(1);
    // Resets the console so that the name found on row 1 belongs to the row being run.
    ResetConsole();
  }
}

TEST_F(SettingsFailureTest, AReadErrorStopsTheDoorWithItsDosError) {
  WriteFile("MURAL.CFG", kBoardLines + std::string("N\r\nN\r\n1\r\n2\r\n3\r\n"));
  // The hook's result is an errno value, and 0 lets the operation go on. Only reads fail here, so
  // the file is found and its contents are valid.
  SetFileFaultHook([](FileOp op) { return op == FileOp::Read ? EIO : 0; });
  int code = RunToEnd(ReadDoorSettings);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(code, DosError::kDiskReadError) << "not taken as a file of missing lines";
  EXPECT_NE(ScreenRow(1).find("MURAL.CFG"), std::string::npos) << ScreenRow(1);
}

}  // namespace
