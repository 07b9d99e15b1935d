// Line values (MURAL_COMn) of any bytes: either a reason or a line, and a line's parts are
// what the value said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  LineSpec spec;
  ShortString reason = ParseLineSpec(value, spec);
  if (!reason.Empty()) return 0;
  switch (spec.kind) {
    case LineKind::kConnect:
      if (spec.port == 0 || spec.name.Empty()) std::abort();
      break;
    case LineKind::kHandle:
      if (spec.fd < 0) std::abort();
      break;
    case LineKind::kDevice:
      if (spec.name.Empty()) std::abort();
      break;
    case LineKind::kListen:
    case LineKind::kStdio:
      break;
  }
  return 0;
}
