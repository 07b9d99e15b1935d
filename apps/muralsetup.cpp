// muralsetup: asks the sysop ten questions and writes "mural.cfg" in the current directory.
#include "platform/platform.h"
#include "platform/system/process.h"
#include "setup/setup.h"

namespace {

// Runs the configuration dialogue as a program of its own. Options are answered before
// PlatformStart, so asking for help or the version starts no dialogue; otherwise the platform is
// started first and the dialogue's result becomes the exit status.
constexpr const char* kVersion = "muralsetup (MuralBoard for Linux) 1.3\n";

// The DOS numbers listed start at 3, as 2 stands for an unknown option. A signal's code is 128
// plus its number: Ctrl-C is signal 2, hence 130.
constexpr const char* kUsage =
    "Usage: muralsetup\n"
    "       muralsetup -h | --help | --version\n"
    "\n"
    "Asks the ten questions of MuralBoard's configuration in the terminal and, once the\n"
    "last answer is in, writes mural.cfg in the current folder (the door folder); a\n"
    "MURAL.CFG there, in any letter case, is replaced. An answer that the door would not\n"
    "read as meant is asked again, under a line that says what the question takes. Ctrl-C\n"
    "or Ctrl-Break at any question leaves the dialogue without writing anything.\n"
    "\n"
    "Environment:\n"
    "  TERM    the terminal; one that is not known here is drawn as xterm-256color,\n"
    "          xterm or vt100, whichever is installed\n"
    "  LC_ALL, LC_CTYPE, LANG  the terminal's character set: one that is not UTF-8 gets\n"
    "          lines and corners through its own line-drawing set, other PC glyphs as ASCII\n"
    "\n"
    "Files:\n"
    "  mural.cfg  the door's configuration, ten lines ended by CR LF\n"
    "\n"
    "Exit codes:\n"
    "  0       the configuration was written\n"
    "  1       no terminal to ask on (standard input and output must be a terminal)\n"
    "  2       an unknown option\n"
    "  3-101   a DOS error number: mural.cfg could not be written (3 path not found,\n"
    "          5 access denied, 101 disk write error); the old file stays as it was\n"
    "  128+N   left by Ctrl-C or Ctrl-Break (130) or by signal N (SIGHUP 129, SIGQUIT\n"
    "          131, SIGTERM 143) before the file was written; nothing was written\n";

}  // namespace

int main(int argc, char** argv) {
  // No list of further options is passed, unlike in muraldoor, so "--check" is unknown here.
  if (int code = 0; AnswerInfoOption(argc, argv, kUsage, kVersion, code)) return code;

  // False because no caller is involved: standard input and output are the sysop's terminal.
  PlatformStart(argc, argv, false);
  Halt(SetupDialogue());
}
