#include "runtime/startup.h"

#include <array>

#include "platform/base/boardtypes.h"
#include "platform/system/clock.h"
#include "platform/terminal/console.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "platform/terminal/keyboard.h"
#include "platform/dos/textfile.h"
#include "platform/base/host.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/ansi.h"
#include "runtime/callerline.h"
#include "runtime/dropfiles.h"
#include "runtime/input.h"
#include "runtime/chat.h"
#include "runtime/output.h"
#include "runtime/serial.h"
#include "runtime/status.h"
#include "runtime/stops.h"
#include "runtime/sysopconsole.h"
#include "runtime/sysopkeys.h"

bool LocalLogon = false;

void ResetRuntime() {
  ResetPlatform();
  ResetCaller();
  ResetSerial();
  ResetAnsiState();
  ResetStatus();
  ResetChat();
  ResetInput();
  ResetSysopKeys();
  LocalLogon = false;
}

namespace {

// The reader of each board type's drop file; the keywords are in kBoardKeywords.
void (*DropFileReader(BoardType type))() {
  switch (type) {
    case BoardType::Gap: return ReadDoorSys;
    case BoardType::Pcb: return ReadPcboardSys;
    case BoardType::Sf: return ReadSfdoorsDat;
    case BoardType::Rbbs: return ReadDorinfoDef;
    case BoardType::Wc: return ReadCallinfoBbs;
    case BoardType::Tribbs: return ReadTribbsSys;
    case BoardType::Wwiv: return ReadChainTxt;
    case BoardType::Door32: return ReadDoor32Sys;
  }
  // A new board type needs a case above as well as its keyword, because ReadConfiguration calls
  // the result without testing it for null.
  return nullptr;
}

ShortString Message(std::string_view text) { return ShortString(kBox) + text; }

// At the name prompt the sysop's way out is the one of every later wait: F9 ends the door.
// The other sysop keys wait for a call that has not begun.
void NamePromptKey(uint8_t scanCode) {
  if (scanCode == Scan::F9) Halt(0);
}

// A terminal smaller than the PC screen cuts it: the sysop hears of it before the call, while
// it can still be mended, and not only once the call is over.
void SayWhenTheScreenIsCut() {
  int columns = 0, rows = 0;
  Terminal().ShownSize(columns, rows);
  if (columns >= kScreenColumns && rows >= kScreenRows) return;
  ShortString note = Message(" This terminal is ");
  note += IntToStr(columns).View();
  note += " x ";
  note += IntToStr(rows).View();
  note += ", and the door needs 80 x 25: ";
  note += columns >= kScreenColumns ? "the status area's bottom row (security level, time left) will not show."
                                    : "the screen will be cut.";
  note += " Make the window 80 x 25 to see all of it.";
  // Its rows end within the columns that show; the prompt goes on below it on the whole screen.
  const int top = WhereY();
  Window(1, top, columns, kScreenRows);
  ConReportErrorInWords(note);
  const int below = top + WhereY() - 1;
  Window(1, 1, kScreenColumns, kScreenRows);
  GotoXY(1, below);
}

}  // namespace

void ReadConfiguration() {
  if (ParamCount() < 1) StopWithMessage(Message(" ERROR: Config file name not specified on command line!"));
  ShortString name = ParamStr(1);

  TextReader config;
  if (int error = config.Open(name)) {
    // A program out of descriptors has found no missing file: the sysop needs the reason.
    if (error == DosError::kTooManyOpenFiles) StopWithDosError(ShortString("Unable to open file '") + name.View() + "'", error);
    StopWithMessage({kBox, " ERROR: Unable to open file '", name, "'!"});
  }

  ShortString boardType;
  config.ReadLine(boardType);
  config.ReadLine(CallerInfo.BbsPath);
  config.ReadLine(CallerInfo.BbsName);
  config.ReadLine(CallerInfo.SysopName);
  CallerInfo.LockedBaud = config.ReadNumber();  // the rest of its line is passed over
  if (config.Close() != 0) StopWithMessage({kBox, " Error in configuration file '", name, "'!"});

  if (ParamCount() >= 2 && UpperCase(ParamStr(2)) == "/L") {
    LocalLogon = true;
    // Without a terminal no key can ever be typed: the name prompt would wait forever.
    if (Terminal().Headless()) StopWithMessage(Message(" ERROR: Local logon needs the local keyboard!"));
    ConWriteLn(Message(" Local Logon"));
    SayWhenTheScreenIsCut();
    // Ctrl-C and Ctrl-Break leave too: there is no caller yet whose key it could be.
    CheckBreak = true;
    do {
      ConWrite(Message(" Please enter your name: "));
      ConReadLn(CallerInfo.UserName, NamePromptKey);
    } while (CallerInfo.UserName.Empty());
    CheckBreak = false;
    return;
  }

  ShortString& path = CallerInfo.BbsPath;
  if (path.Empty() || path[path.Length() - 1] != '\\') path.Append('\\');

  ShortString keyword = UpperCase(boardType);
  const BoardKeyword* selected = FindBoardKeyword(keyword.View());
  if (!selected) StopWithMessage({kBox, " Error in configuration--invalid BBS type '", keyword, "'!"});
  DropFileReader(selected->type)();

  if (CallerInfo.LockedBaud != 0) ConWriteLn(Message(" Serial port locked at: ") + IntToStr(CallerInfo.LockedBaud));
}

void DoorStartup() {
  SetExitProc(DoorShutdown);
  if (LastMode == 7) VideoSegment = 0xB000;
  ReadConfiguration();
  OfferSysopConsole();

  const ShortString& name = CallerInfo.UserName;
  int blank = name.Find(" ");
  CallerInfo.FirstName = blank < 0 ? name : ShortString(name.View().substr(0, static_cast<size_t>(blank)));

  if (ParamCount() >= 2) {
    auto irq = static_cast<int16_t>(ConvertNumberText(ParamStr(2)));  // the low 16 bits
    if (irq < 0 || irq > 15) StopWithMessage(Message(" ERROR: Invalid Nonstandard IRQ!"));
    CallerInfo.IrqOverride = irq;
  }

  // A remote call: the port's line (a serial device, a socket, standard I/O) is wired up.
  if (CallerInfo.BaudRate != 0) ConnectCallerLine(CallerInfo.ComPort);
  // The emulated card is jumpered to the IRQ that the sysop names.
  if (CallerInfo.IrqOverride != 0) SetComIrqLine(CallerInfo.ComPort, CallerInfo.IrqOverride);
  ComOpen(CallerInfo.ComPort);
  ComConfigure(CallerInfo.LockedBaud != 0 ? CallerInfo.LockedBaud : CallerInfo.BaudRate, 8, 0, 1);

  uint16_t hundredths;
  GetTime(StartTime.hour, StartTime.minute, StartTime.second, hundredths);
  StartMark = MonotonicSeconds();

  CheckSnow = false;
  TextAttr = 0x07;
  ClrScr();
  Window(1, 1, 80, 23);
  StatusLine(true);
}

// The colour reset goes first because ComSendChar drops every byte once ComClose has run.
void DoorShutdown() {
  DoorSetColor(7, 0);
  ComClose();
  DisconnectCallerLine();
  TextAttr = 0x07;
  Window(1, 24, 80, 25);
  ClrScr();
  SetExitProc(nullptr);
}
