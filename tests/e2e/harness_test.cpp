// The harness's caller line: what goes down the line shows on the caller's screen, with its
// colours as PC colour numbers, and what the caller types comes up the line unchanged.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

TEST(CallerLine, CarriesBothWaysByteForByte) {
  PtySession caller;
  ASSERT_TRUE(caller.OpenLine());
  int door = open(caller.LinePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(door, 0) << caller.LinePath();

  const std::string toCaller = "\x1b[2J\x1b[1;33;44mYELLOW\x1b[0m\r\nplain\xc3\xa9";
  ASSERT_EQ(write(door, toCaller.data(), toCaller.size()), static_cast<ssize_t>(toCaller.size()));
  ASSERT_TRUE(caller.WaitForText("plainé")) << caller.ScreenText();
  EXPECT_EQ(caller.RowText(1), "YELLOW");
  EXPECT_EQ(caller.ColoursAt(1, 1).foreground, 14);
  EXPECT_EQ(caller.ColoursAt(1, 1).background, 1);
  EXPECT_EQ(caller.ColoursAt(1, 2).foreground, 7);

  caller.Send("a\x7f\r\x03\xff");  // no line editing, no signals, 8 bits
  std::string got;
  while (got.size() < 5) {
    pollfd p{door, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0) << "got " << got.size() << " bytes";
    char buffer[16];
    ssize_t n = read(door, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "a\x7f\r\x03\xff");
  close(door);
}
