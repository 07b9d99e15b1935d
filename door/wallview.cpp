#include "door/wallview.h"

#include <cstdio>

#include "door/settings.h"
#include "door/wall.h"
#include "platform/dos/dos.h"
#include "platform/dos/program.h"
#include "platform/dos/textfile.h"
#include "platform/sysoptools.h"
#include "runtime/caller.h"
#include "runtime/output.h"

namespace {

// The setup program's colours for an empty answer: the wall of a folder without settings.
constexpr int16_t kSetupHeaderColor = 12;
constexpr int16_t kSetupLineColor = 11;

bool colour = false;

// One of the door's colour sequences ("ESC [ 0 ; 1 ; 3 3 ; 4 0 m"), which the door sends whole.
bool ColourSequence(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != '\x1B' || bytes[1] != '[' || bytes.back() != 'm') return false;
  for (char c : bytes.substr(2, bytes.size() - 3))
    if ((c < '0' || c > '9') && c != ';') return false;
  return true;
}

// The caller's bytes, for the sysop's terminal: the door's colours when it is a terminal, line
// ends as the shell's, and the text's own control characters left out (a wall edited by hand
// may hold an ESC, which is not sent to the sysop's terminal to act on).
void ShowCallerBytes(std::string_view bytes) {
  if (ColourSequence(bytes)) {
    if (colour) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return;
  }
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '\n') {
      std::fputc('\n', stdout);
    } else if (!IsControlCharacter(b)) {
      WriteCp437(std::string_view(&c, 1));
    }
  }
}

}  // namespace

int ShowWallOfFolder(std::string_view folder) {
  if (!folder.empty()) {
    ShortString path(folder);
    if (int error = SetCurrentDirectory(path.CStr()); error != 0) {
      std::fprintf(stderr, "muraldoor: cannot show the wall of %s: %s (DOS error %d)\n", path.CStr(),
                   ShortString(DosErrorText(error)).CStr(), error);
      return error;
    }
  }
  // The wall's colours are the folder's settings; without them, the setup program's.
  TextReader config;
  if (config.Open("MURAL.CFG") == 0) {
    config.Close();
    ReadDoorSettings();
  } else {
    DoorSettings.HeaderColor = kSetupHeaderColor;
    DoorSettings.LineColor = kSetupLineColor;
  }
  CallerInfo.AnsiMode = true;
  colour = StdoutIsTerminal();
  WatchCallerBytes(ShowCallerBytes);
  ShowWall();
  WatchCallerBytes(nullptr);
  if (colour) std::fputs("\x1B[0m", stdout);
  return std::fflush(stdout) == 0 ? 0 : DosError::kDiskWriteError;
}
