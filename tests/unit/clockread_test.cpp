// The real clock when the system's clock cannot be read: the last reading that worked runs
// on by the seconds since, across midnight, month and year ends; a clock never read is a PC
// whose clock was never set. No reading is ever the system's zero of 1/1/1970.
#include <gtest/gtest.h>

#include "platform/base/host.h"

namespace {

DosDateTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
               uint16_t dayOfWeek) {
  DosDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.dayOfWeek = dayOfWeek;
  return t;
}

}  // namespace

TEST(ClockReadTest, AFailedReadRunsOnFromTheLastGoodOne) {
  struct Case {
    const char* name;
    DosDateTime last;
    uint64_t secondsSince;
    DosDateTime expected;
  } cases[] = {
      {"at once", At(2026, 12, 24, 20, 5, 7, 4), 0, At(2026, 12, 24, 20, 5, 7, 4)},
      {"over midnight and the year's end", At(2026, 12, 31, 23, 59, 30, 4), 45, At(2027, 1, 1, 0, 0, 15, 5)},
      {"over a leap day", At(2028, 2, 28, 12, 0, 0, 1), 86400, At(2028, 2, 29, 12, 0, 0, 2)},
      {"past 2038 (a 32-bit time_t would wrap to 1901)", At(2038, 1, 19, 3, 14, 0, 2), 3600, At(2038, 1, 19, 4, 14, 0, 2)},
      {"never read: the PC's unset clock", DosDateTime{}, 90, At(1980, 1, 1, 0, 1, 30, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosDateTime t = ClockAfterFailedRead(c.last, c.secondsSince);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
  }
}
