// Random bytes as DORINFO1.DEF.
#include "fuzz/dropfile_harness.h"
#include "runtime/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only Ended is caught, so any other exception from the reader still stops the fuzzer.
  return fuzzing::TextDropFile("DORINFO1.DEF", ReadDorinfoDef, data, size);
}
