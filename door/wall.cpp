// Stand-in until the wall lands.
#include "door/wall.h"

void ShowWall() {}
void AddToWall(const ShortString&) {}
