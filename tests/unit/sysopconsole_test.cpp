// The sysop console's messages and rules: screen updates read back into the same screen
// (whole, or split at any byte), the door's hello, socket names, and who may attach; and the
// door's side on a real socket: video memory cell by cell, keys in, one console at a time,
// names in use.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/consolehost.h"
#include "platform/console/consoleproto.h"
#include "platform/machine/machine.h"
#include "platform/terminal/console.h"
#include "platform/terminal/keyboard.h"
#include "tests/fakes/fakes.h"

namespace {

// Encodes screens and other messages into a buffer, feeds the bytes to a ConsoleReader, and
// compares the Screen its events build with the video memory that was encoded. Smaller tests check
// socket names and the rule for who may attach. The host tests then do the same over a real Unix
// socket, with both ends in one thread, so the order of calls matters: connect or send, let the
// door run with PumpEvents, give it its turn to send with SourcesBeforeWait, and only then read.
// Those tests also work on global state such as Video, TextAttr, LocalKeys and the counter gone.
VideoMemory Blank() {
  VideoMemory v{};
  for (size_t i = 0; i < v.size(); i += 2) {
    v[i] = ' ';
    v[i + 1] = 0x07;
  }
  return v;
}

// A cell is two bytes, character first and attribute second: cell 500 has its character at byte
// 1000 and its attribute at 1001.
void SetCell(VideoMemory& v, int cell, uint8_t ch, uint8_t attr) {
  v[static_cast<size_t>(cell) * 2] = ch;
  v[static_cast<size_t>(cell) * 2 + 1] = attr;
}

// What an attached terminal makes of the messages.
struct Screen final : ConsoleReader::Events {
  // Starts blank, like the screen the update cases are measured against, so an update that sends
  // only differences still gives the full picture. Tests that expect a whole screen fill it with 0
  // first, so that a cell that never arrived shows up.
  VideoMemory video = Blank();
  int column = -1, row = -1, updates = 0, beeps = 0;
  bool visible = false;
  std::vector<ConsoleHello> hellos;
  std::vector<std::string> notes;
  std::string shell;
  void OnHello(const ConsoleHello& h) override { hellos.push_back(h); }
  // Both first and count are in cells, hence the doubling. There is no range check here: the
  // reader has to refuse a run that passes the last cell before it calls this, which
  // WhatNoDoorSendsEndsTheStream checks.
  void OnCells(int first, const uint8_t* cells, int count) override {
    std::copy(cells, cells + count * 2, video.begin() + first * 2);
  }
  void OnCursor(int c, int r, bool v) override {
    column = c;
    row = r;
    visible = v;
    // One cursor message comes with each screen update, even when no cell changed, so counting
    // them counts the updates.
    ++updates;
  }
  void OnBeep() override { ++beeps; }
  void OnNote(std::string_view text) override { notes.emplace_back(text); }
  void OnShell(uint8_t kind) override { shell += static_cast<char>(kind); }
};

// Feeds bytes to a reader in two parts, split at split, as a socket may deliver them.
void FeedSplit(const std::vector<uint8_t>& bytes, size_t split, Screen& screen, ConsoleReader& reader) {
  // Holds the bytes the reader has not used yet. Take returns how many it consumed; the start of
  // an unfinished message stays here and is offered again together with the next part.
  std::vector<uint8_t> pending;
  for (size_t part = 0; part < 2; ++part) {
    size_t from = part == 0 ? 0 : split, to = part == 0 ? split : bytes.size();
    pending.insert(pending.end(), bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
    size_t used = reader.Take(pending.data(), pending.size(), screen);
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
  }
  EXPECT_TRUE(pending.empty());
}

struct UpdateCase {
  const char* name;
  std::function<void(VideoMemory&)> change;
  size_t mostBytes;  // what the update may cost at most
};

TEST(ConsoleMessagesTest, AnUpdateRebuildsTheScreenAndCostsOnlyWhatChanged) {
  // The limits add up as 4 bytes for the cursor, 5 for the head of each run and 2 for each cell in
  // it. Cells 10 and 13 go as one run of four cells: 4 + 5 + 8 = 17 bytes, against 18 for two
  // runs. With three unchanged cells between changes, filling the gap would cost 6 bytes, more
  // than a new head, so every fourth cell makes 500 runs and 3504 bytes.
  const std::vector<UpdateCase> cases = {
      {"nothing", [](VideoMemory&) {}, 4},
      {"one cell", [](VideoMemory& v) { SetCell(v, 100, 'x', 0x1E); }, 4 + 5 + 2},
      {"the last cell", [](VideoMemory& v) { SetCell(v, kScreenCells - 1, 0xFE, 0x70); }, 4 + 5 + 2},
      {"two cells two apart: one run", [](VideoMemory& v) { SetCell(v, 10, 'a', 7); SetCell(v, 13, 'b', 7); }, 4 + 5 + 8},
      {"two cells far apart: two runs", [](VideoMemory& v) { SetCell(v, 10, 'a', 7); SetCell(v, 900, 'b', 7); },
       4 + 2 * (5 + 2)},
      {"an attribute alone", [](VideoMemory& v) { v[2 * 500 + 1] = 0x4F; }, 4 + 5 + 2},
      {"every cell", [](VideoMemory& v) { for (int c = 0; c < kScreenCells; ++c) SetCell(v, c, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 3)); },
       4 + 5 + 4000},
      {"every fourth cell", [](VideoMemory& v) { for (int c = 0; c < kScreenCells; c += 4) SetCell(v, c, '#', 0x0C); },
       4 + kScreenCells / 4 * (5 + 2)},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    VideoMemory shown = Blank(), latest = Blank();
    c.change(latest);
    ConsoleBuffer buffer{};
    ConsoleWriter out{&buffer};
    ASSERT_TRUE(EncodeScreenUpdate(latest, shown, true, 42, 19, true, out));
    EXPECT_LE(out.length, c.mostBytes);
    // Encoding also brings shown up to date, so that the next update is measured against what the
    // console now has.
    EXPECT_EQ(shown, latest);
    std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + static_cast<long>(out.length));
    // Up to 64 bytes, every split is tried. Longer updates are split at 0, 37, 74 and so on; the
    // odd step makes the cut fall both between cells and inside them.
    for (size_t split = 0; split <= bytes.size(); split += bytes.size() > 64 ? 37 : 1) {
      Screen screen;
      ConsoleReader reader;
      FeedSplit(bytes, split, screen, reader);
      ASSERT_EQ(screen.video, latest) << "split at " << split;
      EXPECT_EQ(screen.updates, 1);
      EXPECT_EQ(screen.column, 42);
      EXPECT_EQ(screen.row, 19);
      EXPECT_TRUE(screen.visible);
      EXPECT_FALSE(reader.Broken());
    }
  }
}

TEST(ConsoleMessagesTest, AFirstUpdateSendsTheWholeScreen) {
  VideoMemory shown{}, latest = Blank();
  SetCell(latest, 0, 'A', 0x07);
  ConsoleBuffer buffer{};
  ConsoleWriter out{&buffer};
  ASSERT_TRUE(EncodeScreenUpdate(latest, shown, false, 0, 0, false, out));
  Screen screen;
  // The default blank screen would hide missing cells, because latest is blank too apart from its
  // first cell.
  screen.video.fill(0);
  ConsoleReader reader;
  EXPECT_EQ(reader.Take(buffer.data(), out.length, screen), out.length);
  EXPECT_EQ(screen.video, latest);
  EXPECT_FALSE(screen.visible);
}

TEST(ConsoleMessagesTest, HelloNotesAndBeepsComeThroughSplitAnywhere) {
  ConsoleHello hello;
  hello.status = kConsoleBusy;
  // The node is above 32767 and the seconds below are above 2147483647, so reading either as a
  // signed number of its size would give a wrong value.
  hello.node = 65535;
  hello.secondsOn = 4000000000u;
  hello.callerName.Assign(std::string(255, '\x8E'));
  hello.holder.Assign("sysop (process 42)");
  ConsoleBuffer buffer{};
  ConsoleWriter out{&buffer};
  ASSERT_TRUE(EncodeHello(hello, out));
  ASSERT_TRUE(out.Byte(ConsoleMessage::Beep));
  ASSERT_TRUE(out.Byte(ConsoleMessage::Note) && out.Text("No shell here."));
  for (uint8_t kind : {ConsoleMessage::ShellRequest, ConsoleMessage::ShellStart, ConsoleMessage::ShellEnd})
    ASSERT_TRUE(out.Byte(kind));
  std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + static_cast<long>(out.length));
  for (size_t split = 0; split <= bytes.size(); ++split) {
    Screen screen;
    ConsoleReader reader;
    FeedSplit(bytes, split, screen, reader);
    ASSERT_EQ(screen.hellos.size(), 1u) << split;
    EXPECT_EQ(screen.hellos[0].status, kConsoleBusy);
    EXPECT_EQ(screen.hellos[0].node, 65535);
    EXPECT_EQ(screen.hellos[0].secondsOn, 4000000000u);
    EXPECT_EQ(screen.hellos[0].callerName.View(), hello.callerName.View());
    EXPECT_EQ(screen.hellos[0].holder.View(), "sysop (process 42)");
    EXPECT_EQ(screen.beeps, 1);
    EXPECT_EQ(screen.notes, std::vector<std::string>{"No shell here."});
    EXPECT_EQ(screen.shell, "Sse");
  }
}

TEST(ConsoleMessagesTest, WhatNoDoorSendsEndsTheStream) {
  // Numbers go low byte first: 0xD0, 0x07 is 0x07D0 = 2000. The last case carries data for only
  // one of its two cells, so the reader must refuse it from the head alone, without waiting for
  // the rest and without writing cell 1999.
  const std::vector<std::vector<uint8_t>> cases = {
      {'?'},
      {ConsoleMessage::Cells, 0xD0, 0x07, 1, 0},        // cell 2000: past the screen
      {ConsoleMessage::Cells, 0xCF, 0x07, 2, 0, 1, 2},  // cell 1999 and one past it
  };
  for (const auto& bytes : cases) {
    Screen screen;
    ConsoleReader reader;
    reader.Take(bytes.data(), bytes.size(), screen);
    EXPECT_TRUE(reader.Broken());
    EXPECT_EQ(screen.video, Blank());
  }
}

TEST(ConsoleMessagesTest, SocketNamesAndTheirNodes) {
  EXPECT_EQ(ConsoleSocketName(1, 1).View(), "mural-node1.console");
  EXPECT_EQ(ConsoleSocketName(12, 2).View(), "mural-node12-2.console");
  // Node 0 is a valid result, so only -1 means that the name is not a console socket. Letter case
  // counts, and at most one number may follow the node.
  const std::vector<std::pair<const char*, int>> cases = {
      {"mural-node1.console", 1},   {"mural-node255-3.console", 255}, {"mural-node0.console", 0},
      {"mural-node.console", -1},   {"mural-node1-.console", -1},     {"mural-nodex.console", -1},
      {"mural-node1.consolex", -1}, {"MURAL-NODE1.CONSOLE", -1},      {"mural-node1-2-3.console", -1},
      {"mural.txt", -1},
  };
  for (const auto& [name, node] : cases) EXPECT_EQ(NodeOfConsoleSocketName(name), node) << name;
}

TEST(ConsolePeerTest, TheDoorsUserAndInASharedFolderItsGroup) {
  constexpr uid_t kDoor = 1000;
  constexpr gid_t kBoard = 500;
  struct Case {
    const char* who;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool groupOpen;
    bool allowed;
  };
  // The user id is enough by itself. Group membership, primary or further, counts only when
  // groupOpen is set, so the third case is refused although both its primary and its further group
  // match.
  const std::vector<Case> cases = {
      {"the door's user", kDoor, 1000, {}, false, true},
      {"another user", 1001, 1001, {}, false, false},
      {"another user of the group, folder not shared", 1001, kBoard, {kBoard}, false, false},
      {"a member by primary group, shared folder", 1001, kBoard, {}, true, true},
      {"a member by a further group, shared folder", 1001, 1001, {20, kBoard}, true, true},
      {"no member, shared folder", 1001, 1001, {20, 21}, true, false},
      {"root is no exception", 0, 0, {}, false, false},
  };
  for (const Case& c : cases) {
    ConsolePeer peer;
    peer.uid = c.uid;
    peer.gid = c.gid;
    for (gid_t g : c.groups) peer.groups[static_cast<size_t>(peer.groupCount++)] = g;
    EXPECT_EQ(ConsolePeerAllowed(peer, kDoor, c.groupOpen, kBoard), c.allowed) << c.who;
  }
}

}  // namespace

// ---- The door's side, in this process: a console on the real socket ----

namespace {

int gone = 0;
void CountGone() { ++gone; }

// Returns a descriptor the caller must close, or -1. A connection succeeds as soon as it is queued
// on the listening socket, before the door accepts it, so one thread can play both ends; the door
// takes it up in a later PumpEvents.
int ConnectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The structure starts zeroed and its last byte is never written, so the path stays terminated
  // even if it is cut.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what has come (the door writes without waiting, so it is all there) into screen.
void ReadInto(int fd, Screen& screen, ConsoleReader& reader) {
  std::vector<uint8_t> pending;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // 50 ms of silence counts as the end of what was sent, and so does a closed connection below.
    // Bytes that stop in the middle of a message stay in pending and fail the check at the end.
    if (poll(&p, 1, 50) <= 0) break;
    uint8_t buf[16384];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    pending.insert(pending.end(), buf, buf + n);
    size_t used = reader.Take(pending.data(), pending.size(), screen);
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
  }
  EXPECT_TRUE(pending.empty());
}

class ConsoleHostTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // Keeps a value from the environment the tests are run in from affecting them.
    unsetenv("MURAL_CONSOLE");
    terminal.headless = true;  // the door runs without a terminal of its own
    gone = 0;
    SetConsoleGoneAction(CountGone);
  }
  void TearDown() override {
    // Runs a second time after tests that shut the terminal down themselves, so Shutdown has to
    // allow that.
    Terminal().Shutdown();
    SetConsoleGoneAction(nullptr);
    PlatformTest::TearDown();
  }
};

TEST_F(ConsoleHostTest, AConsoleGetsVideoMemoryCellByCellAndItsKeysAreLocalKeys) {
  OfferConsole(3, "Ruth Calloway");
  ASSERT_EQ(ConsoleSocketPath(), "mural-node3.console");
  struct stat st {};
  ASSERT_EQ(lstat("mural-node3.console", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  int fd = ConnectTo("mural-node3.console");
  ASSERT_GE(fd, 0);
  PumpEvents();
  // A screen in many colours, the window and the status rows included.
  for (int row = 1; row <= kScreenRows; ++row) {
    TextAttr = static_cast<uint8_t>(row * 9);
    // A window one row high puts each line on its own row, including the rows below the 23 that
    // the window set afterwards covers.
    Window(1, row, kScreenColumns, row);
    ConWrite("Row " + std::to_string(row) + std::string(static_cast<size_t>(row), '\xDB'));
  }
  Window(1, 1, kScreenColumns, 23);
  GotoXY(7, 5);
  SourcesBeforeWait();
  Screen screen;
  ConsoleReader reader;
  ReadInto(fd, screen, reader);
  ASSERT_EQ(screen.hellos.size(), 1u);
  EXPECT_EQ(screen.hellos[0].status, kConsoleAttached);
  EXPECT_EQ(screen.hellos[0].node, 3);
  EXPECT_EQ(screen.hellos[0].callerName.View(), "Ruth Calloway");
  EXPECT_EQ(screen.video, Video);
  // GotoXY counts from 1 and the console from 0, so (7, 5) arrives as column 6, row 4.
  EXPECT_EQ(screen.column, 6);
  EXPECT_EQ(screen.row, 4);

  // Later changes come as they are made; a beep too.
  TextAttr = 0x4E;
  ConWrite("!");
  Terminal().Beep();
  SourcesBeforeWait();
  ReadInto(fd, screen, reader);
  EXPECT_EQ(screen.video, Video);
  EXPECT_EQ(screen.beeps, 1);

  // Keys, a function key split over two sends among them; Alt-D asks for a terminal.
  const uint8_t first[] = {'a', 0, Scan::F10, 0};
  // The 0 that ended the first send belongs to F7 here, so the door has to join the two halves
  // across separate reads.
  const uint8_t second[] = {Scan::F7, 0, Scan::AltD};
  ASSERT_EQ(send(fd, first, sizeof first, 0), static_cast<ssize_t>(sizeof first));
  PumpEvents();
  ASSERT_EQ(send(fd, second, sizeof second, 0), static_cast<ssize_t>(sizeof second));
  PumpEvents();
  std::vector<uint8_t> keys;
  while (!LocalKeys.Empty()) keys.push_back(LocalKeys.Pop());
  // Seven bytes were sent and five arrive: the pair 0, Alt-D is taken out of the key stream and
  // answered with a shell request instead.
  EXPECT_EQ(keys, (std::vector<uint8_t>{'a', 0, Scan::F10, 0, Scan::F7}));
  ReadInto(fd, screen, reader);
  EXPECT_EQ(screen.shell, "S");

  // A second console is told who has it, and changes nothing.
  int second_fd = ConnectTo("mural-node3.console");
  ASSERT_GE(second_fd, 0);
  PumpEvents();
  Screen other;
  ConsoleReader otherReader;
  ReadInto(second_fd, other, otherReader);
  ASSERT_EQ(other.hellos.size(), 1u);
  EXPECT_EQ(other.hellos[0].status, kConsoleBusy);
  // Door and console share this process, so its own id is the one the holder text must contain.
  EXPECT_NE(other.hellos[0].holder.View().find("(process " + std::to_string(getpid()) + ")"), std::string::npos);
  close(second_fd);
  EXPECT_EQ(gone, 0);

  // The console goes: the door is told once, and a new one gets the whole screen.
  close(fd);
  PumpEvents();
  // Exactly 1: the refused console closed earlier must not be counted as the attached one leaving.
  EXPECT_EQ(gone, 1);
  int again = ConnectTo("mural-node3.console");
  ASSERT_GE(again, 0);
  PumpEvents();
  SourcesBeforeWait();
  Screen fresh;
  fresh.video.fill(0);
  ConsoleReader freshReader;
  ReadInto(again, fresh, freshReader);
  EXPECT_EQ(fresh.video, Video);
  close(again);

  Terminal().Shutdown();
  EXPECT_NE(access("mural-node3.console", F_OK), 0);
}

// A socket there already: a dead door's is taken over, a live door's is left alone and the
// second door takes the next name; a file that is no socket is never removed.
TEST_F(ConsoleHostTest, ASocketNameInUse) {
  // A dead door's: bound, and its program gone (the descriptor closed without removing it).
  int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, "mural-node1.console");
  // Binding creates the file, and closing the descriptor does not remove it. As nothing listens on
  // it, a connection is refused, which is how a dead socket differs from a live one.
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(dead);
  OfferConsole(1, "A");
  EXPECT_EQ(ConsoleSocketPath(), "mural-node1.console");
  Terminal().Shutdown();
  // Shutdown is followed by setting the fake host again, so that the next OfferConsole starts like
  // a new door.
  SetTerminalHost(&terminal);

  // A live one's.
  int live = socket(AF_UNIX, SOCK_STREAM, 0);
  // This bind also shows that Shutdown removed the name: it would fail if the file were still
  // there.
  ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(live, 1), 0);
  OfferConsole(1, "B");
  EXPECT_EQ(ConsoleSocketPath(), "mural-node1-2.console");
  Terminal().Shutdown();
  SetTerminalHost(&terminal);
  // Shutdown removes only the name the door itself took; the live socket's file has to survive.
  EXPECT_EQ(access("mural-node1.console", F_OK), 0);
  EXPECT_NE(access("mural-node1-2.console", F_OK), 0);
  close(live);
  // The socket file must go first, since a socket cannot be opened and written like a plain file.
  unlink("mural-node1.console");

  // A plain file under the name.
  WriteFile("mural-node1.console", "not a socket");
  OfferConsole(1, "C");
  EXPECT_EQ(ConsoleSocketPath(), "mural-node1-2.console");
  Terminal().Shutdown();
  SetTerminalHost(&terminal);
  EXPECT_EQ(ReadFile("mural-node1.console"), "not a socket");
}

}  // namespace
