// The local ANSI interpreter on any byte stream, cut into writes at places the input chooses:
// the screen ends as the interpreter's steps taken one byte at a time leave it (the shortcuts
// for runs of text and whole sequences change nothing), the cursor stays inside the door's
// window, the status rows are never touched, and afterwards the interpreter still carries out
// ordinary sequences.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/console.h"
#include "runtime/ansi.h"

namespace {

constexpr int kDoorRows = 23;
constexpr uint8_t kMarker = '#';

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool CursorInWindow() { return WhereX() >= 1 && WhereX() <= kScreenColumns && WhereY() >= 1 && WhereY() <= kDoorRows; }

bool StatusRowsUntouched() {
  for (size_t at = kDoorRows * 160; at < Video.size(); at += 2)
    if (Video[at] != kMarker || Video[at + 1] != 0x07) return false;
  return true;
}

// The screen as the door's output left it.
struct Screen {
  VideoMemory video;
  uint8_t attr;
  int column, row;
  bool operator==(const Screen&) const = default;
};

Screen Now() { return {Video, TextAttr, WhereX(), WhereY()}; }

// A fresh screen with marked status rows; the first byte's low bit picks a window as wide as
// the screen or one narrower (rows and columns scroll apart then).
void Fresh(uint8_t first) {
  ResetConsole();
  ResetAnsiState();
  for (size_t at = kDoorRows * 160; at < Video.size(); at += 2) Video[at] = kMarker;
  if (first & 1)
    Window(5, 1, 75, kDoorRows);
  else
    Window(1, 1, kScreenColumns, kDoorRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Fresh(data[0]);
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  // The interpreter's steps one byte at a time: what every faster way must give.
  for (char c : stream) LocalAnsiChar(static_cast<uint8_t>(c));
  const Screen stepped = Now();
  Fresh(data[0]);

  // The first byte also sets the length of the writes (1-128 bytes).
  const size_t chunk = static_cast<size_t>(data[0] >> 1) + 1;
  while (!stream.empty()) {
    std::string_view piece = stream.substr(0, chunk);
    LocalWrite(piece);
    stream.remove_prefix(piece.size());
    Check(CursorInWindow());
  }
  Check(Now() == stepped);
  Check(StatusRowsUntouched());

  // "Z" ends whatever sequence was left open; then everything works as usual.
  LocalWrite("Z\x1b[0;1;31;44m\x1b[12;40Hok");
  const size_t left = static_cast<size_t>(WindowLeft() - 1);
  Check(TextAttr == 0x1C);
  Check(WhereX() == 42 && WhereY() == 12);
  Check(Video[11 * 160 + (left + 39) * 2] == 'o' && Video[11 * 160 + (left + 40) * 2] == 'k');
  Check(StatusRowsUntouched());
  return 0;
}
