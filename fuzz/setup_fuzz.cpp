// The setup dialogue on any keys the sysop may type: when it ends it has written a
// configuration of exactly ten lines, each ended by CR LF, none with a control character or
// longer than 255 characters, with one of the door's board keywords on line 1; the door
// reads lines 6-10 of it without a crash. Broken off before the last answer, it ends with a
// non-zero exit and nothing written.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "door/mainflow.h"
#include "door/settings.h"
#include "fuzz/fuzz_hosts.h"
#include "platform/base/boardtypes.h"
#include "setup/setup.h"

namespace {

using fuzzing::Check;

fuzzing::Hosts hosts;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hosts.Install();
  ResetDoor();
  ClearStopRequest();
  SetExitProc(nullptr);
  unlink("mural.cfg");
  hosts.terminal.Type(std::string_view(reinterpret_cast<const char*>(data), size));

  int code = 0;
  try {
    Check(SetupDialogue() == 0);
  } catch (const fuzzing::Ended& e) {
    code = e.code;
  }
  // Broken off before the last answer (Ctrl-C, Ctrl-Break, the keys running out): a
  // non-zero exit and nothing written. After it (at the closing key), or at the end of the
  // dialogue: exit 0 and the whole configuration.
  struct stat st {};
  const bool written = stat("mural.cfg", &st) == 0;
  Check(written == (code == 0));
  if (!written) return 0;

  std::ifstream in("mural.cfg", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int lines = 0;
  size_t start = 0;
  for (size_t at = 0; at < file.size(); ++at) {
    const auto c = static_cast<uint8_t>(file[at]);
    if (c == '\r') {
      Check(at + 1 < file.size() && file[at + 1] == '\n');
      Check(at - start <= 255);
      if (lines == 0) {
        const std::string_view keyword(file.data(), at);
        Check(FindBoardKeyword(keyword) != nullptr);
      }
      ++lines;
      start = at + 2;
      ++at;
      continue;
    }
    Check(c >= 0x20 && c != 0x7F);
  }
  Check(lines == 10 && start == file.size());

  // What the door then reads of it.
  if (rename("mural.cfg", "MURAL.CFG") != 0) abort();
  ResetDoor();
  try {
    ReadDoorSettings();
  } catch (const fuzzing::Ended&) {
  }
  unlink("MURAL.CFG");
  return 0;
}
