// Where each COM port leads. A port's line is named by MURAL_COM1 .. MURAL_COM4 in the
// environment; a drop file may name one too (a socket handed over by the board, "fd:5");
// otherwise COM1 .. COM4 are the serial devices /dev/ttyS0 .. /dev/ttyS3.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/shortstring.h"

constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 4;

// The line of COM port (1-4): the environment first, then what a drop file set, then the
// serial device. Empty for a port outside 1-4.
ShortString PortLine(int port);
// MURAL_COMn as set in the environment (cut at 255); empty when unset or port is not 1-4.
ShortString PortLineFromEnvironment(int port);
// Named by a drop file; the environment still wins (the sysop's word is the last one).
void SetPortLine(int port, std::string_view line);
void ClearPortLines();  // forgets what drop files set
// MURAL_COMn names standard I/O, with or without options after a comma ("stdio,utf8"):
// the caller is on stdin/stdout, so the local screen is headless and has no keyboard.
bool PortLineIsStdio(int port);

// fd is an open descriptor that can carry a call: a socket or a terminal.
bool DescriptorUsable(int fd);
bool DescriptorIsSocket(int fd);

// What a line value names.
enum class LineKind : uint8_t {
  kDevice,   // a serial device or pty: "/dev/ttyS0"
  kConnect,  // "tcp:HOST:PORT": the door connects to the caller
  kListen,   // "listen:HOST:PORT": the door waits for one caller
  kHandle,   // "fd:N": a socket or terminal handed over by the board
  kStdio,    // "stdio": the caller is on standard input and output
};

// A line value taken apart. Options follow after commas: ",raw" (no telnet on a socket) and
// ",utf8" (the caller's terminal speaks UTF-8).
struct LineSetting {
  LineKind kind = LineKind::kDevice;
  ShortString name;   // the device's path, or the host (empty for listen: every address)
  uint16_t port = 0;  // tcp: 1-65535; listen: 0 takes any free port
  int fd = -1;        // fd:N
  bool raw = false;
  bool utf8 = false;
};

// Reads a line value into setting; returns why it names no line (empty when it names one).
ShortString ParseLineSetting(std::string_view value, LineSetting& setting);
