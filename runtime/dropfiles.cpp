// The drop-file readers. Every text drop file goes through one frame (existence test,
// open, the map's lines in order, close, one reading message for any failure); each board
// type is a table of the lines it takes and where they go. PCBOARD.SYS and its USERS
// record are fixed layouts, read the same way from a table of byte fields.
#include "runtime/dropfiles.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/boardtypes.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "platform/lines/lines.h"
#include "runtime/caller.h"
#include "runtime/stops.h"

namespace {

// Where a value read from a drop file goes.
enum class Into : uint8_t {
  UserName,
  UserNameAndHandle,  // boards that give no handle: the handle is the name
  UserHandle,
  UserCity,
  UserPhone,
  FirstName,          // held until the last name arrives
  LastName,           // completes UserName (first name, a blank, last name) and the handle
  SecurityLevel,
  BaudRate,
  WildcatSpeedCode,   // a speed code on a text line
  MinutesLeft,
  SecondsLeft,        // stored as minutes
  NodeNumber,
  ComPort,
  AnsiMode,           // true for any value but 0
  ErrorCorrecting,    // only ever set to true
  ErrorCorrectingFlag,  // set to true or false
  CommType,           // DOOR32.SYS: held for the connection
  CommHandle,
};

// A value as the map took it: the text of the line, or a number (1 or 0 for a keyword).
struct Value {
  ShortString text;
  int32_t number = 0;
};

// What a reader holds between lines of its file.
struct Held {
  ShortString firstName;
  int32_t commType = 0;
  int32_t commHandle = 0;
};

int16_t Low16(int32_t v) { return static_cast<int16_t>(v); }

// Minutes kept in 16 bits: a value past either end stays at that end rather than wrapping
// round to the other sign (99999 minutes would be -31073 and end the call at once).
int16_t Saturated16(int32_t v) {
  if (v > INT16_MAX) return INT16_MAX;
  if (v < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(v);
}

void Store(Into into, const Value& v, Held& held) {
  CallerRecord& c = CallerInfo;
  switch (into) {
    case Into::UserName: c.UserName = v.text; break;
    case Into::UserNameAndHandle:
      c.UserName = v.text;
      c.UserHandle = v.text;
      break;
    case Into::UserHandle: c.UserHandle = v.text; break;
    case Into::UserCity: c.UserCity = v.text; break;
    case Into::UserPhone: c.UserPhone = v.text; break;
    case Into::FirstName: held.firstName = v.text; break;
    case Into::LastName:
      c.UserName = held.firstName + ' ' + v.text.View();
      c.UserHandle = c.UserName;
      break;
    case Into::SecurityLevel: c.SecurityLevel = Low16(v.number); break;
    case Into::BaudRate: c.BaudRate = v.number; break;
    case Into::WildcatSpeedCode:
      switch (Low16(ConvertNumberText(v.text))) {  // not a number: code 0
        case 0: c.BaudRate = 2400; break;
        case 1: c.BaudRate = 300; break;
        case 2: c.BaudRate = 1200; break;
        case 3: c.BaudRate = 9600; break;
        case 4: c.BaudRate = 19200; break;
        case 5: c.BaudRate = 0; break;  // a local call
        default: break;                 // a code this board does not define: unchanged
      }
      break;
    case Into::MinutesLeft: c.MinutesLeft = Saturated16(v.number); break;
    case Into::SecondsLeft: c.MinutesLeft = Saturated16(v.number / 60); break;  // divided in 32 bits
    case Into::NodeNumber: c.NodeNumber = Low16(v.number); break;
    case Into::ComPort: c.ComPort = Low16(v.number); break;
    case Into::AnsiMode: c.AnsiMode = v.number != 0; break;
    case Into::ErrorCorrecting:
      if (v.number != 0) c.ErrorCorrecting = true;
      break;
    case Into::ErrorCorrectingFlag: c.ErrorCorrecting = v.number != 0; break;
    case Into::CommType: held.commType = v.number; break;
    case Into::CommHandle: held.commHandle = v.number; break;
  }
}

DropFileTrace trace;

// The line a value came from, for the trace.
void Trace(Into into, int line) {
  switch (into) {
    case Into::SecurityLevel: trace.securityLine = line; break;
    case Into::MinutesLeft:
    case Into::SecondsLeft: trace.minutesLine = line; break;
    case Into::ComPort:
    case Into::CommType: trace.portLine = line; break;
    case Into::BaudRate:
    case Into::WildcatSpeedCode: trace.speedLine = line; break;
    default: break;
  }
}

// Two bells, the first part, BbsPath in capitals, the second part; then the program ends.
[[noreturn]] void Stop(std::string_view first, std::string_view second) {
  StopWithMessage({kBox, first, UpperCase(CallerInfo.BbsPath).View(), second});
}

// ---- Text drop files ----

enum class Take : uint8_t {
  Text,          // the line as it stands, at most 255 characters
  Number,        // a number on its own line; the rest of the line is passed over
  FourthChar,    // a digit in the fourth column gives that number; anything else, 0
  Keyword,       // 1 when the line is exactly the keyword, else 0
  NotKeyword,    // 1 when the line is anything but the keyword
  NumberIfPort,  // a number once a port is known; with port 0 the line is passed over: 0
};

struct MapLine {
  int line;  // 1-based; lines not in the map are passed over
  Take take;
  Into into;
  std::string_view keyword = {};
};

struct TextDropFile {
  std::string_view testName;  // tested with FileExists
  std::string_view openName;  // opened for reading
  std::string_view shownName;  // in the messages
  std::string_view readingFirst;
  std::string_view readingSecond;
  std::span<const MapLine> map;
};

constexpr std::string_view kNotFoundFirst = " ERROR: ";
constexpr std::string_view kOpeningFirst = " ERROR opening file:  ";
constexpr std::string_view kReadingFirst = " ERROR reading from file: ";

Value TakeLine(TextReader& file, const MapLine& entry) {
  Value v;
  switch (entry.take) {
    case Take::Text: file.ReadLine(v.text); break;
    case Take::Number: v.number = file.ReadNumberOnLine(); break;
    case Take::FourthChar:
      file.ReadLine(v.text);
      // A line too short to have a fourth character names no port.
      if (v.text.Length() >= 4 && v.text[3] >= '0' && v.text[3] <= '9') v.number = v.text[3] - '0';
      break;
    case Take::Keyword:
    case Take::NotKeyword:
      file.ReadLine(v.text);
      v.number = (v.text == entry.keyword) == (entry.take == Take::Keyword) ? 1 : 0;
      break;
    case Take::NumberIfPort:
      if (CallerInfo.ComPort != 0) v.number = file.ReadNumberOnLine();
      else file.SkipLine();
      break;
  }
  return v;
}

// The frame of every text drop file. Returns the reader's held values; every failure
// ends the program with its message.
Held ReadTextDropFile(const TextDropFile& drop) {
  const ShortString& path = CallerInfo.BbsPath;
  trace = DropFileTrace{drop.shownName};
  ShortString shown = ShortString(drop.shownName) + " not found!";
  if (!FileExists(path + drop.testName)) Stop(kNotFoundFirst, shown);

  TextReader file;
  if (file.Open(path + drop.openName) != 0) Stop(kOpeningFirst, ShortString(drop.shownName) + "!");

  // A failed read leaves the reader's error set: every later read yields "" and 0, and
  // the map goes on to its end on those values.
  Held held;
  int next = 1;  // the line the file is at
  for (const MapLine& entry : drop.map) {
    for (; next < entry.line; ++next) file.SkipLine();
    Store(entry.into, TakeLine(file, entry), held);
    Trace(entry.into, entry.line);
    if (file.Error() != 0 && trace.failedLine == 0) trace.failedLine = entry.line;
    ++next;
  }
  if (file.Close() != 0) Stop(drop.readingFirst, drop.readingSecond);
  return held;
}

constexpr MapLine kDoorSysMap[] = {
    {1, Take::FourthChar, Into::ComPort},        // COM1: .. COM4:, COM0: for a local call
    {2, Take::NumberIfPort, Into::BaudRate},
    {4, Take::Number, Into::NodeNumber},
    {10, Take::Text, Into::UserName},
    {11, Take::Text, Into::UserCity},
    {12, Take::Text, Into::UserPhone},
    {15, Take::Number, Into::SecurityLevel},
    {19, Take::Number, Into::MinutesLeft},
    {20, Take::Keyword, Into::AnsiMode, "GR"},
    {36, Take::Text, Into::UserHandle},
    {38, Take::Keyword, Into::ErrorCorrecting, "Y"},
};

constexpr MapLine kDorinfoDefMap[] = {
    {4, Take::FourthChar, Into::ComPort},        // COM1, COM0 for a local call
    {5, Take::Number, Into::BaudRate},           // "38400 BAUD,N,8,1": the number ends at the blank
    {7, Take::Text, Into::FirstName},
    {8, Take::Text, Into::LastName},
    {9, Take::Text, Into::UserCity},
    {10, Take::Keyword, Into::AnsiMode, "1"},
    {11, Take::Number, Into::SecurityLevel},
    {12, Take::Number, Into::MinutesLeft},
};

constexpr MapLine kCallinfoBbsMap[] = {
    {1, Take::Text, Into::UserNameAndHandle},
    {2, Take::Text, Into::WildcatSpeedCode},
    {3, Take::Text, Into::UserCity},
    {4, Take::Number, Into::SecurityLevel},
    {5, Take::Number, Into::MinutesLeft},
    {6, Take::Keyword, Into::AnsiMode, "COLOR"},
    {17, Take::Text, Into::UserPhone},
    {29, Take::FourthChar, Into::ComPort},
    {33, Take::NotKeyword, Into::ErrorCorrecting, "Normal Connection"},
    {35, Take::Number, Into::NodeNumber},
};

constexpr MapLine kSfdoorsDatMap[] = {
    {2, Take::Text, Into::UserNameAndHandle},
    {5, Take::Number, Into::BaudRate},
    {6, Take::Number, Into::ComPort},
    {7, Take::Number, Into::MinutesLeft},
    {10, Take::Keyword, Into::AnsiMode, "TRUE"},
    {11, Take::Number, Into::SecurityLevel},
    {21, Take::Keyword, Into::ErrorCorrecting, "TRUE"},
    {24, Take::Number, Into::NodeNumber},
};

constexpr MapLine kChainTxtMap[] = {
    {2, Take::Text, Into::UserHandle},
    {3, Take::Text, Into::UserName},
    {11, Take::Number, Into::SecurityLevel},
    {14, Take::Keyword, Into::AnsiMode, "1"},
    {16, Take::Number, Into::SecondsLeft},
    {20, Take::Number, Into::BaudRate},
    {21, Take::Number, Into::ComPort},
};

constexpr MapLine kTribbsSysMap[] = {
    {2, Take::Text, Into::UserName},
    {4, Take::Number, Into::SecurityLevel},
    {6, Take::Keyword, Into::AnsiMode, "Y"},
    {7, Take::Number, Into::MinutesLeft},
    {11, Take::Number, Into::NodeNumber},
    {12, Take::Number, Into::ComPort},
    {13, Take::Number, Into::BaudRate},
    {16, Take::Keyword, Into::ErrorCorrecting, "Y"},
    {19, Take::Text, Into::UserHandle},
};

constexpr MapLine kDoor32SysMap[] = {
    {1, Take::Number, Into::CommType},     // 0 local, 1 serial, 2 telnet
    {2, Take::Number, Into::CommHandle},   // the COM port, or the socket handed over
    {3, Take::Number, Into::BaudRate},
    {6, Take::Text, Into::UserName},       // the real name
    {7, Take::Text, Into::UserHandle},     // the alias
    {8, Take::Number, Into::SecurityLevel},
    {9, Take::Number, Into::MinutesLeft},
    {10, Take::Number, Into::AnsiMode},    // emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 maximum
    {11, Take::Number, Into::NodeNumber},
};

constexpr TextDropFile kDoorSys = {"door.sys", "door.sys", "DOOR.SYS", " ERROR: Could not read from file: ", "DOOR.SYS",
                                   kDoorSysMap};
constexpr TextDropFile kDorinfoDef = {"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF", kReadingFirst, "DORINFO1.DEF",
                                      kDorinfoDefMap};
constexpr TextDropFile kCallinfoBbs = {"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS", kReadingFirst, "CALLINFO.BBS!",
                                       kCallinfoBbsMap};
constexpr TextDropFile kSfdoorsDat = {"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT", kReadingFirst, "SFDOORS.DAT!",
                                      kSfdoorsDatMap};
constexpr TextDropFile kChainTxt = {"CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT", kReadingFirst, "CHAIN.TXT!", kChainTxtMap};
constexpr TextDropFile kTribbsSys = {"tribbs.sys", "TRIBBS.SYS", "TRIBBS.SYS", kReadingFirst, "TRIBBS.SYS!",
                                     kTribbsSysMap};
constexpr TextDropFile kDoor32Sys = {"door32.sys", "door32.sys", "DOOR32.SYS", kReadingFirst, "DOOR32.SYS!",
                                     kDoor32SysMap};

// ---- PCBOARD.SYS and USERS ----

constexpr int kPcboardRecordSize = 128;  // only the first record of PCBOARD.SYS is read
constexpr int kUsersRecordSize = 400;
constexpr int kRecordNumberOffset = 23;  // 16-bit signed, the caller's USERS record from 1

enum class Source : uint8_t { Pcboard, Users };

enum class Layout : uint8_t {
  TrimmedText,    // characters as they stand, blanks trimmed at both ends
  TrimmedNumber,  // trimmed characters as a whole number; 0 when they are none
  IsChar,         // 1 when the byte is the character given, else 0
  DigitCode,      // the character's code minus the code of "0"
  UnsignedByte,
  SignedWord,     // 16-bit little-endian
};

struct ByteField {
  Source source;
  int offset;
  int size;
  Layout layout;
  Into into;
  char character = 0;
};

constexpr ByteField kPcboardMap[] = {
    {Source::Pcboard, 125, 1, Layout::DigitCode, Into::ComPort},
    {Source::Pcboard, 10, 1, Layout::IsChar, Into::ErrorCorrectingFlag, '1'},
    {Source::Pcboard, 111, 1, Layout::UnsignedByte, Into::NodeNumber},
    {Source::Pcboard, 18, 5, Layout::TrimmedNumber, Into::BaudRate},  // "2400 ", "Local"
    {Source::Pcboard, 84, 25, Layout::TrimmedText, Into::UserNameAndHandle},
    {Source::Users, 25, 24, Layout::TrimmedText, Into::UserCity},
    {Source::Pcboard, 11, 1, Layout::IsChar, Into::AnsiMode, 'Y'},
    {Source::Users, 107, 1, Layout::UnsignedByte, Into::SecurityLevel},
    {Source::Pcboard, 109, 2, Layout::SignedWord, Into::MinutesLeft},
    {Source::Users, 61, 13, Layout::TrimmedText, Into::UserPhone},
};

// Leading and trailing blanks (code 32 only) removed.
void TrimBlanks(ShortString& s) {
  int start = 0;
  while (start < s.Length() && s[start] == ' ') ++start;
  s.Erase(0, start);
  int length = s.Length();
  while (length > 0 && s[length - 1] == ' ') --length;
  s.Truncate(length);
}

Value TakeBytes(const ByteField& field, const uint8_t* record) {
  const uint8_t* at = record + field.offset;
  Value v;
  switch (field.layout) {
    case Layout::TrimmedText:
    case Layout::TrimmedNumber:
      v.text.Assign(std::string_view(reinterpret_cast<const char*>(at), static_cast<size_t>(field.size)));
      TrimBlanks(v.text);
      if (field.layout == Layout::TrimmedNumber) v.number = ConvertNumberText(v.text);
      break;
    case Layout::IsChar: v.number = at[0] == static_cast<uint8_t>(field.character) ? 1 : 0; break;
    case Layout::DigitCode: v.number = at[0] - '0'; break;
    case Layout::UnsignedByte: v.number = at[0]; break;
    case Layout::SignedWord: v.number = static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8)); break;
  }
  return v;
}

// ---- DOOR32.SYS: where the call comes from ----

constexpr int32_t kCommLocal = 0;
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
constexpr int32_t kRemoteSpeedWhenUnknown = 38400;  // a socket or stdio reports no speed
constexpr int32_t kStdioHandle = -1;                 // type 2: the caller is on standard I/O
constexpr std::string_view kStdioLine = "stdio";
constexpr int kDoor32TypeLine = 1;
constexpr int kDoor32HandleLine = 2;

void RemoteCallOn(int16_t port) {
  CallerInfo.ComPort = port;
  if (CallerInfo.BaudRate == 0) CallerInfo.BaudRate = kRemoteSpeedWhenUnknown;
}

// kBox, the text, the number, " in ", BbsPath in capitals and "DOOR32.SYS", the rest.
[[noreturn]] void StopDoor32(std::string_view text, int32_t number, std::string_view rest) {
  StopWithMessage({kBox, text, IntToStr(number).View(), " in ",
                   UpperCase(CallerInfo.BbsPath).View(), "DOOR32.SYS", rest});
}

void SetDoor32Connection(const Held& held) {
  switch (held.commType) {
    case kCommLocal:
      // Boards that run doors on standard I/O write a local call; the sysop says so.
      if (PortLineIsStdio(kFirstComPort)) {
        RemoteCallOn(kFirstComPort);
      } else {
        CallerInfo.BaudRate = 0;
        CallerInfo.ComPort = 0;
      }
      return;
    case kCommSerial:
      if (held.commHandle < kFirstComPort || held.commHandle > kLastComPort) {
        trace.failedLine = kDoor32HandleLine;
        StopDoor32(" ERROR: COM port ", held.commHandle, " is not COM1-COM4!");
      }
      RemoteCallOn(static_cast<int16_t>(held.commHandle));
      return;
    case kCommTelnet:
      // The board hands over the caller's socket on COM1, unless the sysop leads COM1 elsewhere.
      if (PortLineFromEnvironment(kFirstComPort).Empty() && held.commHandle == kStdioHandle) {
        SetPortLine(kFirstComPort, kStdioLine);
      } else if (PortLineFromEnvironment(kFirstComPort).Empty()) {
        if (!DescriptorUsable(held.commHandle)) {
          trace.failedLine = kDoor32HandleLine;
          StopDoor32(" ERROR: Socket handle ", held.commHandle, " is not an open socket!");
        }
        SetPortLine(kFirstComPort, ShortString("fd:") + IntToStr(held.commHandle).View());
      }
      RemoteCallOn(kFirstComPort);
      return;
    default:
      trace.failedLine = kDoor32TypeLine;
      StopDoor32(" ERROR: Unknown connection type ", held.commType, "!");
  }
}

}  // namespace

const DropFileTrace& LastDropFile() { return trace; }

void ReadDoorSys() { ReadTextDropFile(kDoorSys); }
void ReadDorinfoDef() { ReadTextDropFile(kDorinfoDef); }
void ReadCallinfoBbs() { ReadTextDropFile(kCallinfoBbs); }
void ReadSfdoorsDat() { ReadTextDropFile(kSfdoorsDat); }
void ReadChainTxt() { ReadTextDropFile(kChainTxt); }
void ReadTribbsSys() { ReadTextDropFile(kTribbsSys); }
void ReadDoor32Sys() { SetDoor32Connection(ReadTextDropFile(kDoor32Sys)); }

bool DropFileNamesStdio(const char* configName) {
  if (configName == nullptr || !PortLineFromEnvironment(kFirstComPort).Empty()) return false;
  ShortString boardType, path;
  {
    TextReader config;
    if (config.Open(configName) != 0) return false;
    config.ReadLine(boardType);
    config.ReadLine(path);
  }
  const BoardKeyword* board = FindBoardKeyword(UpperCase(boardType).View());
  if (!board || board->type != BoardType::Door32) return false;
  if (path.Empty() || path[path.Length() - 1] != '\\') path.Append('\\');
  TextReader drop;
  if (drop.Open((path + kDoor32Sys.openName).View()) != 0) return false;
  const int32_t type = drop.ReadNumberOnLine();
  const int32_t handle = drop.ReadNumberOnLine();
  return drop.Error() == 0 && type == kCommTelnet && handle == kStdioHandle;
}

void ReadPcboardSys() {
  const ShortString& path = CallerInfo.BbsPath;
  trace = DropFileTrace{"PCBOARD.SYS"};
  // Both files are tested before either is opened.
  if (!FileExists(path + "pcboard.sys")) Stop(kNotFoundFirst, "PCBOARD.SYS not found!");
  if (!FileExists(path + "USERS")) Stop(kNotFoundFirst, "USERS not found!");

  std::array<uint8_t, kPcboardRecordSize> pcboard{};
  {
    RecordFile file;
    if (file.Open(path + "pcboard.sys") != 0) Stop(kOpeningFirst, "PCBOARD.SYS!");
    int read = file.ReadAt(0, pcboard.data(), kPcboardRecordSize);  // fewer bytes: a read error
    int closed = file.Close();
    if (read != 0 || closed != 0) Stop(kReadingFirst, "PCBOARD.SYS!");
  }

  std::array<uint8_t, kUsersRecordSize> user{};
  {
    RecordFile file;
    if (file.Open(path + "users") != 0) Stop(kOpeningFirst, "USERS!");
    auto record = static_cast<int16_t>(static_cast<uint16_t>(pcboard[kRecordNumberOffset] |
                                                             pcboard[kRecordNumberOffset + 1] << 8));
    // Record 0 or below gives a negative offset, past the end too few bytes: both read errors.
    int read = file.ReadAt((static_cast<int64_t>(record) - 1) * kUsersRecordSize, user.data(), kUsersRecordSize);
    int closed = file.Close();
    if (read != 0 || closed != 0) Stop(kReadingFirst, "USERS!");
  }

  Held held;
  for (const ByteField& field : kPcboardMap)
    Store(field.into, TakeBytes(field, field.source == Source::Pcboard ? pcboard.data() : user.data()), held);
}
