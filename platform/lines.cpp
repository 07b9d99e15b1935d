/*
 * Picks the text that names a COM port's line: the environment variable first, then a process-wide
 * table that SetPortLine fills, then a fixed serial device path. An entry in that table stays
 * until it is set again or ClearPortLines empties it. A port outside the range gives an empty
 * string or is ignored.
 */
#include "platform/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace {

constexpr int kPorts = kLastComPort - kFirstComPort + 1;

// What a drop file named for each port; empty: nothing.
std::array<ShortString, kPorts> droppedLines;

constexpr std::array<const char*, kPorts> kEnvironmentNames = {"MURAL_COM1", "MURAL_COM2", "MURAL_COM3", "MURAL_COM4"};
constexpr std::array<const char*, kPorts> kSerialDevices = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

bool ValidPort(int port) { return port >= kFirstComPort && port <= kLastComPort; }
// Call ValidPort first: port 0 would wrap to a huge index.
size_t Slot(int port) { return static_cast<size_t>(port - kFirstComPort); }

}  // namespace

ShortString PortLineFromEnvironment(int port) {
  if (!ValidPort(port)) return {};
  const char* value = std::getenv(kEnvironmentNames[Slot(port)]);
  return value ? ShortString(value) : ShortString();
}

ShortString PortLine(int port) {
  if (!ValidPort(port)) return {};
  ShortString line = PortLineFromEnvironment(port);
  if (!line.Empty()) return line;
  if (!droppedLines[Slot(port)].Empty()) return droppedLines[Slot(port)];
  return kSerialDevices[Slot(port)];
}

void SetPortLine(int port, std::string_view line) {
  if (ValidPort(port)) droppedLines[Slot(port)] = line;
}

void ClearPortLines() {
  for (ShortString& line : droppedLines) line.Clear();
}

bool DescriptorUsable(int fd) {
  if (fd < 0) return false;
  if (fcntl(fd, F_GETFD) == -1) return false;  // not open
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return S_ISSOCK(st.st_mode) || isatty(fd) == 1;
}

bool PortLineIsStdio(int port) {
  ShortString line = PortLineFromEnvironment(port);
  // Without a comma, find gives npos and substr keeps the whole text, so "stdio" and "stdio,utf8"
  // both match. A drop file's entry is not consulted.
  return line.View().substr(0, line.View().find(',')) == "stdio";
}
