// muraldoor: the one-liner door. A board runs it with the configuration file as
// argument 1 and, optionally, "/L" (local logon) or an IRQ number as argument 2.
#include "door/mainflow.h"
#include "platform/lines.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
  // A caller on standard I/O owns stdin/stdout, whichever port leads there: the local screen
  // is then kept in memory only, and no byte of the caller's is read as a sysop key.
  bool callerOnStdio = false;
  for (int port = kFirstComPort; port <= kLastComPort; ++port) callerOnStdio = callerOnStdio || PortLineIsStdio(port);
  PlatformStart(argc, argv, callerOnStdio);
  DoorStartup();
  DoorMain();
  Halt(0);
}
