// muraldoor: the one-liner door. A board runs it with the configuration file as
// argument 1 and, optionally, "/L" (local logon) or an IRQ number as argument 2.
#include <cstring>

#include "door/mainflow.h"
#include "door/tools.h"
#include "platform/console/attach.h"
#include "platform/lines/lines.h"
#include "platform/platform.h"
#include "platform/system/process.h"
#include "runtime/dropfiles.h"
#include "runtime/startup.h"

namespace {

// Sorts the command line into ways to run and carries out one of them. An information option, a
// sysop tool or an attached console is tried first, in that order, and each ends main with its own
// exit code. Whatever is left is a call: the code settles whether the caller sits on standard
// input and output, hands that answer to PlatformStart, then runs DoorStartup, DoorMain and Halt
// in turn.
constexpr const char* kVersion = "muraldoor (MuralBoard for Linux) 1.3\n";

// Adjacent literals join into one string, so each text line carries its own \n; without it two
// lines would run together. The options named here must agree with the list in main, and the exit
// codes with what the program returns.
constexpr const char* kUsage =
    "Usage: muraldoor CONFIG [/L | IRQ]\n"
    "       muraldoor --check [CONFIG [/L | IRQ]]\n"
    "       muraldoor --show-wall [FOLDER]\n"
    "       muraldoor --attach [SOCKET | NODE]\n"
    "       muraldoor -h | --help | --version\n"
    "\n"
    "The one-liner door of MuralBoard v1.3. A board runs it in the door folder while a\n"
    "caller is on line, after writing its drop file. The caller sees the wall, adds a line\n"
    "to it and is sent back to the board.\n"
    "\n"
    "  CONFIG  the configuration file: its lines 1-5 (board type, folder of the drop file,\n"
    "          board name, sysop name, locked speed) are read from it; lines 6-10 (the\n"
    "          door's own settings) always from MURAL.CFG in the current folder\n"
    "  /L      local logon: no drop file is read, the sysop types a name; a local caller\n"
    "          has security level 0\n"
    "  IRQ     0-15: the serial port's interrupt line, where it is not the standard one\n"
    "\n"
    "Sysop tools, run in the door folder without a call (they write nothing, open no line):\n"
    "  --check [CONFIG [/L | IRQ]]  reads what a call would read (CONFIG, by default\n"
    "          MURAL.CFG, the drop file it names, the wall, MURAL.JKR, MURAL_COM1-4) and\n"
    "          prints one line per finding: FILE:LINE, what is wrong, what the door would\n"
    "          do; exit code 0 when a call would run, 1 when it would not\n"
    "  --show-wall [FOLDER]  the wall of FOLDER (by default the current one) as callers\n"
    "          see it, in its colours when standard output is a terminal, plain text\n"
    "          otherwise\n"
    "\n"
    "Environment:\n"
    "  MURAL_COM1 ... MURAL_COM4  where each COM port leads: a device path (by default\n"
    "          /dev/ttyS0 ... /dev/ttyS3), tcp:HOST:PORT, listen:HOST:PORT, fd:N (a socket\n"
    "          or tty handed over by the board) or stdio (the caller is on standard input\n"
    "          and output, as a DOOR32.SYS with handle -1 also says); add ,raw to turn\n"
    "          telnet off, ,utf8 for a UTF-8 caller\n"
    "  MURAL_CONSOLE  where a door without a terminal offers its local screen and\n"
    "          keyboard: off, or a socket's path (by default mural-nodeN.console in the\n"
    "          door folder); muraldoor --attach shows it on any terminal (Ctrl-] detaches)\n"
    "  COMSPEC, SHELL  the shell that the sysop's Alt-D starts\n"
    "  TERM    the sysop's terminal; one that is not known here is drawn as\n"
    "          xterm-256color, xterm or vt100, whichever is installed\n"
    "  LC_ALL, LC_CTYPE, LANG  the terminal's character set: one that is not UTF-8 gets\n"
    "          lines and corners through its own line-drawing set, other PC glyphs as ASCII\n"
    "\n"
    "Files, in the current folder (names match in any letter case):\n"
    "  MURAL.CFG  the configuration, ten lines (written by muralsetup)\n"
    "  mural.txt  the wall: 16 lines in code page 437, CR LF; it must exist\n"
    "  MURAL.JKR  substitutions, optional: pairs of lines, a text and its replacement\n"
    "  MURAL.LOG  the activity log\n"
    "  mural.tmp, mural.lck  the new wall while it is written, and the wall's lock\n"
    "\n"
    "Exit codes:\n"
    "  0       every stop of the door's own: the caller sent back, a start-up or drop-file\n"
    "          error, time used up, inactivity, carrier lost, the sysop's F9, and the\n"
    "          signals SIGHUP, SIGTERM, SIGINT and SIGQUIT\n"
    "  other   a DOS error number: one of the door's own files could not be read or\n"
    "          written (2 file not found, 3 path not found, 5 access denied, 100 disk\n"
    "          read error, 101 disk write error, 106 invalid numeric format); the wall\n"
    "          stays as it was\n"
    "  2       also an unknown option (a first argument that starts with \"-\"): it is\n"
    "          named on stderr, and the usage follows\n";

}  // namespace

// The names in braces are the options that AnswerInfoOption leaves to the lines below it. A new
// option needs both an entry there and a branch here: with the branch alone, it would be answered
// as unknown, with exit code 2, before its branch was reached.
int main(int argc, char** argv) {
  // The options carried out by units of their own; any other "-..." is an unknown option.
  if (int code = 0; AnswerInfoOption(argc, argv, kUsage, kVersion, code, {"--check", "--show-wall", "--attach"}))
    return code;
  // A false result means that the first argument was no tool of this kind, and control falls
  // through with this code dropped.
  if (int code = 0; RunSysopTool(argc, argv, code)) return code;
  // The argc test comes first because argv[1] is null when no argument was given, and strcmp must
  // not get null. The program name and the option are cut off: "muraldoor --attach 3" passes a
  // count of 1 with "3" in front, a bare "--attach" a count of 0.
  if (argc >= 2 && std::strcmp(argv[1], "--attach") == 0) return AttachConsole(argc - 2, argv + 2);

  // A caller on standard I/O owns stdin/stdout, whichever port leads there: the local screen
  // is then kept in memory only, and no byte of the caller's is read as a sysop key.
  bool callerOnStdio = false;
  // One port on standard I/O is enough. Once the flag is true, || keeps it so and asks no further
  // port: if port 2 matches, later ports are skipped.
  for (int port = kFirstComPort; port <= kLastComPort; ++port) callerOnStdio = callerOnStdio || PortLineIsStdio(port);
  // So does a board that says so in DOOR32.SYS (a local logon reads no drop file).
  const bool localLogon = argc >= 3 && (std::strcmp(argv[2], "/L") == 0 || std::strcmp(argv[2], "/l") == 0);
  // The drop file can only turn the flag on, so it is consulted just when the ports left it off.
  // An IRQ such as "5" as argument 2 is not a local logon and still leads here; without a CONFIG
  // argument there is nothing to look up.
  if (!callerOnStdio && argc >= 2 && !localLogon) callerOnStdio = DropFileNamesStdio(argv[1]);
  // Has to come after both checks, since the finished flag is an argument here.
  PlatformStart(argc, argv, callerOnStdio);
  DoorStartup();
  DoorMain();
  // Reached when DoorMain returns; status 0 is what the usage text promises for a normal end.
  Halt(0);
}
