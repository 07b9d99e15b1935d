// The setup dialogue: ten questions, one line of "mural.cfg" each.
#pragma once

// Returns the exit code: 0; a DOS error number when "mural.cfg" could not be written;
// 1 when there is no terminal to ask the questions on (the file is then left alone).
int SetupDialogue();
