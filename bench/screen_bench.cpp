// The local screen's costs: interpreter throughput on a mixed ANSI stream, and the bytes a
// caller receives for a full repaint of a coloured screen.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "door/mainflow.h"
#include "platform/terminal/console.h"
#include "platform/machine/machine.h"
#include "runtime/ansi.h"
#include "runtime/caller.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "tests/fakes/memory_line.h"

namespace {

// What the door sends in a call: coloured headers and lines, cursor moves, clears, tabs,
// rubbed-out typing, and the odd sequence the interpreter drops.
std::string MixedStream() {
  std::string s;
  const char* colours[] = {"\x1b[0;1;33;44m", "\x1b[0;37;40m", "\x1b[0;1;36;40m", "\x1b[0;5;1;31;40m"};
  for (int screen = 0; s.size() < 256 * 1024; ++screen) {
    s += "\x1b[2J";
    for (int line = 0; line < 16; ++line) {
      s += colours[line % 4];
      s += "\x1b[" + std::to_string(line + 3) + ";" + std::to_string(line % 8 + 1) + "H";
      s += "Someone wrote on the wall at 12:34 on 22-Dec-26, a line of text\tto read";
      s += "\x1b[K\r\n";
      if (line % 5 == 0) s += "typo\x08\x08\x08\x08word\x1b[s\x1b[6n\x1b[u";
    }
    s += "\x1b[1;;5m\x1b[3C\x1b[2A\x1b[1B\x1b[4D";
  }
  return s;
}

void BM_InterpreterMixedStream(benchmark::State& state) {
  const std::string stream = MixedStream();
  ResetConsole();
  ResetAnsiState();
  Window(1, 1, 80, 23);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += 255)
      LocalWrite(std::string_view(stream).substr(at, 255));
    benchmark::DoNotOptimize(Video.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_InterpreterMixedStream);

// A screen in the wall's colours: each entry a header line and a text line, in two colours,
// with words in a third; or, as the worst case, a new colour in every cell.
void PaintScreen(bool everyCellNew, std::array<uint8_t, kVideoBytes>& saved) {
  ResetConsole();
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      size_t at = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
      Video[at] = static_cast<uint8_t>(column % 7 == 0 ? ' ' : 'a' + (row + column) % 26);
      if (everyCellNew)
        Video[at + 1] = static_cast<uint8_t>(((row * 80 + column) % 2) ? 0x1E : 0x4F);
      else
        Video[at + 1] = row % 2 ? 0x0E : (column > 20 && column < 30 ? 0x0B : 0x07);
    }
  saved = Video;
}

void RepaintBench(benchmark::State& state, bool everyCellNew) {
  static std::array<uint8_t, kVideoBytes> saved;
  // The caller on COM1, through the in-memory line.
  ResetDoor();
  TestLine().Reset();
  AttachLine(1, &TestLine());
  ComOpen(1);
  ComConfigure(38400, 8, 0, 1);
  PaintScreen(everyCellNew, saved);
  ResetAnsiState();
  Window(1, 1, 80, 23);
  CallerInfo.BaudRate = 38400;
  CallerInfo.AnsiMode = true;
  size_t sent = 0;
  for (auto _ : state) {
    ClearSentToLine();
    RepaintScreen(saved.data(), 1, 23, 7, 0);
    sent = SentToLine().size();
  }
  state.counters["bytes_sent"] = static_cast<double>(sent);
  state.counters["cells"] = 22 * 80 + 78;
  state.SetLabel("bytes sent to the caller: " + std::to_string(sent));
}

void BM_RepaintWallScreen(benchmark::State& state) { RepaintBench(state, false); }
void BM_RepaintEveryCellNewColour(benchmark::State& state) { RepaintBench(state, true); }
BENCHMARK(BM_RepaintWallScreen);
BENCHMARK(BM_RepaintEveryCellNewColour);

}  // namespace

BENCHMARK_MAIN();
