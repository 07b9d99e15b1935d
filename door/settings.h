// The door's own settings: lines 6-10 of "MURAL.CFG" in the current directory.
#pragma once

#include <cstdint>

struct DoorSettingsRecord {
  bool AskForKey = true;
  bool KeepLog = true;
  int16_t HeaderColor = 0;
  int16_t LineColor = 0;
  int16_t MinSecurityLevel = 0;
};

extern DoorSettingsRecord DoorSettings;

void ResetDoorSettings();

// Reads "MURAL.CFG": lines 1-5 are passed over, lines 6-10 kept. A missing file or a
// number-format error on line 10 is a failure of the door's file handling.
void ReadDoorSettings();
