/*
 * Decides where a COM port's line leads and takes the text that names it apart. PortLine chooses
 * the text by precedence, and ParseLineSetting turns such text into a LineSetting without opening
 * or connecting anything. Parse errors travel as returned text, with an empty string meaning
 * success, so callers must test the result before they use the setting. The descriptor checks only
 * query a handle and leave its state as it was.
 */
#include "platform/lines/lines.h"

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
// The subtraction makes COM1 slot 0. ValidPort must hold first, since a port below 1 would become
// a huge unsigned index.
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
  // A variable that is set but empty counts as unset, so the drop file's entry or the serial
  // device still applies.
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
  // Pipes and regular files are refused even when open.
  return S_ISSOCK(st.st_mode) || isatty(fd) == 1;
}

bool DescriptorIsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool PortLineIsStdio(int port) {
  ShortString line = PortLineFromEnvironment(port);
  return line.View().substr(0, line.View().find(',')) == "stdio";
}

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A decimal number of digits only, at most limit; false otherwise.
bool ReadNumber(std::string_view digits, uint32_t limit, uint32_t& value) {
  // Ten digits at most keep v below 10^10, far from overflowing 64 bits, so one check against
  // limit after the loop is enough. Leading zeros count towards the ten.
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > limit) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

ShortString Quoted(std::string_view s) {
  ShortString q("\"");
  q += s;
  q += '"';
  return q;
}

// "HOST:PORT", "[V6ADDRESS]:PORT" or "V6ADDRESS:PORT" (the last colon parts the port).
ShortString ReadHostPort(std::string_view what, std::string_view rest, bool anyPort, LineSetting& setting) {
  size_t colon = std::string_view::npos;
  std::string_view host;
  if (StartsWith(rest, "[")) {
    size_t close = rest.find(']');
    // When the bracket is the last character, substr yields an empty view rather than throwing,
    // and the missing colon is reported.
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":")
      return ShortString(what) + " needs [ADDRESS]:PORT after its name";
    // For "[::1]:23" close is 4, so host is "::1", colon is 5 and the port text is "23".
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    // The last colon is taken because a bare V6 address has colons of its own: "::1:23" splits
    // into "::1" and "23".
    colon = rest.rfind(':');
    if (colon == std::string_view::npos) return ShortString(what) + " needs HOST:PORT after its name";
    host = rest.substr(0, colon);
  }
  uint32_t port = 0;
  // anyPort is true for listen: alone, which may also leave the host empty: ":0" passes there and
  // fails for tcp:.
  if (!ReadNumber(rest.substr(colon + 1), 65535, port) || (port == 0 && !anyPort))
    return ShortString("the port ") + Quoted(rest.substr(colon + 1)) + " is not a number from 1 to 65535";
  if (host.empty() && !anyPort) return ShortString(what) + " needs a host name or address";
  setting.name = host;
  setting.port = static_cast<uint16_t>(port);
  return {};
}

}  // namespace

ShortString ParseLineSetting(std::string_view value, LineSetting& setting) {
  // Starts from the defaults so that nothing survives from an earlier parse. On an error the
  // setting may be partly filled, with kind already chosen.
  setting = LineSetting();
  // Options come off the end, so that a device path may hold a comma of its own.
  for (;;) {
    // "tcp:bbs:23,raw,utf8" loses utf8, then raw, and leaves "tcp:bbs:23". The first unknown word
    // ends the loop, so "/dev/a,b" stays whole.
    size_t comma = value.rfind(',');
    if (comma == std::string_view::npos) break;
    std::string_view option = value.substr(comma + 1);
    if (option == "raw")
      setting.raw = true;
    else if (option == "utf8")
      setting.utf8 = true;
    else
      break;
    value = value.substr(0, comma);
  }
  if (value.empty()) return "the line is empty";
  std::string_view head = value.substr(0, value.find(','));
  bool device = !StartsWith(head, "tcp:") && !StartsWith(head, "listen:") && !StartsWith(head, "fd:") &&
                head != "stdio";
  // Only a device path may keep a comma. For the other kinds, whatever follows the first one left
  // is an unknown option, so "stdio,foo" is refused here instead of being taken for a path.
  if (!device) {
    size_t comma = value.find(',');
    if (comma != std::string_view::npos) return ShortString("unknown option ") + Quoted(value.substr(comma + 1));
  }
  if (StartsWith(value, "tcp:")) {
    setting.kind = LineKind::kConnect;
    return ReadHostPort("tcp:", value.substr(4), false, setting);
  }
  if (StartsWith(value, "listen:")) {
    setting.kind = LineKind::kListen;
    return ReadHostPort("listen:", value.substr(7), true, setting);
  }
  if (StartsWith(value, "fd:")) {
    setting.kind = LineKind::kHandle;
    uint32_t fd = 0;
    // The limit is the largest int, so the cast below cannot change the number.
    if (!ReadNumber(value.substr(3), 0x7FFFFFFF, fd))
      return ShortString("the handle ") + Quoted(value.substr(3)) + " is not a number";
    setting.fd = static_cast<int>(fd);
    return {};
  }
  if (head == "stdio") {
    setting.kind = LineKind::kStdio;
    return {};
  }
  setting.kind = LineKind::kDevice;
  setting.name = value;
  // ShortString cuts text that is too long, so differing lengths show that the path lost its end;
  // a cut path could name another device.
  if (setting.name.Length() != static_cast<int>(value.size())) return "the device name is longer than 255 characters";
  return {};
}
