// muraldoor --check in a door folder, as a sysop runs it from a shell: each fault of the
// files a call reads is named with its file and line and what the door would do, the exit
// code says whether a call would run, and the folder and the lines stay untouched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// A folder's files and what they hold, to see that the check wrote nothing.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Maps each path, relative to the root, to its bytes. A directory is recorded with an empty
  // string, so a folder that appears or vanishes changes the map as a file does. Only names and
  // contents are compared: a changed mode or timestamp goes unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    // Only a regular file, or a link that leads to one, has its bytes read; everything else keeps
    // the empty string.
    if (entry.is_regular_file()) s << in.rdbuf();
    files[fs::relative(entry.path(), root).string()] = s.str();
  }
  return files;
}

// The lines of a CR LF file, one of them replaced.
std::string WithLine(const std::string& text, size_t number, const std::string& line) {
  // Numbers count from 1, as in the door's messages, and number must not be 0, because number - 1
  // is used as an index. Text after the last CR LF is not kept.
  std::vector<std::string> lines;
  std::string rest = text;
  // Each round cuts one line off the front, with its two-byte CR LF. "a\r\nb\r\n" gives "a" and
  // "b", and the loop ends when no CR LF remains.
  for (size_t at; (at = rest.find("\r\n")) != std::string::npos; rest.erase(0, at + 2)) lines.push_back(rest.substr(0, at));
  // A number past the end pads the file with empty lines up to it, so the assignment below stays
  // in range.
  if (lines.size() < number) lines.resize(number);
  lines[number - 1] = line;
  return CrLfLines(lines);
}

// A board's configuration: the sample's GAP caller, read from the sample drop file.
std::vector<std::string> BoardConfig() {
  // The cases edit these entries by line number: 1 is the board type, 5 the locked speed, 6 the
  // key before the return, 8 and 9 the two colours, 10 the minimum security level. That minimum,
  // 10, lies below the sample caller's 50, so the unedited configuration lets the caller in.
  return {"GAP", "boards\\GAP\\", "The Mural BBS", "Sam Sysop", "0", "Y", "Y", "12", "11", "10"};
}

// One folder state and what the check must report about it. The fields are filled by position in
// kCases, so a new field or a changed order means editing each entry there.
struct CheckCase {
  const char* name;
  std::function<void(ScratchDir&)> prepare;  // from the sample installation, MURAL.CFG of BoardConfig
  std::vector<std::string> args;             // after --check
  std::vector<std::string> env;
  int exitCode;
  std::vector<std::string> said;  // each a whole line of stdout, or its start when it ends in "..."
};

// Needs no members of its own: each case gets its own scratch folder inside the test body.
class DoorCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(DoorCheck, NamesEachFindingAndWritesNothing) {
  const CheckCase& c = GetParam();
  ScratchDir dir(true);
  dir.Write("MURAL.CFG", CrLfLines(BoardConfig()));
  // A null prepare leaves the sample installation as it is.
  if (c.prepare) c.prepare(dir);
  // Taken after prepare, so that the case's own edits are not counted as writes by the check.
  const auto before = Snapshot(dir.Path());

  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, args, dir.Path(), {}, 10000, c.env);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
  // Findings and verdict belong on stdout; a single byte on stderr fails the case.
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Expected lines may stand anywhere in the output and in any order, and further lines do not
  // fail the case. A case therefore lists just the findings it is about.
  for (const std::string& expected : c.said) {
    bool found = false;
    // An expectation that ends in "..." is matched without those three characters, as the start of
    // a line; the others must equal the line in full.
    for (const std::string& line : lines)
      found = found || (expected.ends_with("...") ? line.starts_with(expected.substr(0, expected.size() - 3))
                                                  : line == expected);
    EXPECT_TRUE(found) << "expected: " << expected << "\ngot:\n" << run.out;
  }
  // Stops the test on empty output, since lines.back() below needs at least one line.
  ASSERT_FALSE(lines.empty());
  // The verdict must be the last line, and its wording must agree with the expected exit code: 0
  // for a call that would run, anything else for one that would not.
  EXPECT_TRUE(lines.back().starts_with(c.exitCode == 0 ? "muraldoor: a call would run: "
                                                       : "muraldoor: a call would not run: "))
      << run.out;
  EXPECT_EQ(Snapshot(dir.Path()), before) << "the check wrote nothing";
}

// ASSERT_EQ needs a function that returns void. On failure it leaves only this helper: the failure
// is recorded, and the case goes on.
void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

const std::string kDropFile = "boards/GAP/DOOR.SYS";

const CheckCase kCases[] = {
    {"SampleRuns", nullptr, {}, {}, 0,
     {"muraldoor: a call would run: Ruth Calloway (security level 50, 59 minutes left), a local call"}},
    {"LocalLogon", nullptr, {"MURAL.CFG", "/L"}, {}, 0,
     {"muraldoor: a call would run: a local logon (the sysop types a name; security level 0)"}},
    {"NoConfiguration", [](ScratchDir& d) { fs::remove(d.File("MURAL.CFG")); }, {}, {}, 1,
     {"MURAL.CFG: error: cannot be opened: the door stops at start-up with \"■ ERROR: Unable to open file "
      "'MURAL.CFG'!\"",
      "muraldoor: a call would not run: 1 error above"}},
    // Lines 6-10 are this folder's MURAL.CFG, whatever the command line names.
    {"NoFolderSettings",
     [](ScratchDir& d) {
       // The copy must be made before the original is removed. The command line then names a good
       // configuration, and the one thing absent is the folder's MURAL.CFG.
       d.Write("node1.cfg", d.Read("MURAL.CFG"));
       fs::remove(d.File("MURAL.CFG"));
     },
     {"node1.cfg"}, {}, 1,
     {"MURAL.CFG: error: the door stops at its first screen with \"■ ERROR: Unable to open file MURAL.CFG in the "
      "current directory (DOS error 2, file not found)\" and exit code 2"}},
    {"SpeedNotANumber",
     [](ScratchDir& d) { d.Write("MURAL.CFG", WithLine(d.Read("MURAL.CFG"), 5, "fast")); }, {}, {}, 1,
     {"MURAL.CFG:5: error: the locked speed \"fast\" is not a number: the door stops at start-up with \"■ Error in "
      "configuration file 'MURAL.CFG'!\""}},
    {"SpeedLineEmpty",
     [](ScratchDir& d) { d.Write("MURAL.CFG", WithLine(d.Read("MURAL.CFG"), 5, "")); }, {}, {}, 1,
     {"MURAL.CFG:6: error: line 5 (the locked speed) is empty, so the number is looked for on line 6, \"Y\"..."}},
    {"UnknownBoard",
     [](ScratchDir& d) { d.Write("MURAL.CFG", WithLine(d.Read("MURAL.CFG"), 1, "Wildcat")); }, {}, {}, 1,
     {"MURAL.CFG:1: error: not a board type the door reads: it stops at start-up with \"■ Error in "
      "configuration--invalid BBS type 'WILDCAT'!\""}},
    {"DropFileMissing", [](ScratchDir& d) { fs::remove(d.File(kDropFile)); }, {}, {}, 1,
     {"boards/GAP/DOOR.SYS: error: the door stops at start-up with \"■ ERROR: BOARDS\\GAP\\DOOR.SYS not found!\""}},
    {"DropFileLineUnreadable",
     [](ScratchDir& d) { d.Write(kDropFile, WithLine(d.Read(kDropFile), 15, "fifty")); }, {}, {}, 1,
     {"boards/GAP/DOOR.SYS:15: error: this line's value cannot be read: the door stops at start-up with \"■ "
      "ERROR: Could not read from file: BOARDS\\GAP\\DOOR.SYS\""}},
    {"NoTimeLeft", [](ScratchDir& d) { d.Write(kDropFile, WithLine(d.Read(kDropFile), 19, "0")); }, {}, {}, 1,
     {"boards/GAP/DOOR.SYS:19: error: the caller has 0 minutes left: the door ends the call at once with "
      "\"Sorry, your time has expired!\""}},
    {"CallerBelowMinimum",
     [](ScratchDir& d) { d.Write("MURAL.CFG", WithLine(d.Read("MURAL.CFG"), 10, "60")); }, {}, {}, 0,
     {"boards/GAP/DOOR.SYS:15: note: the caller's security level 50 is below the door's minimum, 60 (MURAL.CFG "
      "line 10): the door turns this caller away"}},
    {"MinimumNotANumber",
     [](ScratchDir& d) { d.Write("MURAL.CFG", WithLine(d.Read("MURAL.CFG"), 10, "ten")); }, {}, {}, 1,
     {"MURAL.CFG:10: error: the door stops at its first screen with \"■ ERROR: Line 10 of MURAL.CFG (minimum "
      "security level) is not a number (DOS error 106, invalid numeric format)\" and exit code 106"}},
    {"SettingsMisread",
     [](ScratchDir& d) {
       std::string cfg = WithLine(d.Read("MURAL.CFG"), 6, "no");
       d.Write("MURAL.CFG", WithLine(WithLine(cfg, 8, "red"), 9, "20"));
     },
     {}, {}, 0,
     {"MURAL.CFG:6: note: the key before the return \"no\" means yes: only a lone N or n means no",
      "MURAL.CFG:8: note: the header colour \"red\" is not a colour number: the door draws it in colour 0, black "
      "on black, which no caller can read",
      "MURAL.CFG:9: note: the line colour 20 is none of the colours 0-15: the door sends it as colour 4 on "
      "background 1"}},
    {"WallMissing", [](ScratchDir& d) { fs::remove(d.File("mural.txt")); }, {}, {}, 1,
     {"mural.txt: error: the door stops before the caller sees the wall, with \"■ ERROR: Unable to open file "
      "mural.txt (DOS error 2, file not found)\" and exit code 2"}},
    {"WallReadOnly", [](ScratchDir& d) { Chmod(d.File("mural.txt"), 0444); }, {}, {}, 1,
     {"mural.txt: error: cannot be replaced (DOS error 5, access denied): a caller who adds a line ends the door "
      "with exit code 5, the wall as it was"}},
    // The door opens its lock and its log without following a link, and refuses one there.
    {"LockIsALink", [](ScratchDir& d) { fs::create_symlink(d.File("mural.txt"), d.File("mural.lck")); }, {}, {}, 1,
     {"mural.lck: error: cannot be made in this folder (DOS error 5, access denied): a caller who adds a line ends "
      "the door with exit code 5, the wall as it was"}},
    {"LogIsALink", [](ScratchDir& d) { fs::create_symlink(d.File("mural.txt"), d.File("MURAL.LOG")); }, {}, {}, 1,
     {"MURAL.LOG: error: cannot be written (DOS error 5, access denied): the door stops at its first screen with "
      "exit code 5"}},
    {"WallTooLong",
     [](ScratchDir& d) { d.Write("mural.txt", d.Read("mural.txt") + CrLfLines({"a", "b", "c", "d"})); }, {}, {}, 0,
     {"mural.txt:17: note: the wall has 20 lines: lines 17 on are never shown, and the next update drops them"}},
    {"WallWithEscape",
     [](ScratchDir& d) { d.Write("mural.txt", WithLine(d.Read("mural.txt"), 4, "hi \x1b[2J")); }, {}, {}, 0,
     {"mural.txt:4: note: holds a control character: it reaches every caller's terminal as it stands \"hi "
      "^[[2J\""}},
    {"SubstitutionsEmptySearch", [](ScratchDir& d) { d.Write("MURAL.JKR", CrLfLines({"", "Hey! ", "odd"})); }, {}, {},
     0,
     {"MURAL.JKR:1: note: the search text is empty: its replacement (line 2) \"Hey! \" goes in front of every "
      "caller's line",
      "MURAL.JKR:3: note: the search text \"odd\" is the file's last line: with no replacement after it, it is "
      "removed from callers' lines"}},
    {"SubstitutionsReadOnly", [](ScratchDir& d) { Chmod(d.File("MURAL.JKR"), 0444); }, {}, {}, 0,
     {"MURAL.JKR: note: cannot be written, and the door takes such a substitution file as absent: callers' lines "
      "go on the wall as typed"}},
    {"UnusedPortMisnamed", nullptr, {}, {"MURAL_COM3=tcp:nohost"}, 0,
     {"MURAL_COM3: note: \"tcp:nohost\": tcp: needs HOST:PORT after its name"}},
    {"CallPortMisnamed",
     [](ScratchDir& d) {
       // The sample drop file describes a local call. Naming COM1 with a speed makes the call
       // depend on MURAL_COM1, so the same bad value that is only a note for the unused COM3 is an
       // error here.
       d.Write(kDropFile, WithLine(WithLine(d.Read(kDropFile), 1, "COM1:"), 2, "38400"));
     },
     {}, {"MURAL_COM1=tcp:nohost"}, 1,
     {"MURAL_COM1: error: \"tcp:nohost\": tcp: needs HOST:PORT after its name: the door says so, and the call "
      "ends at once as carrier lost"}},
    {"CallDeviceMissing",
     [](ScratchDir& d) {
       // The drop file's port picks the variable: COM2 leads to MURAL_COM2. The value is well
       // formed this time, and it is the device that does not exist.
       d.Write(kDropFile, WithLine(WithLine(d.Read(kDropFile), 1, "COM2:"), 2, "38400"));
     },
     {}, {"MURAL_COM2=/dev/no-such-port"}, 1,
     {"MURAL_COM2: error: /dev/no-such-port does not exist: the door says the port cannot be reached, and the "
      "call ends at once as carrier lost"}},
    {"IrqOutOfRange", nullptr, {"MURAL.CFG", "16"}, {}, 1,
     {"16: error: (argument 2) is an IRQ outside 0-15: the door stops at start-up with \"■ ERROR: Invalid "
      "Nonstandard IRQ!\""}},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Folders, DoorCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The check opens no line: a caller's port that leads to a listening socket is never
// connected to, though the call would run on it.
TEST(DoorCheckLines, ConnectsToNothing) {
  // Non-blocking, so that the accept at the end returns at once when nobody has connected instead
  // of hanging the test.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so the port is 0 and bind lets the system choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // From here the kernel completes connections by itself. A connection from the check would
  // succeed and wait in the queue, where the accept below finds it.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  // Reads back the port the system chose; length must hold the buffer's size beforehand.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string line = "MURAL_COM1=tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  ScratchDir dir(true);
  dir.Write("MURAL.CFG", CrLfLines(BoardConfig()));
  // Turns the local sample call into one on COM1, so that the check has a reason to look at the
  // line.
  dir.Write(kDropFile, WithLine(WithLine(dir.Read(kDropFile), 1, "COM1:"), 2, "38400"));
  PlainRun run = RunWithoutTerminal(MURALDOOR_PATH, {"--check"}, dir.Path(), {}, 10000, {line});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The text stops before the port number, which differs from run to run.
  EXPECT_NE(run.out.find("Ruth Calloway (security level 50, 59 minutes left), COM1 at 38400 bps on tcp:127.0.0.1:"),
            std::string::npos)
      << run.out;
  // Valid only after the run has ended: a negative result then means that no connection was left
  // in the queue.
  EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the check connected to the caller's line";
  close(listener);
}

// In a terminal the check is plain lines as well: no screen is drawn, the terminal is left as it was.
TEST(DoorCheckTerminal, PrintsPlainLines) {
  ScratchDir dir(true);
  PtySession pty;
  ASSERT_TRUE(pty.Start(MURALDOOR_PATH, {"--check", "MURAL.CFG", "/L"}, dir.Path()));
  EXPECT_EQ(pty.WaitExit(), 0);
  // Drawing a screen or setting a colour takes escape sequences, so the absence of a single ESC
  // byte shows that none was sent.
  EXPECT_EQ(pty.Output().find('\x1b'), std::string::npos) << pty.Output();
  EXPECT_TRUE(pty.TerminalModesAsAtStart());
}

}  // namespace

namespace {

// Started with stdin closed (as a cron job or a service may be), the door's messages still
// reach the check's findings.
TEST(DoorCheckStdin, ClosedStdinLosesNoMessage) {
  ScratchDir dir;
  // The shell's <&- closes descriptor 0, and exec puts the door in the shell's place, so the exit
  // code is the door's own. With 0 free, the next descriptor the door opens gets that number,
  // which is the situation this test covers.
  PlainRun run = RunWithoutTerminal("/bin/sh", {"-c", "exec '" MURALDOOR_PATH "' --check <&-"}, dir.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("MURAL.CFG: error: cannot be opened: the door stops at start-up with \"■ ERROR: Unable to "
                         "open file 'MURAL.CFG'!\""),
            std::string::npos)
      << run.out;
}

}  // namespace
