#include "door/tools.h"

#include <string_view>

#include "door/check.h"
#include "door/wallview.h"
#include "platform/platform.h"

bool RunSysopTool(int argc, const char* const* argv, int& exitCode) {
  if (argc < 2) return false;
  const std::string_view tool = argv[1];
  if (tool != "--check" && tool != "--show-wall") return false;
  // No terminal is taken over: what the tools say goes to stdout as lines.
  PlatformStart(1, argv, true);
  if (tool == "--check")
    exitCode = CheckDoorFolder(argc > 2 ? argv[2] : "MURAL.CFG", argc > 3 ? argv[3] : "");
  else
    exitCode = ShowWallOfFolder(argc > 2 ? argv[2] : "");
  return true;
}
