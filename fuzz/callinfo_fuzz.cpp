// Random bytes as CALLINFO.BBS.
#include "fuzz/dropfile_harness.h"
#include "runtime/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input runs too, as a file of zero bytes.
  return fuzzing::TextDropFile("CALLINFO.BBS", ReadCallinfoBbs, data, size);
}
