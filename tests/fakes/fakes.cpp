/*
 * Backs the test fixture with a simulated host whose time moves when a test or a wait moves it, so
 * timeouts run without real delay. The clock keeps a local start second and a count of
 * milliseconds, and joins them into a DOS date on request. The terminal holds scripted keys until
 * that same clock reaches their time, which is why SetUp links the two before the hosts are
 * installed. SetUp also opens COM1 on the in-memory line and enters a fresh scratch folder, and
 * TearDown undoes the folder and the hosts.
 */
#include "tests/fakes/fakes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "door/mainflow.h"
#include "platform/terminal/console.h"
#include "platform/machine/machine.h"
#include "runtime/serial.h"

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day is the last day of its year. For 1970-01-01 that
  // gives year 1969, era 4, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

void FakeClock::Set(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  startEpochSeconds_ = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  ms_ = 0;
}

DosDateTime FakeClock::Now() {
  int64_t total = startEpochSeconds_ + static_cast<int64_t>(ms_ / 1000);
  int64_t days = total / 86400;
  int64_t secs = total % 86400;
  // Civil date from days (inverse of DaysFromCivil).
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing. On the last day of an era, doe 146096,
  // they give 145999 / 365 = 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  DosDateTime t;
  t.year = static_cast<uint16_t>(y + (m <= 2));
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  // Sunday is 0, so day 0 gives 11 % 7 = 4. Adding 11 instead of 4 keeps the result from going
  // negative for days before 1970, whose remainder can be as low as -6.
  t.dayOfWeek = static_cast<uint16_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<uint16_t>(secs / 3600);
  t.minute = static_cast<uint16_t>(secs / 60 % 60);
  t.second = static_cast<uint16_t>(secs % 60);
  t.hundredths = static_cast<uint16_t>(ms_ % 1000 / 10);
  return t;
}

// A wait ends at once by jumping to its deadline; the descriptors are ignored. A deadline already
// past leaves the clock alone, so monotonic time never runs back here.
void FakeClock::Sleep(uint64_t deadlineMs, const int*, int) {
  ++sleeps;
  if (deadlineMs > ms_) ms_ = deadlineMs;
}

void FakeTerminal::Present(const VideoMemory&, int, int, bool cursorVisible) {
  ++presents;
  lastCursorVisible = cursorVisible;
}

void FakeTerminal::TypeAt(uint64_t atMs, const std::string& keys) {
  Pending p{atMs, {}};
  for (char c : keys) p.codes.push_back(static_cast<uint8_t>(c));
  pending_.push_back(std::move(p));
}

void FakeTerminal::TypeScanAt(uint64_t atMs, uint8_t scan) { pending_.push_back({atMs, {0, scan}}); }

void FakeTerminal::ReadKeys(KeyQueue& keys) {
  uint64_t now = clock ? clock->MonotonicMs() : 0;
  while (!pending_.empty() && pending_.front().atMs <= now) {
    // A batch goes in whole or not at all, so the 0 and the scan code of an extended key stay
    // together. Batches leave in the order they were added: one with a later time holds back those
    // behind it.
    if (keys.Room() < static_cast<int>(pending_.front().codes.size())) return;
    for (uint8_t c : pending_.front().codes) keys.Push(c);
    pending_.erase(pending_.begin());
  }
}

void PlatformTest::SetUp() {
  clock.Set(2026, 12, 22, 14, 30, 0);
  terminal.clock = &clock;
  SetClockHost(&clock);
  SetTerminalHost(&terminal);
  SetProcessHost(&process);
  ResetDoor();
  TestLine().Reset();
  AttachLine(1, &TestLine());
  ComOpen(1);
  ComConfigure(2400, 8, 0, 1);

  char buf[4096];
  previousDir = getcwd(buf, sizeof buf) ? buf : ".";
  char tmpl[] = "/tmp/muraltest.XXXXXX";
  scratch = mkdtemp(tmpl);
  if (chdir(scratch.c_str()) != 0) FAIL() << "cannot enter " << scratch;
}

void PlatformTest::TearDown() {
  if (chdir(previousDir.c_str()) != 0) return;
  std::string cmd = "chmod -R u+w '" + scratch + "' 2>/dev/null; rm -rf '" + scratch + "'";
  if (std::system(cmd.c_str()) != 0) return;
  // The hosts are members of the fixture and end with it, so the program must not keep pointers to
  // them.
  SetClockHost(nullptr);
  SetTerminalHost(nullptr);
  SetProcessHost(nullptr);
}

std::string PlatformTest::ScreenRow(int row) const {
  std::string s;
  // A cell is two bytes, character then attribute, and a row is 160. Row 2, column 3 has its
  // character at 164 and its attribute at 165.
  for (int c = 1; c <= kScreenColumns; ++c) s += static_cast<char>(Video[static_cast<size_t>((row - 1) * 160 + (c - 1) * 2)]);
  return s;
}

uint8_t PlatformTest::AttrAt(int column, int row) const {
  return Video[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
}

void PlatformTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string; Exists tells it from an empty file.
std::string PlatformTest::ReadFile(const std::string& name) const {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool PlatformTest::Exists(const std::string& name) const {
  struct stat st {};
  return stat(name.c_str(), &st) == 0;
}
