// muraldoor: the one-liner door. A board runs it with the configuration file as
// argument 1 and, optionally, "/L" (local logon) or an IRQ number as argument 2.
#include "door/mainflow.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
  PlatformStart(argc, argv, false);
  DoorStartup();
  DoorMain();
  Halt(0);
}
