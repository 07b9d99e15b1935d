// What MURAL_COM1 .. MURAL_COM4 may hold: any text. The port's line is the value cut at 255
// characters, a drop file's line comes only when the variable is empty, and the caller is on
// standard I/O exactly when the part before the first comma is "stdio". The parsers of the
// line kinds add their checks here.
// Input: a byte that picks the port (1-4) and whether a drop file named a line, then the value.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lines/lines.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr const char* kNames[] = {"MURAL_COM1", "MURAL_COM2", "MURAL_COM3", "MURAL_COM4"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int port = data[0] % 4 + 1;
  const bool dropped = (data[0] & 4) != 0;
  // An environment value ends at its first NUL.
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.substr(0, value.find('\0'));

  ClearPortLines();
  for (const char* name : kNames) unsetenv(name);
  if (dropped) SetPortLine(port, "fd:5");
  setenv(kNames[port - 1], value.c_str(), 1);

  const std::string_view kept = std::string_view(value).substr(0, ShortString::kMaxLength);
  Check(PortLineFromEnvironment(port) == kept);
  const ShortString line = PortLine(port);
  if (!value.empty())
    Check(line == kept);
  else
    Check(line == (dropped ? std::string("fd:5") : "/dev/ttyS" + std::to_string(port - 1)));
  Check(PortLineIsStdio(port) == (kept.substr(0, kept.find(',')) == "stdio"));
  for (int other = 1; other <= 4; ++other)
    if (other != port) Check(!PortLineIsStdio(other));
  unsetenv(kNames[port - 1]);
  return 0;
}
