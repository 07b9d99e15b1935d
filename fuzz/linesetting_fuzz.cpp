// Line values (MURAL_COMn) of any bytes: either a reason or a line, and a line's parts are
// what the value said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/lines/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  LineSetting setting;
  ShortString reason = ParseLineSetting(value, setting);
  if (!reason.Empty()) return 0;
  switch (setting.kind) {
    case LineKind::kConnect:
      if (setting.port == 0 || setting.name.Empty()) std::abort();
      break;
    case LineKind::kHandle:
      if (setting.fd < 0) std::abort();
      break;
    case LineKind::kDevice:
      if (setting.name.Empty()) std::abort();
      break;
    case LineKind::kListen:
    case LineKind::kStdio:
      break;
  }
  return 0;
}
