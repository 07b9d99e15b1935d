// The door's own logic: title, activity log, settings, refusal or wall, the caller's line,
// the closing box, the log entry and the return to the board.
#include "door/mainflow.h"

#include "door/fileerror.h"
#include "door/settings.h"
#include "door/substitute.h"
#include "door/wall.h"
#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/startup.h"
#include "runtime/stops.h"

void ResetDoor() {
  ResetRuntime();
  ResetDoorSettings();
}

namespace {

constexpr std::string_view kDoorTitle = "MuralBoard v1.3";
constexpr std::string_view kLogName = "MURAL.LOG";
constexpr int kReturnPauseMs = 2500;
constexpr int kBoxInside = 74;  // columns between the box's side lines

// A line of the closing box: its left end, the inside all of one character, its right end.
ShortString BoxLine(char left, char inside, char right) {
  ShortString line;
  line.Append(left);
  line.Append(Repeat(inside, kBoxInside));
  line.Append(right);
  return line;
}

const ShortString kRefusalRule = Repeat('-', 15);
const ShortString kEntryRule = Repeat('-', 14);

// Only ever appended to; open from step "log open" until the entry is written.
TextWriter ActivityLog;
ShortString TypedLine;
ShortString UnfilteredLine;

// A log that is there is appended to (another node's door may add its entry while this
// caller types, and this entry then goes after it instead of over it). One that is not, or
// that is empty, first gets its header, on disk at once: a log exists with its whole header
// or not at all, also on a full disk and when the call ends while the caller types. A
// read-only log is not used, as FileExists would have it.
void OpenActivityLog() {
  ShortString header("MuralBoard v1.3 - LogFile\r\n");
  header += Repeat('~', 15) + "   " + Repeat('~', 7) + "\r\n";
  header += "\r\n";
  int error = ActivityLog.AppendStartingWith(kLogName, header);
  if (error != 0) DoorFileFailure("Unable to open file MURAL.LOG", error);
}

// The caller's name as the log takes it. A name comes from the board's drop file as it
// stands (PCBOARD.SYS copies its bytes): a CR LF in it would split the entry and could forge
// a rule line, and an ESC, BEL or BS would be replayed on the terminal of whoever reads the log.
ShortString LogUserName() { return WithoutControlCharacters(CallerInfo.UserName); }

// The entry is on disk (or the door stops) before anything else happens.
void FinishLogEntry() {
  int error = ActivityLog.Close();
  if (error != 0) DoorFileFailure("Unable to write file MURAL.LOG", error);
}

// Another node's door in the same folder that ended first has erased the log already: a
// log that is gone is erased.
void EraseActivityLog() {
  int error = DosErase(kLogName);
  if (error != 0 && error != DosError::kFileNotFound) DoorFileFailure("Unable to erase file MURAL.LOG", error);
}

[[noreturn]] void Refuse() {
  DoorWriteLn("");
  DoorSetColor(15, 0);
  DoorWriteLn(ShortString("Sorry ") + CallerInfo.UserName + ", your sysop doesn't");
  DoorWriteLn(ShortString("allow ") + IntToStr(CallerInfo.SecurityLevel) + " level callers in this door...");
  DoorWriteLn("");
  DoorSetColor(14, 0);
  DoorWrite("Press a key to continue...");
  DoorReadKey();
  DoorWriteLn("");
  Delay(kReturnPauseMs);

  // Written whatever KeepLog says, and never erased here.
  ActivityLog.Write(LogUserName());
  ActivityLog.WriteLine(" wasn't allowed to run MuralBoard");
  ActivityLog.WriteLine(kRefusalRule);
  FinishLogEntry();

  ClrScr();  // the local window only; the caller's screen stays as it is
  Halt(0);
}

void ShowClosingBox() {
  DoorClearScreen();
  DoorSetColor(15, 1);
  DoorWriteLn(BoxLine('\xD5', '\xCD', '\xB8'));  // the top: ╒ ═ ╕
  DoorWriteLn(BoxLine('\xB3', ' ', '\xB3'));
  DoorWrite(ShortString("\xB3") + Repeat(' ', 29));
  DoorSetColor(14, 1);
  DoorWrite(kDoorTitle);
  DoorSetColor(15, 1);
  DoorWriteLn(Repeat(' ', 30) + '\xB3');
  DoorWriteLn(BoxLine('\xB3', ' ', '\xB3'));
  DoorWriteLn(BoxLine('\xD4', '\xCD', '\xBE'));  // the bottom: ╘ ═ ╛
  DoorSetColor(15, 0);
  DoorWriteLn("");
}

void WriteLogEntry() {
  if (!DoorSettings.KeepLog) {
    ActivityLog.WriteLine(kEntryRule);
    return;
  }
  if (TypedLine.Empty()) {
    ActivityLog.Write(LogUserName());
    ActivityLog.WriteLine(" added no line...");
  } else {
    ActivityLog.Write("Original line added by ");
    ActivityLog.Write(LogUserName());
    ActivityLog.WriteLine(" : ");
    ActivityLog.WriteLine(UnfilteredLine);
    ActivityLog.WriteLine("Modified line with MURAL.JKR : ");
    ActivityLog.WriteLine(TypedLine);
  }
  ActivityLog.WriteLine(kEntryRule);
}

}  // namespace

void DoorMain() {
  DoorClearScreen();
  DoorSetColor(15, 1);
  DoorWriteLn(Repeat(' ', 31) + kDoorTitle + Repeat(' ', 32));

  OpenActivityLog();  // before the settings: a new log gets its header even with KeepLog off
  ReadDoorSettings();
  CallerInfo.DoorName = kDoorTitle;

  if (CallerInfo.SecurityLevel < DoorSettings.MinSecurityLevel) Refuse();

  ShowWall();
  DoorWriteLn("");
  DoorSetColor(15, 0);
  DoorWriteLn("Please enter your line (ENTER to abort) : ");

  DoorReadLine(TypedLine);
  CutToLimit(TypedLine);
  if (!TypedLine.Empty()) {
    UnfilteredLine = TypedLine;
    ApplySubstitutions(TypedLine);
    AddToWall(TypedLine);  // even when the substitutions emptied the line
  }

  ShowClosingBox();
  if (!TypedLine.Empty())
    DoorWriteLn(ShortString("Line added by ") + CallerInfo.UserName + " : ");
  else
    DoorWriteLn(CallerInfo.UserName + " added no line...");
  DoorSetColor(10, 0);
  if (!TypedLine.Empty()) DoorWriteLn(TypedLine);

  WriteLogEntry();
  for (int i = 0; i < 5; ++i) DoorWriteLn("");
  DoorSetColor(15, 0);

  FinishLogEntry();
  if (!DoorSettings.KeepLog) EraseActivityLog();

  if (DoorSettings.AskForKey) {
    DoorWrite(ShortString("Press a key to return to ") + CallerInfo.BbsName + " ...");
    DoorReadKey();
    DoorWriteLn("");
  } else {
    DoorWrite(ShortString("Returning to ") + CallerInfo.BbsName + ". Please Wait...");
  }

  Delay(kReturnPauseMs);
  DoorClearScreen();
  Halt(0);
}
