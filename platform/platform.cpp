#include "platform/platform.h"

#include "platform/console.h"
#include "platform/process.h"

void PlatformStart(int argc, const char* const* argv, bool) {
  SetArguments(argc, argv);
  InstallSignalHandlers();
  ResetConsole();
}
