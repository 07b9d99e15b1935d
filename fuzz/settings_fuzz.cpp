// The door's reading of its own settings, lines 6-10 of MURAL.CFG, on any file: it either
// takes them in or stops through the exit procedure with exit code 0 (the message) or a DOS
// error number; it never crashes, and only a line 6 or 7 of exactly "N" or "n" means no.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "door/mainflow.h"
#include "door/settings.h"
#include "fuzz/fuzz_hosts.h"

namespace {

using fuzzing::Check;

fuzzing::Hosts hosts;

// Line n (from 1) of a text by the reading rules: a line ends at CR (an LF right after it
// is passed over) or at LF; Ctrl-Z or the end ends the text.
bool LineIsNo(const uint8_t* data, size_t size, int n) {
  size_t at = 0;
  for (int line = 1;; ++line) {
    size_t start = at;
    while (at < size && data[at] != '\r' && data[at] != '\n' && data[at] != 0x1A) ++at;
    if (line == n) return at - start == 1 && (data[start] == 'N' || data[start] == 'n');
    if (at >= size || data[at] == 0x1A) return false;
    if (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n') ++at;
    ++at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hosts.Install();
  ResetDoor();
  FILE* f = std::fopen("MURAL.CFG", "wb");
  if (!f) abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  try {
    ReadDoorSettings();
  } catch (const fuzzing::Ended& e) {
    Check(e.code >= 0 && e.code <= 255);
    return 0;
  }
  Check(DoorSettings.AskForKey == !LineIsNo(data, size, 6));
  Check(DoorSettings.KeepLog == !LineIsNo(data, size, 7));
  return 0;
}
