// muraldoor --show-wall: the wall as callers see it, shown in a shell without a call.
#pragma once

#include <string_view>

// Shows the wall of folder (empty: the current directory) on stdout, through the door's own
// ShowWall in the folder's colours: in the terminal's character set, in colour when stdout is
// a terminal, plain text otherwise. 0, or the door's exit code when it could not read the wall.
int ShowWallOfFolder(std::string_view folder);
