#include "door/wall.h"

#include <cstdint>

#include "door/fileerror.h"
#include "door/settings.h"
#include "platform/system/clock.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "platform/dos/filelock.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/output.h"
#include "runtime/serial.h"

namespace {

constexpr int kWallEntries = 8;
constexpr int kWallLines = kWallEntries * 2;  // a header line and a text line per entry
constexpr int kKeptLines = kWallLines - 2;    // all but the oldest entry

constexpr std::string_view kWallFile = "mural.TXT";  // one file with "mural.txt": names ignore case
constexpr std::string_view kTempFile = "mural.tmp";
// Held by every node's door from reading the old wall to placing the new one.
constexpr std::string_view kLockFile = "mural.lck";

constexpr int16_t kYellow = 14;
constexpr int16_t kBlack = 0;

struct WallTime {
  uint16_t hour = 0, minute = 0;
  uint16_t year = 0, month = 0, day = 0;
};

// Time first, then the date. Should midnight pass between the two reads, the time is read
// again, so that a header never pairs 23:59 with the next day's date.
WallTime ReadWallClock() {
  WallTime t;
  uint16_t second, hundredths, dayOfWeek;
  GetTime(t.hour, t.minute, second, hundredths);
  GetDate(t.year, t.month, t.day, dayOfWeek);
  uint16_t hour, minute;
  GetTime(hour, minute, second, hundredths);
  if (hour * 60 + minute < t.hour * 60 + t.minute) {
    t.hour = hour;
    t.minute = minute;
    GetDate(t.year, t.month, t.day, dayOfWeek);
  }
  return t;
}

// "NAME on D/M/YYYY at H:MM wrote :". A name comes from the board's drop file as it stands
// (PCBOARD.SYS copies its bytes, control codes included); its control characters are left
// out of the header, since a CR or LF there would split the header and shift every later
// entry of the wall, a Ctrl-Z would end the wall file early, and an ESC would be replayed
// into every later caller's terminal. A name too long for the header with its ending is
// cut: the date, the time and "wrote :" always stand (a board may hand over a name of any
// length).
ShortString WallHeader(const ShortString& userName, const WallTime& t) {
  ShortString ending(" on ");
  ending.Append(IntToStr(t.day).View());
  ending.Append('/');
  ending.Append(IntToStr(t.month).View());
  ending.Append('/');
  ending.Append(IntToStr(t.year).View());
  ending.Append(" at ");
  ending.Append(IntToStr(t.hour).View());
  ending.Append(':');
  if (t.minute < 10) ending.Append('0');
  ending.Append(IntToStr(t.minute).View());
  ending.Append(" wrote :");
  ShortString header = WithoutControlCharacters(userName);
  header.Truncate(ShortString::kMaxLength - ending.Length());
  header.Append(ending.View());
  return header;
}

// The wait for the lock watches the carrier as every other wait does: a caller who hangs up
// meanwhile ends the call at once, not when another node lets go.
bool CallerStillThere() { return CallerInfo.BaudRate == 0 || ComCarrier(); }

}  // namespace

// The wall is the door folder's own file: a link in its place could show every caller
// whatever file of the board's user it points to, so it is refused like a wall that cannot
// be opened (and the update, which replaces the wall by rename, could never share one).
void ShowWall() {
  TextReader wall;
  if (int rc = wall.OpenNoLink(kWallFile)) DoorFileFailure("Unable to open file mural.txt", rc);

  DoorWriteLn();
  ShortString header, text;
  for (int entry = 0; entry < kWallEntries; ++entry) {
    DoorSetColor(kYellow, kBlack);
    wall.ReadLine(header);
    DoorWrite(ShortString(kBox) + " ");
    DoorSetColor(DoorSettings.HeaderColor, kBlack);
    DoorWriteLn(header);
    DoorSetColor(DoorSettings.LineColor, kBlack);
    wall.ReadLine(text);
    DoorWriteLn(ShortString("  ") + text.View());
  }
  if (int rc = wall.Close()) DoorFileFailure("Unable to read file mural.txt", rc);
}

// Every step runs only when the ones before it succeeded; until the rename the old wall
// is untouched, and the rename puts the new one in its place in one step.
void AddToWall(const ShortString& line) {
  FileLock lock;
  int rc = lock.Acquire(kLockFile, kWallFile, CallerStillThere);
  if (rc == kLockStopped) Halt(0);  // the caller is gone; the wall stays as it was
  // A node stuck in its update (or anything else that keeps the lock) stops no other for good.
  if (rc == kLockBusy) DoorFileFailure("The wall is busy: another node holds mural.lck", DosError::kLockViolation);
  if (rc) DoorFileFailure("Unable to lock file mural.lck", rc);

  // Created under the lock: no other node can empty or rename it while it is written. It is
  // made fresh, so nothing planted under its name is written through.
  TextWriter temp;
  if ((rc = temp.CreateOwn(kTempFile))) DoorFileFailure("Unable to create file mural.tmp", rc);

  TextReader wall;
  if ((rc = wall.OpenNoLink(kWallFile))) DoorFileFailure("Unable to open file mural.txt", rc);
  wall.SkipLine();  // the oldest entry goes
  wall.SkipLine();
  ShortString text;
  for (int i = 0; i < kKeptLines; ++i) {
    wall.ReadLine(text);
    temp.WriteLine(text);
  }
  if ((rc = wall.Close())) DoorFileFailure("Unable to read file mural.txt", rc);

  temp.WriteLine(WallHeader(CallerInfo.UserName, ReadWallClock()));
  // The caller's keys and the substitutions hold none already; whatever else hands a line
  // in, the wall never takes a control character (see WallHeader).
  temp.WriteLine(WithoutControlCharacters(line));
  temp.ShareLike(kWallFile);  // what the nodes' users may do with the wall, they may with the new one
  temp.Sync();  // on disk, its mode and group too, before it can become the wall
  if ((rc = temp.Close())) DoorFileFailure("Unable to write file mural.tmp", rc);

  if ((rc = DosReplaceFile(kTempFile, kWallFile))) DoorFileFailure("Unable to replace file mural.txt", rc);
}
