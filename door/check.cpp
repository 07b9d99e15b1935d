/*
 * Tries the door's own readers apart on the files of a door folder and prints what they would trip
 * over, followed by one line saying whether a call would run. CheckDoorFolder drives it: a trial
 * of the start-up comes first, because the later checks compare the caller it passes back with the
 * settings and the ports. A trial hands its result over in the file-level records startup and
 * settings, or just by its exit code and message. After a trial, the checks read the same text
 * files again to find the line number to name. Errors are counted as they are printed, and that
 * count, with whether a caller was read, decides the summary and the result.
 */
#include "door/check.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <type_traits>

#include "door/settings.h"
#include "door/substitute.h"
#include "door/wall.h"
#include "platform/dos/dos.h"
#include "platform/dos/textfile.h"
#include "platform/lines/lines.h"
#include "platform/sysoptools.h"
#include "platform/system/process.h"
#include "runtime/caller.h"
#include "runtime/dropfiles.h"
#include "runtime/startup.h"
#include "runtime/stops.h"

namespace {

constexpr std::string_view kConfigName = "MURAL.CFG";  // lines 6-10, always from this folder
constexpr std::string_view kWallName = "mural.txt";
constexpr std::string_view kSubstitutionName = "MURAL.JKR";
constexpr std::string_view kLogName = "MURAL.LOG";
// Eight entries of two lines, a header and the caller's text.
constexpr int kWallLines = 16;
constexpr int kLongestTypedLine = 77;
constexpr int kBoardLines = 5;

// An Error makes the check fail; a Note is printed and leaves the result as it was.
enum class Kind { Note, Error };
int errorCount = 0;
// Set by SayConfigurationStop and read by CheckSettings, so that a MURAL.CFG that will not open is
// not reported twice.
bool configUnopened = false;  // the configuration named on the command line could not be opened

// One finding: "FILE:LINE: error: text" (no line: "FILE: ..."). The file is named as the
// host spells it; the text is in code page 437.
void Say(Kind kind, std::string_view file, int line, std::initializer_list<std::string_view> text) {
  // Control characters are taken out of the name, so a name from the command line or the disk can
  // neither break the finding's line nor steer the terminal. The bytes go out as they are, not
  // through WriteCp437, since a host name is not code page 437 text.
  const ShortString name = WithoutControlCharacters(file);
  std::fwrite(name.CStr(), 1, static_cast<size_t>(name.Length()), stdout);
  // Callers pass 0 when a finding concerns the file as a whole. The line numbers in startup also
  // begin at 0, so a line that was not traced leaves the number out.
  if (line > 0) {
    std::fputc(':', stdout);
    std::fputs(IntToStr(line).CStr(), stdout);
  }
  std::fputs(kind == Kind::Error ? ": error: " : ": note: ", stdout);
  // Control characters are dropped here, so text whose control characters matter has to go through
  // Quoted first.
  for (std::string_view part : text) WriteCp437(WithoutControlCharacters(part));
  std::fputc('\n', stdout);
  if (kind == Kind::Error) ++errorCount;
}

// A text in quotes, its control characters shown as ^X, for a line quoted from a file.
ShortString Quoted(std::string_view text) {
  ShortString q("\"");
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (IsControlCharacter(b)) {
      q.Append('^');
      // Adding '@' (0x40) gives the usual caret letter: 0x1B becomes 0x5B, shown as ^[. For 0x7F
      // the sum would be 0xBF, no caret letter at all, so it gets its customary ^?.
      q.Append(b == 0x7F ? '?' : static_cast<char>(b + '@'));
    } else {
      q.Append(c);
    }
  }
  q.Append('"');
  return q;
}

// The door's message as it showed it, for "the door stops with ...".
ShortString Said(const Trial& trial) { return Quoted(trial.said); }

// A file of the folder as the host names it (its letter case on disk).
ShortString Shown(std::string_view dosName) {
  HostPathBuffer path;
  // With no host path for the name, the DOS name is shown as given, so a finding about an absent
  // file still names it.
  if (!HostPath(dosName, path)) return ShortString(dosName);
  return ShortString(path.data());
}

// ---- Tried apart: the door's start-up readers ----

struct StartupOutcome {
  // Stays false when a reader stops the trial, which is how a stop is told from a full run
  // although both pass the record back.
  bool completed = false;
  bool localLogon = false;  // lines 1-5 were read, and the sysop would type a name
  CallerRecord caller;
  ShortString dropFile;
  // Line numbers in the drop file, with 0 for one that is not known.
  int failedLine = 0, securityLine = 0, minutesLine = 0, portLine = 0, speedLine = 0;
  std::array<ShortString, kLastComPort> portLines;  // as the call would open each port
};
// The record crosses from the trial as plain bytes, so it may not hold a member that owns memory,
// such as a std::string.
static_assert(std::is_trivially_copyable_v<StartupOutcome>);
// Used at both ends: PassBackStartup fills it within the trial, and RunApart is given its address
// to receive the bytes.
StartupOutcome startup;

// Runs either as the exit procedure of a stopped start-up or as the last step of one that
// finished, so it must cope with a caller record that is only partly filled.
void PassBackStartup() {
  startup.caller = CallerInfo;
  startup.localLogon = LocalLogon;
  const DropFileTrace& trace = LastDropFile();
  startup.dropFile = trace.file;
  startup.failedLine = trace.failedLine;
  startup.securityLine = trace.securityLine;
  startup.minutesLine = trace.minutesLine;
  startup.portLine = trace.portLine;
  startup.speedLine = trace.speedLine;
  // Taken inside the trial, after the start-up has read the drop file, because a port's line can
  // come from a handle given there.
  for (int port = kFirstComPort; port <= kLastComPort; ++port)
    startup.portLines[static_cast<size_t>(port - kFirstComPort)] = PortLine(port);
  PassBack(&startup, sizeof startup);
}

void TryStartup() {
  // It has to be in place before the first read. It is cleared again after the reading, so that
  // the trial's normal end does not pass the record back a second time.
  SetExitProc(PassBackStartup);  // a stop passes back what was read until then
  ReadConfiguration();
  SetExitProc(nullptr);
  // Set only once ReadConfiguration has returned; set any earlier, a stop would look like a
  // finished start-up.
  startup.completed = true;
  PassBackStartup();
}

struct SettingsOutcome {
  bool completed = false;
  DoorSettingsRecord settings;
};
static_assert(std::is_trivially_copyable_v<SettingsOutcome>);
SettingsOutcome settings;

void PassBackSettings() {
  settings.settings = DoorSettings;
  PassBack(&settings, sizeof settings);
}

// Works in the order of TryStartup: a stop in ReadDoorSettings still passes back a record of full
// size, with completed false, and CheckSettings tells the two cases apart by that flag.
void TrySettings() {
  SetExitProc(PassBackSettings);
  ReadDoorSettings();
  SetExitProc(nullptr);
  settings.completed = true;
  PassBackSettings();
}

// Passes nothing back: CheckWall goes by the exit code and the message alone.
void TryWall() { ShowWall(); }

void TrySubstitutions() {
  // The changed line is thrown away; what counts is whether the door gets through the substitution
  // file.
  ShortString line("a caller's line");
  ApplySubstitutions(line);
}

// A trial that could not even be made, or was ended: said as a finding of its own.
bool Tried(const Trial& trial, std::string_view file, size_t expected = 0, size_t got = 0) {
  // A record passed back short fails here as well as a trial that did not run. Where no record is
  // expected, both sizes are 0 and trial.ran decides. A non-zero exit code still counts as tried,
  // and the caller has to look at it.
  if (trial.ran && got == expected) return true;
  Say(Kind::Error, file, 0, {"could not be tried (the door's reader did not finish)"});
  return false;
}

// ---- The configuration named on the command line: lines 1-5 ----

// Which of lines 1-5 stopped the start-up, read again by the door's reader: the locked speed
// (the line its number was looked for on) or else the board type.
void SayConfigurationStop(std::string_view configName, const Trial& trial) {
  TextReader config;
  if (config.Open(configName) != 0) {
    configUnopened = true;
    Say(Kind::Error, configName, 0, {"cannot be opened: the door stops at start-up with ", Said(trial)});
    return;
  }
  // A number is looked for past blanks and line ends: a line of nothing else is passed over.
  auto onlyBlanks = [](const ShortString& text) {
    // The cast matters: where char is signed, a code page 437 letter from 0x80 up would be
    // negative and would pass for a blank.
    for (char c : text.View())
      if (static_cast<uint8_t>(c) > 0x20) return false;
    return true;
  };
  ShortString line;
  for (int i = 1; i < kBoardLines; ++i) config.ReadLine(line);
  config.ReadLine(line);
  int numberLine = kBoardLines;
  while (onlyBlanks(line) && !config.Eof()) {
    config.ReadLine(line);
    ++numberLine;
  }
  TextReader again;
  again.Open(configName);
  for (int i = 1; i < kBoardLines; ++i) again.SkipLine();
  again.ReadNumber();
  if (again.Close() == DosError::kInvalidNumericFormat) {
    if (numberLine == kBoardLines)
      Say(Kind::Error, configName, numberLine,
          {"the locked speed ", Quoted(line), " is not a number: the door stops at start-up with ", Said(trial)});
    else
      Say(Kind::Error, configName, numberLine,
          {"line 5 (the locked speed) is empty, so the number is looked for on line ", IntToStr(numberLine),
           ", ", Quoted(line), ": the door stops at start-up with ", Said(trial)});
    return;
  }
  // The number could be read, so the door's own message is used to tell whether the board type was
  // the cause.
  if (trial.said.Find("invalid BBS type") >= 0) {
    Say(Kind::Error, configName, 1, {"not a board type the door reads: it stops at start-up with ", Said(trial)});
    return;
  }
  // Neither cause was found, so the message is given without a line.
  Say(Kind::Error, configName, 0, {"the door stops at start-up with ", Said(trial)});
}

// What a stop of a drop-file reader says, at the drop file's line when it is known.
void SayDropFileStop(const Trial& trial) {
  // The folder and the file name are joined as they stand, with no separator put in between. Both
  // come from the record passed back by the stop, and CheckDoorFolder calls this only when a drop
  // file name is in it.
  ShortString file = Shown(startup.caller.BbsPath + startup.dropFile.View());
  if (startup.failedLine > 0)
    Say(Kind::Error, file, startup.failedLine,
        {"this line's value cannot be read: the door stops at start-up with ", Said(trial)});
  else
    Say(Kind::Error, file, 0, {"the door stops at start-up with ", Said(trial)});
}

// Meant for a start-up that ran to its end with a drop file; a local logon has no such file to
// point at.
void SayCaller() {
  const CallerRecord& c = startup.caller;
  ShortString file = Shown(c.BbsPath + startup.dropFile.View());
  if (c.UserName.Empty())
    Say(Kind::Note, file, 0, {"gives no caller name: the wall's new header would begin with \" on\""});
  if (c.MinutesLeft < 1)
    Say(Kind::Error, file, startup.minutesLine,
        {"the caller has ", IntToStr(c.MinutesLeft),
         " minutes left: the door ends the call at once with \"Sorry, your time has expired!\""});
  // A speed of 0 is a local call, for which the port does not matter. This must remain an Error:
  // SaySummary uses the port as an index, and it gets that far only when no error was counted.
  if (c.BaudRate != 0 && (c.ComPort < kFirstComPort || c.ComPort > kLastComPort))
    Say(Kind::Error, file, startup.portLine,
        {"a remote call at ", IntToStr(c.BaudRate), " bps on port ", IntToStr(c.ComPort),
         ", which is none of COM1-COM4: the door opens no port and the call ends at once as carrier lost"});
}

// ---- MURAL.CFG in this folder: lines 6-10 ----

void SayYesNoLine(int number, std::string_view what, const ShortString& line) {
  // Compares the whole line, so "No" or an N with a blank before it is noted as a yes. An empty
  // line passes without a remark.
  if (line.Empty() || line == "Y" || line == "y" || line == "N" || line == "n") return;
  Say(Kind::Note, kConfigName, number,
      {what, " ", Quoted(line), " means yes: only a lone N or n means no"});
}

void SayColourLine(int number, std::string_view what, const ShortString& line) {
  // Leading blanks are skipped before the number is parsed, while the finding quotes the line with
  // them.
  std::string_view text = line.View();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int32_t value = 0;
  if (!ParseWholeNumber(text, value)) {
    Say(Kind::Note, kConfigName, number,
        {what, " ", Quoted(line), " is not a colour number: the door draws it in colour 0, black on black, "
                                  "which no caller can read"});
    return;
  }
  if (value == 0) {
    Say(Kind::Note, kConfigName, number, {what, " is 0: black on black, which no caller can read"});
  } else if (value < 0 || value > 15) {
    // The low four bits give the colour and the next three the background: 31 is sent as 31 & 15 =
    // 15 on (31 >> 4) & 7 = 1, and -1 as colour 15 on background 7.
    Say(Kind::Note, kConfigName, number,
        {what, " ", IntToStr(value), " is none of the colours 0-15: the door sends it as colour ",
         IntToStr(value & 15), " on background ", IntToStr((value >> 4) & 7)});
  }
}

void CheckSettings(std::string_view configName, bool callerKnown) {
  // Compared in capitals, so "mural.cfg" on the command line counts as the same file.
  if (configUnopened && UpperCase(configName) == kConfigName) return;  // said once is enough
  Trial trial = RunApart(TrySettings, &settings, sizeof settings);
  if (!Tried(trial, kConfigName, sizeof settings, trial.passedBack)) return;
  if (!settings.completed) {
    Say(Kind::Error, kConfigName, trial.exitCode == DosError::kInvalidNumericFormat ? 10 : 0,
        {"the door stops at its first screen with ", Said(trial), " and exit code ", IntToStr(trial.exitCode)});
    return;
  }
  if (UpperCase(configName) != kConfigName)
    Say(Kind::Note, kConfigName, 0,
        {"lines 6-10 (the door's own settings) are read from this folder's MURAL.CFG, not from ", configName});

  // The file is read once more for the text of its lines, which the findings quote. The reads
  // below follow the order of the file, so one added or left out would shift the numbers after it.
  TextReader config;
  config.Open(kConfigName);
  for (int i = 0; i < kBoardLines; ++i) config.SkipLine();
  ShortString line;
  config.ReadLine(line);
  SayYesNoLine(6, "the key before the return", line);
  config.ReadLine(line);
  SayYesNoLine(7, "the log", line);
  config.ReadLine(line);
  SayColourLine(8, "the header colour", line);
  config.ReadLine(line);
  SayColourLine(9, "the line colour", line);

  const CallerRecord& c = startup.caller;
  // A Note and not an Error, since the door runs as it was set up to when it turns a caller away.
  if (callerKnown && c.SecurityLevel < settings.settings.MinSecurityLevel)
    Say(Kind::Note, Shown(c.BbsPath + startup.dropFile.View()), startup.securityLine,
        {"the caller's security level ", IntToStr(c.SecurityLevel), " is below the door's minimum, ",
         IntToStr(settings.settings.MinSecurityLevel), " (MURAL.CFG line 10): the door turns this caller away"});
}

// ---- The wall ----

void CheckWall() {
  Trial trial = RunApart(TryWall, nullptr, 0);
  if (!Tried(trial, kWallName)) return;
  // The reading below relies on a wall that the door itself could show, so a stop ends the check
  // here.
  if (trial.exitCode != 0) {
    Say(Kind::Error, kWallName, 0,
        {"the door stops before the caller sees the wall, with ", Said(trial), " and exit code ",
         IntToStr(trial.exitCode)});
    return;
  }
  const ShortString wall = Shown(kWallName);

  TextReader reader;
  reader.Open("mural.TXT");
  ShortString line;
  int lines = 0;
  // The error test ends the loop when a read fails before the end of the file is reached.
  while (!reader.Eof() && reader.Error() == 0) {
    reader.ReadLine(line);
    ++lines;
    for (char c : line.View())
      if (IsControlCharacter(static_cast<uint8_t>(c))) {
        Say(Kind::Note, wall, lines,
            {"holds a control character: it reaches every caller's terminal as it stands ", Quoted(line)});
        // Leaves the loop over the characters only, so a line gets one note however many control
        // characters it holds, and the next lines are still looked at.
        break;
      }
  }
  if (lines > kWallLines)
    Say(Kind::Note, wall, kWallLines + 1,
        {"the wall has ", IntToStr(lines), " lines: lines 17 on are never shown, and the next update drops them"});
  else if (lines < kWallLines)
    Say(Kind::Note, wall, 0,
        {"the wall has ", IntToStr(lines), " of its 16 lines: the missing ones show as empty entries"});

  if (int error = DosCheckWritable(kWallName); error != 0)
    Say(Kind::Error, wall, 0,
        {"cannot be replaced (DOS error ", IntToStr(error), ", ", DosErrorText(error),
         "): a caller who adds a line ends the door with exit code ", IntToStr(error), ", the wall as it was"});
  // A link at mural.tmp is removed by the update; one at mural.lck is refused.
  for (std::string_view own : {std::string_view("mural.tmp"), std::string_view("mural.lck")})
    if (int error = own == "mural.lck" ? DosCheckWritableNoLink(own) : DosCheckWritable(own); error != 0)
      Say(Kind::Error, own, 0,
          {"cannot be made in this folder (DOS error ", IntToStr(error), ", ", DosErrorText(error),
           "): a caller who adds a line ends the door with exit code ", IntToStr(error), ", the wall as it was"});
  // Only a Note, because a left-over file does not hinder the next update.
  if (FileExists("mural.tmp"))
    Say(Kind::Note, Shown("mural.tmp"), 0, {"left behind by an update that failed; the next update replaces it"});
}

// ---- The substitution file ----

void CheckSubstitutions() {
  // A file that is there but cannot be written also fails this test. Opening it for reading tells
  // that case, which gets a note, from a file that is really absent, which is in order and goes
  // unmentioned.
  if (!FileExists(kSubstitutionName)) {
    TextReader there;
    if (there.Open("mural.jkr") == 0)
      Say(Kind::Note, Shown(kSubstitutionName), 0,
          {"cannot be written, and the door takes such a substitution file as absent: callers' lines go on "
           "the wall as typed"});
    return;
  }
  const ShortString file = Shown(kSubstitutionName);
  Trial trial = RunApart(TrySubstitutions, nullptr, 0);
  if (!Tried(trial, file)) return;
  if (trial.exitCode != 0) {
    Say(Kind::Error, file, 0,
        {"a caller who adds a line ends the door with ", Said(trial), " and exit code ", IntToStr(trial.exitCode)});
    return;
  }

  TextReader jkr;
  jkr.Open("mural.jkr");
  ShortString search, replacement;
  // The file is a list of pairs: number is the line of the search text (1, 3, 5 and so on), and
  // its replacement stands on number + 1.
  for (int number = 1; !jkr.Eof() && jkr.Error() == 0; number += 2) {
    jkr.ReadLine(search);
    // Has to be asked between the two reads. After the second read the end of the file would also
    // be reached by a complete last pair, which would then be taken for a search text without a
    // replacement.
    const bool alone = jkr.Eof();
    jkr.ReadLine(replacement);
    // A pair of two empty lines passes without a note, as putting nothing in front of a line
    // changes nothing.
    if (search.Empty() && !replacement.Empty())
      Say(Kind::Note, file, number,
          {"the search text is empty: its replacement (line ", IntToStr(number + 1), ") ", Quoted(replacement),
           " goes in front of every caller's line"});
    else if (search.Length() > kLongestTypedLine)
      Say(Kind::Note, file, number, {"the search text is longer than a caller's line can be (77): it is never found"});
    else if (alone && !search.Empty())
      Say(Kind::Note, file, number,
          {"the search text ", Quoted(search), " is the file's last line: with no replacement after it, it is "
                                               "removed from callers' lines"});
    for (char c : replacement.View())
      if (IsControlCharacter(static_cast<uint8_t>(c))) {
        Say(Kind::Note, file, number + 1, {"the replacement's control characters are left out"});
        // One note is enough for a replacement, however many such characters it has.
        break;
      }
  }
}

// ---- The log ----

void CheckLog() {
  if (int error = DosCheckWritableNoLink(kLogName); error != 0)
    Say(Kind::Error, Shown(kLogName), 0,
        {"cannot be written (DOS error ", IntToStr(error), ", ", DosErrorText(error),
         "): the door stops at its first screen with exit code ", IntToStr(error)});
}

// ---- The lines behind the ports ----

ShortString Variable(int port) { return ShortString("MURAL_COM") + IntToStr(port).View(); }

// What a value that names a device would meet, looked at only.
void SayDevice(Kind kind, std::string_view where, const LineSetting& setting) {
  DeviceState state = InspectDevice(setting.name);
  if (state == DeviceState::Usable) return;
  // The last text serves whatever state is left once Usable, Missing and NotADevice are ruled out.
  std::string_view why = state == DeviceState::Missing      ? " does not exist"
                         : state == DeviceState::NotADevice ? " is no device"
                                                            : " may not be read and written by this user";
  // The consequence is added only for the port this call would use; for another port the state of
  // the device is told and no more.
  Say(kind, where, 0,
      {setting.name, why, kind == Kind::Error ? ": the door says the port cannot be reached, and the call ends at "
                                                "once as carrier lost"
                                              : ""});
}

void CheckPortLines(bool callerKnown) {
  const CallerRecord& c = startup.caller;
  // 0 stands for no port in use, for a local call or an unknown caller, and then whatever is found
  // is a Note. For a call at 9600 bps on COM2, a bad MURAL_COM2 is an Error and a bad MURAL_COM1 a
  // Note.
  const int callPort = callerKnown && c.BaudRate != 0 ? c.ComPort : 0;
  for (int port = kFirstComPort; port <= kLastComPort; ++port) {
    const ShortString set = PortLineFromEnvironment(port);
    const Kind kind = port == callPort ? Kind::Error : Kind::Note;
    LineSetting setting;
    if (!set.Empty()) {
      // An empty reason means that the value was understood, and only then is setting used.
      ShortString reason = ParseLineSetting(set, setting);
      if (!reason.Empty()) {
        Say(kind, Variable(port), 0,
            {Quoted(set), ": ", reason,
             port == callPort ? ": the door says so, and the call ends at once as carrier lost" : ""});
        continue;
      }
      // Settings of another kind are judged by their form alone; nothing is tried on them here.
      if (setting.kind == LineKind::kDevice) SayDevice(kind, Variable(port), setting);
      continue;
    }
    // A port with no variable of its own matters only if this call would open it.
    if (port != callPort) continue;
    // No MURAL_COMn: the drop file's handle, or the port's serial device.
    const ShortString& value = startup.portLines[static_cast<size_t>(port - kFirstComPort)];
    if (ParseLineSetting(value, setting).Empty() && setting.kind == LineKind::kDevice)
      SayDevice(kind, Variable(port) + " (unset: COM" + IntToStr(port).View() + "'s serial device)", setting);
  }
}

void SaySummary(bool callerKnown) {
  // Wherever start-up leaves the caller unknown, an error has been said already, so the count
  // printed here is not 0.
  if (errorCount > 0 || !callerKnown) {
    std::fputs("muraldoor: a call would not run: ", stdout);
    std::fputs(IntToStr(errorCount).CStr(), stdout);
    std::fputs(errorCount == 1 ? " error above\n" : " errors above\n", stdout);
    return;
  }
  const CallerRecord& c = startup.caller;
  // Comes before the caller's fields are used, since the name has not been typed yet.
  if (startup.localLogon) {
    std::fputs("muraldoor: a call would run: a local logon (the sysop types a name; security level 0)\n", stdout);
    return;
  }
  ShortString how;
  if (c.BaudRate == 0) {
    how = "a local call";
  } else {
    // A locked speed wins over the caller's: 2400 bps with a lock at 19200 is shown as 19200. The
    // index stays within portLines because SayCaller counts a remote call on another port as an
    // error, and the summary has then ended above.
    how = ShortString("COM") + IntToStr(c.ComPort).View() + " at " +
          IntToStr(c.LockedBaud != 0 ? c.LockedBaud : c.BaudRate).View() + " bps on " +
          startup.portLines[static_cast<size_t>(c.ComPort - kFirstComPort)].View();
  }
  std::fputs("muraldoor: a call would run: ", stdout);
  WriteCp437(WithoutControlCharacters(c.UserName));
  std::fputs(" (security level ", stdout);
  std::fputs(IntToStr(c.SecurityLevel).CStr(), stdout);
  std::fputs(", ", stdout);
  std::fputs(IntToStr(c.MinutesLeft).CStr(), stdout);
  std::fputs(" minutes left), ", stdout);
  WriteCp437(how);
  std::fputs("\n", stdout);
}

}  // namespace

int CheckDoorFolder(std::string_view configName, std::string_view argument2) {
  // Copies that give the arguments a terminating zero, which a string_view need not have. They
  // live until the end of the function, so the pointers given to SetArguments hold through the
  // trials below.
  ShortString name(configName), second(argument2);
  const char* arguments[] = {"muraldoor", name.CStr(), second.CStr()};
  // An empty second argument is left out of the count, so the start-up sees it as not given.
  SetArguments(second.Empty() ? 2 : 3, arguments);
  errorCount = 0;
  configUnopened = false;

  // The local logon's name prompt, which a check cannot answer, is where start-up stops.
  Trial trial = RunApart(TryStartup, &startup, sizeof startup);
  bool callerKnown = false;
  if (Tried(trial, configName, sizeof startup, trial.passedBack)) {
    if (startup.localLogon)
      callerKnown = true;
    else if (!startup.completed && startup.dropFile.Empty())
      SayConfigurationStop(configName, trial);
    else if (!startup.completed)
      SayDropFileStop(trial);
    else
      callerKnown = true;
  }
  if (callerKnown && !startup.localLogon) {
    SayCaller();
    // The IRQ is looked at once the drop file has been read, as start-up does.
    const auto irq = static_cast<int16_t>(ConvertNumberText(second));
    // Both ends are tested because the 16-bit value can be negative.
    if (!second.Empty() && (irq < 0 || irq > 15))
      Say(Kind::Error, second, 0,
          {"(argument 2) is an IRQ outside 0-15: the door stops at start-up with \"\xFE ERROR: Invalid "
           "Nonstandard IRQ!\""});
  }
  // The remaining checks run even after a failed start-up, so that one run shows the other
  // findings too; callerKnown keeps them from judging by a caller who was not read.
  CheckSettings(configName, callerKnown);
  CheckWall();
  CheckSubstitutions();
  CheckLog();
  CheckPortLines(callerKnown);
  SaySummary(callerKnown);
  std::fflush(stdout);
  // Notes do not count here: a folder with notes alone and a known caller gives 0.
  return errorCount == 0 && callerKnown ? 0 : 1;
}
