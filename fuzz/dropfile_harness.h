// Shared by the drop-file fuzz targets: the bytes become the board's drop file in a scratch
// folder, and the reader runs on a fresh caller record. A reader that stops the program
// (every bad file does) ends in Ended, thrown by the process host, so the next input runs.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/terminal/console.h"
#include "platform/base/host.h"
#include "platform/lines/lines.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "fuzz/fuzz_hosts.h"

namespace fuzzing {

// No screen, no keys, and no copy of the messages on stderr.
class QuietTerminal final : public TerminalHost {
 public:
  void Present(const VideoMemory&, int, int, bool) override {}
  void Beep() override {}
  int InputFd() override { return -1; }
  void ReadKeys(KeyQueue&) override {}
  void Suspend() override {}
  void Resume() override {}
  void Shutdown() override {}
  bool Headless() const override { return false; }
};

inline const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/dropfile-fuzz.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) abort();
    return std::string(made);
  }();
  return folder;
}

inline void Put(const char* name, const uint8_t* data, size_t size) {
  std::string path = Folder() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {  // the scratch folder was cleared away under us: make it again
    mkdir(Folder().c_str(), 0700);
    f = fopen(path.c_str(), "wb");
  }
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

inline void Run(void (*reader)()) {
  static QuietTerminal terminal;
  static ThrowingProcess process;
  SetTerminalHost(&terminal);
  SetProcessHost(&process);
  SetExitProc(nullptr);
  ResetConsole();
  ClearPortLines();
  CallerInfo = CallerRecord{};
  CallerInfo.BbsPath = std::string_view(Folder());
  CallerInfo.BbsPath.Append('/');
  try {
    reader();
  } catch (const Ended&) {
  }
}

// One text drop file: the whole input is the file.
inline int TextDropFile(const char* name, void (*reader)(), const uint8_t* data, size_t size) {
  Put(name, data, size);
  Run(reader);
  return 0;
}

}  // namespace fuzzing
