// The door's own logic, from its first screen to the caller's return to the board.
#pragma once

void DoorMain();
