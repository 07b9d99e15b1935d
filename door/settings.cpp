// The door's own settings, read once per run from lines 6-10 of "MURAL.CFG" in the current
// directory (lines 1-5 belong to start-up and are passed over unchecked).
#include "door/settings.h"

#include "door/fileerror.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"

DoorSettingsRecord DoorSettings;

void ResetDoorSettings() { DoorSettings = DoorSettingsRecord{}; }

namespace {

constexpr std::string_view kConfigName = "MURAL.CFG";
constexpr int kBoardLines = 5;

// Only a line of exactly "N" or "n" means no; anything else, an empty line too, means yes.
bool YesNoLine(const ShortString& line) { return !(line.Length() == 1 && (line[0] == 'N' || line[0] == 'n')); }

int16_t ColourLine(const ShortString& line) { return static_cast<int16_t>(ConvertNumberText(line)); }

}  // namespace

void ReadDoorSettings() {
  TextReader config;
  int error = config.Open(kConfigName);
  if (error != 0) DoorFileFailure("Unable to open file MURAL.CFG in the current directory", error);

  ShortString line;
  for (int i = 0; i < kBoardLines; ++i) config.SkipLine();
  config.ReadLine(line);
  DoorSettings.AskForKey = YesNoLine(line);
  config.ReadLine(line);
  DoorSettings.KeepLog = YesNoLine(line);
  config.ReadLine(line);
  DoorSettings.HeaderColor = ColourLine(line);
  config.ReadLine(line);
  DoorSettings.LineColor = ColourLine(line);
  DoorSettings.MinSecurityLevel = static_cast<int16_t>(config.ReadNumber());  // the low 16 bits

  error = config.Close();
  if (error == DosError::kInvalidNumericFormat)
    DoorFileFailure("Line 10 of MURAL.CFG (minimum security level) is not a number", error);
  if (error != 0) DoorFileFailure("Unable to read file MURAL.CFG", error);
}
