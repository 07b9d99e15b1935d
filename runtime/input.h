// Key and line input with the carrier, time and inactivity limits, and the sysop's keys.
#pragma once

#include <cstdint>

#include "platform/shortstring.h"

uint8_t DoorReadKey();
void DoorReadLine(ShortString& line);
uint8_t ReadLocalKey();

extern bool ChatActive;

void ResetInput();  // no chat under way
