// Replays a fuzz target's seed corpus without libFuzzer: every file in the folders named on
// the command line goes once through LLVMFuzzerTestOneInput, as the fuzzer would hand it
// over. A target that finds a fault traps or aborts, and so fails the test that runs this.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  // Named before the target starts: some move to a scratch folder of their own.
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    char* path = realpath(argv[i], nullptr);
    folders.push_back(path ? path : argv[i]);
    free(path);
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t replayed = 0;
  for (const std::string& folder : folders) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') files.push_back(folder + "/" + entry->d_name);
      closedir(dir);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("%s\n", file.c_str());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  return replayed > 0 ? 0 : 1;  // a target without seeds would test nothing
}
