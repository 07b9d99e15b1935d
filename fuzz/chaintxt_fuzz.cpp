// Random bytes as CHAIN.TXT.
#include "fuzz/dropfile_harness.h"
#include "runtime/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No byte is kept back as a selector, so a whole CHAIN.TXT works as a seed.
  return fuzzing::TextDropFile("CHAIN.TXT", ReadChainTxt, data, size);
}
