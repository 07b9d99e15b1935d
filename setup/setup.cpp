// Stand-in until the dialogue lands.
#include "setup/setup.h"

int SetupDialogue() { return 0; }
