// Stand-in until the substitutions land.
#include "door/substitute.h"

void ApplySubstitutions(ShortString&) {}
