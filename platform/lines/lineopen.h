// platform/lines: what the UARTs' line side is wired to: the port settings (MURAL_COMn,
// lines.h), serial devices through termios, sockets with the telnet engine, standard I/O,
// UTF-8 for the caller's terminal, and the opening of a port's line (here). It stands on the
// rooms below, the terminal included (a line that cannot be reached is told on the screen).
//
// Opening the line of a COM port: what PortLine names, taken apart and made a Line, in
// storage fixed at build time (one backend of each kind per port, no heap).
#pragma once

#include "platform/machine/line.h"
#include "platform/lines/lines.h"
#include "platform/base/shortstring.h"
#include "platform/lines/socketline.h"

// Opens the line of COM port (1-4) as PortLine names it. Returns the line, or nullptr with the
// reason it cannot be reached (a bad value, no such device, refused, a handle not open). For
// listen: the wait for the caller blocks here, after notice has been told the address; a stop
// signal ends it (the reason says so, StopRequested then holds). An open line of the port is
// closed first.
Line* OpenPortLine(int port, ShortString& reason, LineNotice notice = nullptr);
// Opens the line a value names (as OpenPortLine, for a value from elsewhere).
Line* OpenLineAs(int port, std::string_view value, ShortString& reason, LineNotice notice = nullptr);
// A message about a line for the sysop: on the local screen, and on stderr as well unless
// stderr is the terminal that shows the local screen.
void ReportLineMessage(std::string_view message);
// The same for a line that cannot be reached; when stderr is the local screen's terminal, it
// shows the message once the program has given the terminal back, so the reason outlasts the call.
void ReportLineProblem(std::string_view message);
// The caller on port (1-4) asked not to have its keys echoed (a telnet client in line mode
// that answered the door's WILL ECHO with DONT ECHO): its terminal shows them itself.
bool PortLineEchoRefused(int port);
// Sends what is left, puts back terminals' modes and closes every line opened.
void ClosePortLines();
