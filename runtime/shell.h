// The sysop's drop to a command shell (Alt-D) while the caller waits on line.
#pragma once

// Tells the caller, runs the sysop's shell on the local terminal and, once it has ended,
// puts the current directory and both screens back. Nothing happens without a local
// terminal. Ends the door with the DOS error number when the directory cannot be entered
// again.
void DosShell();
