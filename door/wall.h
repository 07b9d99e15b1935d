// The one-liner wall: "mural.txt", eight entries of a header line and a text line, oldest first.
#pragma once

#include "platform/base/shortstring.h"

// Shows the eight entries in the settings' header and line colours.
void ShowWall();
// Puts line on the wall as the newest entry in place of the oldest. A failure stops the
// door (the wall is then untouched).
void AddToWall(const ShortString& line);
