// The setup dialogue: ten questions, one line of "mural.cfg" each.
#pragma once

// Returns the exit code: 0, or a DOS error number when "mural.cfg" could not be written.
int SetupDialogue();
