#include "runtime/callerline.h"

#include "platform/terminal/console.h"
#include "platform/lines/lineopen.h"
#include "platform/machine/machine.h"
#include "platform/system/process.h"

namespace {

int connectedPort = 0;

void TellWaiting(std::string_view text) {
  ReportLineMessage(ShortString("\xFE ") + text);
  FlushScreen();  // the wait that follows is not the platform's: show it now
}

}  // namespace

void ConnectCallerLine(int port) {
  if (port < kFirstComPort || port > kLastComPort) return;
  // A port wired up already (a test's in-memory line) keeps its line.
  if (TheMachine().uarts[static_cast<size_t>(port - kFirstComPort)].AttachedLine()) return;
  ShortString reason;
  Line* line = OpenPortLine(port, reason, TellWaiting);
  if (!line) {
    if (StopRequested()) Halt(0);  // SIGHUP or SIGTERM while waiting for the caller
    ReportLineProblem(ShortString("\xFE COM") + IntToStr(port) + ": " + reason);
  }
  AttachLine(port, line);  // none: a dead line, without carrier
  connectedPort = port;
}

void DisconnectCallerLine() {
  if (connectedPort != 0) DetachLine(connectedPort);
  connectedPort = 0;
  ClosePortLines();
}
