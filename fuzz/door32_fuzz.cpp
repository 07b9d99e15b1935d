// Random bytes as DOOR32.SYS.
#include "fuzz/dropfile_harness.h"
#include "runtime/dropfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file is created under exactly this lower-case spelling.
  return fuzzing::TextDropFile("door32.sys", ReadDoor32Sys, data, size);
}
