// muraldoor: the one-liner door. A board runs it with the configuration file as
// argument 1 and, optionally, "/L" (local logon) or an IRQ number as argument 2.
#include "door/mainflow.h"
#include "platform/lines.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
  // A caller on standard I/O owns stdin/stdout: the local screen is then kept in memory only.
  PlatformStart(argc, argv, PortLineIsStdio(1));
  DoorStartup();
  DoorMain();
  Halt(0);
}
