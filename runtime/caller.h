// The caller record: what the door knows about the caller and the call.
#pragma once

#include <cstdint>

#include "platform/base/shortstring.h"

struct CallerRecord {
  ShortString UserName;
  ShortString FirstName;
  ShortString DoorName;
  ShortString UserCity;
  ShortString UserPhone;
  bool AnsiMode = true;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;  // 0: a local call, nothing goes to a serial port
  int16_t MinutesLeft = 60;
  ShortString BbsName;
  ShortString SysopName;
  int32_t LockedBaud = 0;
  ShortString BbsPath;
  ShortString UserHandle;
  bool ErrorCorrecting = false;
  int16_t NodeNumber = 1;
  int16_t IrqOverride = 0;
  int16_t ComPort = 0;  // 1-4; anything else: no serial port
};

extern CallerRecord CallerInfo;

void ResetCaller();  // the record as a fresh program has it
