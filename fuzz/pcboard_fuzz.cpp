// Random bytes as PCBOARD.SYS and USERS: the first two bytes say how many of the rest
// belong to PCBOARD.SYS; USERS takes what is left.
#include <algorithm>

#include "fuzz/dropfile_harness.h"
#include "runtime/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = std::min<size_t>(static_cast<size_t>(data[0] | data[1] << 8), size - 2);
  fuzzing::Put("PCBOARD.SYS", data + 2, split);
  fuzzing::Put("USERS", data + 2 + split, size - 2 - split);
  fuzzing::Run(ReadPcboardSys);
  return 0;
}
