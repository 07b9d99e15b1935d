#include "platform/terminal/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "platform/base/cp437.h"
#include "platform/machine/machine.h"

VideoMemory Video = [] {
  VideoMemory v{};
  for (size_t i = 0; i < v.size(); i += 2) {
    v[i] = ' ';
    v[i + 1] = 0x07;
  }
  return v;
}();
uint8_t TextAttr = 0x07;
bool CheckSnow = false;
bool CheckBreak = false;
int LastMode = 3;

namespace {

// Window corners on the whole screen, 1-based; cursor on the whole screen, 1-based.
int winLeft = 1, winTop = 1, winRight = kScreenColumns, winBottom = kScreenRows;
int cursorColumn = 1, cursorRow = 1;
uint16_t cursorShape = 0x0607;  // the CGA underline cursor
bool screenDirty = true;

size_t CellOffset(int column, int row) {
  return static_cast<size_t>((row - 1) * kScreenColumns * 2 + (column - 1) * 2);
}

void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  size_t at = CellOffset(column, row);
  Video[at] = ch;
  Video[at + 1] = attr;
  screenDirty = true;
}

void BlankRow(int row, int fromColumn, int toColumn) {
  for (int c = fromColumn; c <= toColumn; ++c) PutCell(c, row, ' ', TextAttr);
}

// Scrolls the window up by one row; the new bottom row is blank in TextAttr.
void ScrollUp() {
  size_t width = static_cast<size_t>(winRight - winLeft + 1) * 2;
  if (winLeft == 1 && winRight == kScreenColumns) {
    // A window as wide as the screen: its rows lie end to end, and move as one block.
    std::memmove(&Video[CellOffset(1, winTop)], &Video[CellOffset(1, winTop + 1)],
                 width * static_cast<size_t>(winBottom - winTop));
  } else {
    for (int r = winTop; r < winBottom; ++r)
      std::memmove(&Video[CellOffset(winLeft, r)], &Video[CellOffset(winLeft, r + 1)], width);
  }
  BlankRow(winBottom, winLeft, winRight);
}

void LineFeed() {
  if (cursorRow < winBottom)
    ++cursorRow;
  else
    ScrollUp();
  screenDirty = true;
}

}  // namespace

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  winLeft = x1;
  winTop = y1;
  winRight = x2;
  winBottom = y2;
  cursorColumn = x1;
  cursorRow = y1;
  screenDirty = true;
}

int WindowLeft() { return winLeft; }
int WindowTop() { return winTop; }
int WindowRight() { return winRight; }
int WindowBottom() { return winBottom; }

int WhereX() { return cursorColumn - winLeft + 1; }
int WhereY() { return cursorRow - winTop + 1; }

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > winRight - winLeft + 1 || y > winBottom - winTop + 1) return;
  cursorColumn = winLeft + x - 1;
  cursorRow = winTop + y - 1;
  screenDirty = true;
}

void ClrScr() {
  for (int r = winTop; r <= winBottom; ++r) BlankRow(r, winLeft, winRight);
  cursorColumn = winLeft;
  cursorRow = winTop;
}

void ClrEol() { BlankRow(cursorRow, cursorColumn, winRight); }

void ConWriteChar(uint8_t c) {
  switch (c) {
    case 0x07:
      Terminal().Beep();
      return;
    case 0x08:
      if (cursorColumn > winLeft) --cursorColumn;
      screenDirty = true;
      return;
    case 0x0A:
      LineFeed();
      return;
    case 0x0D:
      cursorColumn = winLeft;
      screenDirty = true;
      return;
    default:
      PutCell(cursorColumn, cursorRow, c, TextAttr);
      if (cursorColumn < winRight) {
        ++cursorColumn;
      } else {
        cursorColumn = winLeft;
        LineFeed();
      }
  }
}

namespace {

// The bytes ConWriteChar does not draw: BEL, BS, LF and CR.
constexpr uint16_t kControls = 1u << 0x07 | 1u << 0x08 | 1u << 0x0A | 1u << 0x0D;
bool IsControl(uint8_t c) { return c < 16 && (kControls >> c & 1u) != 0; }

}  // namespace

void ConWrite(std::string_view s) {
  // What ConWriteChar does byte by byte, with each run of drawn bytes on the cursor's row put
  // into video memory at once: text comes in runs, and most of the door's output is text.
  const auto* at = reinterpret_cast<const uint8_t*>(s.data());
  const auto* const end = at + s.size();
  while (at != end) {
    if (IsControl(*at)) {
      ConWriteChar(*at++);
      continue;
    }
    uint8_t* cell = &Video[CellOffset(cursorColumn, cursorRow)];
    const uint8_t* const rowEnd = at + std::min<ptrdiff_t>(end - at, winRight - cursorColumn + 1);
    const uint8_t* const first = at;
    const uint8_t attr = TextAttr;
    for (; at != rowEnd && !IsControl(*at); ++at, cell += 2) {
      cell[0] = *at;
      cell[1] = attr;
    }
    screenDirty = true;
    cursorColumn += static_cast<int>(at - first);
    if (cursorColumn > winRight) {  // the row's last column was drawn: on to the next row
      cursorColumn = winLeft;
      LineFeed();
    }
  }
}

void ConWriteLn(std::string_view s) {
  ConWrite(s);
  ConWriteChar(0x0D);
  ConWriteChar(0x0A);
}

namespace {

constexpr uint8_t kBell = 0x07;

// Columns a run of text takes on the screen: a bell takes none.
int Columns(std::string_view s) {
  int n = 0;
  for (char c : s) n += static_cast<uint8_t>(c) == kBell ? 0 : 1;
  return n;
}

// fd is a terminal whose driver sends LF as CR LF.
bool TerminalAddsCr(int fd) {
  termios t{};
  return tcgetattr(fd, &t) == 0 && (t.c_oflag & OPOST) && (t.c_oflag & ONLCR);
}

constinit bool stderrIsCallerLine = false;
constinit bool stderrUtf8 = true;  // a sysop's terminal or a log speaks UTF-8

void ReportOnStderr(std::string_view message) {
  char out[4 * 4 * ShortString::kMaxLength + 8];  // a message in parts, as UTF-8
  size_t n = 0;
  for (char c : message) {
    auto b = static_cast<uint8_t>(c);
    if (b == 0x07) continue;  // the bells are for the local screen
    if (stderrUtf8)
      n += static_cast<size_t>(EncodeUtf8(kCp437ToUnicode[b], out + n));
    else
      out[n++] = static_cast<char>(b);
    if (n > sizeof out - 6) break;
  }
  if (stderrIsCallerLine && !TerminalAddsCr(2)) out[n++] = '\r';  // a caller's terminal takes LF as a line feed only
  out[n++] = '\n';
  ssize_t ignored = write(2, out, n);
  (void)ignored;
}

}  // namespace

void SetStderrIsCallerLine(bool callerLine, bool utf8) {
  stderrIsCallerLine = callerLine;
  stderrUtf8 = !callerLine || utf8;
}

void ConReportError(std::string_view message) {
  ConWrite(message);
  ConWriteLn();
  if (Terminal().Headless()) ReportOnStderr(message);
}

void ConReportErrorInWords(std::string_view message) {
  if (cursorColumn != winLeft) ConWriteLn();
  int width = winRight - winLeft + 1;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == ' ' && i > 0 && cursorColumn == winLeft) continue;  // the row just ended
    if (message[i] == ' ') {
      size_t end = message.find(' ', i + 1);
      int word = Columns(message.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
      // The blank and the word after it do not fit on this row: the row ends here instead.
      if (cursorColumn - winLeft + 1 + word > width && word <= width) {
        ConWriteLn();
        continue;
      }
    }
    ConWriteChar(static_cast<uint8_t>(message[i]));
  }
  // A message that filled its last row exactly has moved the cursor on already.
  if (cursorColumn != winLeft) ConWriteLn();
  if (Terminal().Headless()) ReportOnStderr(message);
}

uint16_t BiosGetCursorShape() { return cursorShape; }

void BiosSetCursorShape(uint16_t shape) {
  cursorShape = shape;
  screenDirty = true;
}

void FlushScreen() {
  if (!screenDirty) return;
  screenDirty = false;
  Terminal().Present(Video, cursorColumn - 1, cursorRow - 1, (cursorShape & kCursorOff) == 0);
}

void MarkScreenChanged() { screenDirty = true; }

namespace {

// The screen is shown just before every wait, so output never lags behind one.
class ScreenWaitSource final : public WaitSource {
 public:
  void BeforeWait() override { FlushScreen(); }
};
ScreenWaitSource screenWaitSource;
WaitSourceEntry screenWaitEntry(&screenWaitSource);

}  // namespace

void ResetConsole() {
  for (size_t i = 0; i < Video.size(); i += 2) {
    Video[i] = ' ';
    Video[i + 1] = 0x07;
  }
  TextAttr = 0x07;
  SetStderrIsCallerLine(false, false);
  CheckSnow = false;
  CheckBreak = false;
  LastMode = 3;
  winLeft = 1;
  winTop = 1;
  winRight = kScreenColumns;
  winBottom = kScreenRows;
  cursorColumn = 1;
  cursorRow = 1;
  cursorShape = 0x0607;
  screenDirty = true;
}
