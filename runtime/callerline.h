// The caller's line: what the COM port of a remote call leads to, opened as the call starts
// and wired to the port's UART; given back as the door ends.
#pragma once

// Opens the line of port (1-4) and attaches it to the port's UART. A line that cannot be
// reached is reported once, with its reason, on the local screen and on stderr; the call
// then goes on as one whose carrier is lost. A stop signal during the wait for a listening
// line's caller ends the program.
void ConnectCallerLine(int port);
// Detaches and closes every line: what is left is sent, a terminal's mode is put back.
void DisconnectCallerLine();
