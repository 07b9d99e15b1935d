// The door's own logic, from its first screen to the caller's return to the board.
#pragma once

void DoorMain();

// The whole program, every layer, as freshly started (tests and benchmarks build on it).
void ResetDoor();
