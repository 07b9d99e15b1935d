// The sysop's substitution list "MURAL.JKR", applied to a caller's line before it goes on the wall.
#pragma once

#include "platform/base/shortstring.h"

constexpr int kLineLimit = 77;  // the longest line a caller can put on the wall

// A line longer than 77 characters keeps its first 76.
inline void CutToLimit(ShortString& line) {
  if (line.Length() > kLineLimit) line.Truncate(kLineLimit - 1);
}

void ApplySubstitutions(ShortString& typedLine);
