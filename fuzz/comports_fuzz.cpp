// What MURAL_COM1 .. MURAL_COM4 may hold: any text. The port's line is the value cut at 255
// characters, a drop file's line comes only when the variable is empty, and the caller is on
// standard I/O exactly when the part before the first comma is "stdio". The parsers of the
// line kinds add their checks here.
// Input: a byte that picks the port (1-4) and whether a drop file named a line, then the value.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lines/lines.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr const char* kNames[] = {"MURAL_COM1", "MURAL_COM2", "MURAL_COM3", "MURAL_COM4"};

// The variables are set with putenv from buffers of this target's own, one a port, used
// again for every input: setenv keeps a copy of every value it was ever given (the C
// library cannot know whether a caller still holds one), so millions of inputs would grow
// without end. A value past a few kilobytes is cut there; the door keeps 255 characters.
constexpr size_t kLongestValue = 4096;
std::array<std::array<char, 16 + kLongestValue + 1>, 4> entries;

void SetPortVariable(int port, const std::string& value) {
  char* entry = entries[static_cast<size_t>(port - 1)].data();
  size_t at = strlen(kNames[port - 1]);
  memcpy(entry, kNames[port - 1], at);
  entry[at++] = '=';
  memcpy(entry + at, value.data(), value.size());
  entry[at + value.size()] = '\0';
  putenv(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int port = data[0] % 4 + 1;
  const bool dropped = (data[0] & 4) != 0;
  // An environment value ends at its first NUL.
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.substr(0, value.find('\0'));
  if (value.size() > kLongestValue) value.resize(kLongestValue);

  ClearPortLines();
  for (const char* name : kNames) unsetenv(name);
  if (dropped) SetPortLine(port, "fd:5");
  SetPortVariable(port, value);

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
