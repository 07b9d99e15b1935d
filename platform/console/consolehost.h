// platform/console: the sysop console of a headless door: the door's side (here), the
// messages both sides speak (consoleproto.h) and the client of `muraldoor --attach`
// (attach.h). It stands on the terminal room, whose screen, keyboard and drawing it shares.
//
// The sysop console of a door that runs without a terminal: its local screen and keyboard
// offered on a UNIX-domain socket, to which `muraldoor --attach` connects from any terminal.
// While a console is attached, every change of the screen goes to it and its keys are the
// local keyboard's; while none is, the socket costs one more descriptor in the wait.
#pragma once

#include <sys/types.h>

#include <array>
#include <string_view>

// Offers the console of the call on node (the drop file's node number) for callerName.
// Only a headless program offers one; MURAL_CONSOLE=off offers none, MURAL_CONSOLE=PATH puts
// the socket at PATH instead of "mural-nodeN.console" in the current folder. A socket that
// cannot be made is said in one line on stderr and the call goes on without. The socket is
// removed when the program ends (its terminal host's shutdown).
void OfferConsole(int node, std::string_view callerName);

// Runs when an attached console goes away (detached, closed, dropped).
void SetConsoleGoneAction(void (*action)());

// The socket's path as it was made (relative to the folder the door started in), or empty.
std::string_view ConsoleSocketPath();

// Who is on the other end of a console's socket, as the system vouches for it.
struct ConsolePeer {
  uid_t uid = 0;
  gid_t gid = 0;
  std::array<gid_t, 32> groups{};  // supplementary groups, as many as fit
  int groupCount = 0;
};
// The door's own user; or, where the door folder is group-writable (a shared-group set-up),
// a member of the folder's group.
bool ConsolePeerAllowed(const ConsolePeer& peer, uid_t doorUser, bool groupOpen, gid_t folderGroup);
