// The status area on screen rows 24-25, the minute counters it shows, the local cursor's
// hiding while it is painted, and the screen-memory routines that chat and the DOS shell
// use to put the screen back afterwards.
#include "runtime/status.h"

#include <cstring>

#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "runtime/caller.h"
#include "runtime/output.h"

ClockMark StartTime;
int32_t StartMark = 0;
bool HelpShown = false;
uint16_t VideoSegment = 0xB800;
uint16_t SavedCursorShape = 0xFFFF;

void ResetStatus() {
  StartTime = ClockMark{};
  StartMark = 0;
  HelpShown = false;
  VideoSegment = 0xB800;
  SavedCursorShape = 0xFFFF;
}

namespace {

constexpr uint16_t kNoShapeSaved = 0xFFFF;
constexpr uint8_t kStatusAttr = 0x70;       // black on light grey
constexpr int kStatusTop = 24;
constexpr int kStatusBottom = 25;
constexpr int kDoorTop = 1;
constexpr int kDoorBottom = 23;
constexpr int kRowStride = kScreenColumns * 2;  // 160 bytes from one row to the next
// A repaint sends rows 1-22 whole and row 23 up to column 78: a write to the last cell of
// row 23 would carry the cursor past the window's end and scroll both screens.
constexpr int kRepaintCells = 22 * kScreenColumns + 78;

constexpr int kStatusRows = kStatusBottom - kStatusTop + 1;

// Writes an item at its place in the status area through the console. The area never
// scrolls: a character for its last cell is put there without moving the cursor past the
// window's end (which would scroll both rows up), and what would follow it, or a line feed
// on the last row, is left out.
void WriteAt(int column, int row, std::string_view text) {
  GotoXY(column, row);
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    const bool lastRow = WhereY() == kStatusRows;
    if (lastRow && c == 0x0A) continue;
    const bool moves = c != 0x07 && c != 0x08 && c != 0x0D && c != 0x0A;
    if (lastRow && moves && WhereX() == kScreenColumns) {
      const size_t cell = static_cast<size_t>((kStatusBottom - 1) * kRowStride + (kScreenColumns - 1) * 2);
      Video[cell] = c;
      Video[cell + 1] = TextAttr;
      MarkScreenChanged();
      return;
    }
    ConWriteChar(c);
  }
}

void PaintNormalForm() {
  const CallerRecord& c = CallerInfo;
  WriteAt(2, 1, c.UserName + " ");
  WriteAt(40 - c.DoorName.Length() / 2, 1, c.DoorName);
  WriteAt(66, 1, ShortString("Time On  : ") + IntToStrWidth(MinutesOn(), 3));
  WriteAt(2, 2, ShortString("Security Level: ") + IntToStr(c.SecurityLevel));
  WriteAt(33, 2, "[HOME] For Help");
  ShortString speed = c.BaudRate != 0 ? ShortString("(") + IntToStr(c.BaudRate) + ")" : ShortString("(LOCAL)");
  WriteAt(55 - speed.Length() / 2, 2, speed);
  WriteAt(66, 2, ShortString("Time Left :") + IntToStrWidth(TimeLeft(), 3));
}

void PaintHelpForm() {
  WriteAt(2, 1, "[F6] Take 5 Minutes");
  WriteAt(30, 1, "[ALT]+[D] Drop To DOS");
  WriteAt(65, 1, "[F9] Quit Door");
  WriteAt(2, 2, "[F7] Give 5 Minutes");
  WriteAt(30, 2, "[F10] Chat Mode");
}

void SaveShapeOnce() {
  if (SavedCursorShape == kNoShapeSaved) SavedCursorShape = BiosGetCursorShape();
}

// A rectangle that lies on the screen; anything else would reach past video memory.
bool OnScreen(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && x1 <= x2 && x2 <= kScreenColumns && y1 >= 1 && y1 <= y2 && y2 <= kScreenRows;
}

// On a CGA, copying while the display is drawn shows snow, so the copy waits for vertical
// retrace and blanks the display meanwhile. This machine has no CGA status or mode-control
// register to program: both steps are empty and the copy goes straight on.
void WaitRetraceAndBlank() {}
void UnblankDisplay() {}

// Copies the rectangle row by row: copyRow(video offset, buffer offset, bytes) moves one
// row's cells as a block, with no per-cell work.
template <typename CopyRow>
void CopyRows(int x1, int y1, int x2, int y2, CopyRow copyRow) {
  if (!OnScreen(x1, y1, x2, y2)) return;
  const size_t rowBytes = static_cast<size_t>(x2 - x1 + 1) * 2;
  size_t video = static_cast<size_t>((y1 - 1) * kRowStride + (x1 - 1) * 2);
  size_t buffered = 0;
  if (CheckSnow) WaitRetraceAndBlank();
  for (int r = y1; r <= y2; ++r) {
    copyRow(video, buffered, rowBytes);
    video += kRowStride;
    buffered += rowBytes;
  }
  if (CheckSnow) UnblankDisplay();
}

}  // namespace

void StatusLine(bool clear) {
  HideCursor();
  const int column = WhereX();
  const int row = WhereY();
  const uint8_t attr = TextAttr;

  Window(1, kStatusTop, kScreenColumns, kStatusBottom);
  TextAttr = kStatusAttr;
  if (clear) ClrScr();
  if (HelpShown)
    PaintHelpForm();
  else
    PaintNormalForm();

  Window(1, kDoorTop, kScreenColumns, kDoorBottom);
  GotoXY(column, row);
  TextAttr = attr;
  RestoreCursor();
}

// Whole minutes of elapsed time, so that midnight, summer time and clock steps leave the
// count alone.
int16_t MinutesOn() { return static_cast<int16_t>(SecondsSince(StartMark) / 60); }

int16_t TimeLeft() { return static_cast<int16_t>(CallerInfo.MinutesLeft - MinutesOn()); }

void HideCursor() {
  SaveShapeOnce();
  BiosSetCursorShape(kCursorOff);
}

void RestoreCursor() {
  SaveShapeOnce();
  BiosSetCursorShape(SavedCursorShape);
}

void ScreenSave(int x1, int y1, int x2, int y2, uint8_t* buffer) {
  CopyRows(x1, y1, x2, y2, [buffer](size_t video, size_t at, size_t bytes) {
    std::memcpy(buffer + at, &Video[video], bytes);
  });
}

void ScreenRestore(int x1, int y1, int x2, int y2, const uint8_t* buffer) {
  CopyRows(x1, y1, x2, y2, [buffer](size_t video, size_t at, size_t bytes) {
    std::memcpy(&Video[video], buffer + at, bytes);
  });
  MarkScreenChanged();
}

void RepaintScreen(const uint8_t* buffer, int16_t x, int16_t y, int16_t fg, int16_t bg) {
  DoorSetColor(fg, bg);
  DoorClearScreen();
  uint8_t last = 0;
  for (int i = 0; i < kRepaintCells; ++i) {
    const char ch = static_cast<char>(buffer[2 * i]);
    const uint8_t attr = buffer[2 * i + 1];
    if (CallerInfo.AnsiMode && attr != last) {
      last = attr;
      DoorWrite(AnsiColorCode(attr));
    }
    DoorWrite(std::string_view(&ch, 1));
  }
  DoorSetColor(fg, bg);
  DoorWrite(" \x08");
  DoorGotoXY(x, y);
}
