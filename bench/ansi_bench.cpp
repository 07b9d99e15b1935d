// The local screen's interpreter beside libvterm's screen layer, on the same bytes: a captured
// call (bench/data/call.ans: a remote ANSI caller's whole call, wall, typing and closing box),
// plain text, and the two escape-only streams the door sends most (colour changes, cursor
// positions). Each side takes its best of several timed rounds, so a busy machine slows both
// alike; the figure is the ratio of their throughputs.
#include <time.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "bench/figure.h"
#include "platform/terminal/console.h"
#include "runtime/ansi.h"

namespace {

constexpr int kRounds = 25;
constexpr double kRoundSeconds = 0.01;
constexpr size_t kWriteSize = 255;  // the door writes at most a string at a time

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Throughput in bytes a second of one timed round of feed(stream).
template <typename Feed>
double RoundBytesPerSecond(const std::string& stream, Feed feed) {
  long passes = 0;
  double start = Now(), elapsed = 0;
  do {
    feed(stream);
    ++passes;
    elapsed = Now() - start;
  } while (elapsed < kRoundSeconds);
  return static_cast<double>(passes) * static_cast<double>(stream.size()) / elapsed;
}

// Best throughput of each side, their rounds taken in turns so that both meet the same load.
template <typename FeedA, typename FeedB>
std::pair<double, double> BestOfBoth(const std::string& stream, FeedA a, FeedB b) {
  double bestA = 0, bestB = 0;
  for (int round = 0; round < kRounds; ++round) {
    bestA = std::max(bestA, RoundBytesPerSecond(stream, a));
    bestB = std::max(bestB, RoundBytesPerSecond(stream, b));
  }
  return {bestA, bestB};
}

void FeedLocal(const std::string& stream) {
  std::string_view rest(stream);
  while (!rest.empty()) {
    std::string_view piece = rest.substr(0, kWriteSize);
    LocalWrite(piece);
    rest.remove_prefix(piece.size());
  }
}

VTerm* vt = nullptr;

void FeedVterm(const std::string& stream) { vterm_input_write(vt, stream.data(), stream.size()); }

std::string ReadCapturedCall() {
  std::ifstream in(BENCH_DATA_DIR "/call.ans", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string PlainText() {
  std::string s;
  while (s.size() < 64 * 1024) s += "Passing through from a board three states away. Nice wall you have.\r\n";
  return s;
}

// What DoorSetColor sends, over every attribute.
std::string ColourChanges() {
  static const char* fg[8] = {";30", ";34", ";32", ";36", ";31", ";35", ";33", ";37"};
  static const char* bg[8] = {";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47"};
  std::string s;
  while (s.size() < 64 * 1024)
    for (int attr = 0; attr < 256; ++attr) {
      s += "\x1b[0";
      if (attr & 0x80) s += ";5";
      if (attr & 0x08) s += ";1";
      s += fg[attr & 7];
      s += bg[(attr >> 4) & 7];
      s += "m";
    }
  return s;
}

// What DoorGotoXY sends, over the whole window.
std::string CursorPositions() {
  std::string s;
  while (s.size() < 64 * 1024)
    for (int row = 1; row <= 23; ++row)
      for (int column = 1; column <= 80; column += 3)
        s += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  return s;
}

struct Stream {
  const char* figure;
  std::string bytes;
  double goal;  // times libvterm's throughput
};

}  // namespace

int main() {
  vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);  // code page 437: every byte a character, as on the door's screen
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  ResetConsole();
  ResetAnsiState();
  Window(1, 1, 80, 23);

  const Stream streams[] = {
      {"local screen vs libvterm: a captured call", ReadCapturedCall(), 8},
      {"local screen vs libvterm: plain text", PlainText(), 8},
      {"local screen vs libvterm: colour changes only", ColourChanges(), 4},
      {"local screen vs libvterm: cursor positions only", CursorPositions(), 4},
  };
  for (const Stream& s : streams) {
    if (s.bytes.empty()) {
      bench::Figure(s.figure, "no input", bench::Format(">= %.0f x", s.goal), false);
      continue;
    }
    auto [local, vterm] = BestOfBoth(s.bytes, FeedLocal, FeedVterm);
    double ratio = local / vterm;
    std::printf("%-50s local %8.1f MB/s, libvterm %8.1f MB/s\n", s.figure, local / 1e6, vterm / 1e6);
    bench::Figure(s.figure, bench::Format("%.1f x", ratio), bench::Format(">= %.0f x", s.goal), ratio >= s.goal);
  }
  vterm_free(vt);
  return 0;
}
