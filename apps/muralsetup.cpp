// muralsetup: asks the sysop ten questions and writes "mural.cfg" in the current directory.
#include "platform/platform.h"
#include "platform/process.h"
#include "setup/setup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv, false);
  Halt(SetupDialogue());
}
