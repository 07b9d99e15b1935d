// Start-up and shut-down of the door program, and two small shared operations.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/base/shortstring.h"

extern bool LocalLogon;

// Every part of the runtime and of the stand-in below it as a freshly started program has
// it: the caller record, the serial driver, the screens and flags, a fresh machine.
void ResetRuntime();

void DoorStartup();
void ReadConfiguration();
void DoorShutdown();
// The stops on a failure (StopWithMessage, StopWithDosError) and FileExists are in
// runtime/stops.h, below everything that can fail.
