// The attached console's reading of what comes over its socket, on arbitrary bytes delivered
// in arbitrary pieces: every run of cells it hands on lies within the screen, it never takes
// more than it was given, and once the stream is broken it takes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console/consoleproto.h"

namespace {

struct Screen final : ConsoleReader::Events {
  VideoMemory video{};
  void OnHello(const ConsoleHello& h) override {
    if (h.callerName.Length() > 255 || h.holder.Length() > 255) std::abort();
  }
  void OnCells(int first, const uint8_t* cells, int count) override {
    if (first < 0 || count < 0 || first + count > kScreenCells) std::abort();
    std::memcpy(video.data() + static_cast<size_t>(first) * 2, cells, static_cast<size_t>(count) * 2);
  }
  void OnCursor(int, int, bool) override {}
  void OnBeep() override {}
  void OnNote(std::string_view text) override {
    if (text.size() > 255) std::abort();
  }
  void OnShell(uint8_t kind) override {
    if (kind != ConsoleMessage::ShellRequest && kind != ConsoleMessage::ShellStart && kind != ConsoleMessage::ShellEnd)
      std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = data[0] % 64 + 1;  // how the socket cuts the stream
  Screen screen;
  ConsoleReader reader;
  std::vector<uint8_t> pending;
  for (size_t at = 1; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    pending.insert(pending.end(), data + at, data + at + n);
    bool brokenBefore = reader.Broken();
    size_t used = reader.Take(pending.data(), pending.size(), screen);
    if (used > pending.size() || (brokenBefore && used != 0)) std::abort();
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
  }
  return 0;
}
