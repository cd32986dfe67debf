#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/timestamps.h"

using namespace app_lib::support;
using namespace std::chrono;

namespace {
WallTime at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return WallTime(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s));
}
}  // namespace

TEST(Timestamps, WritesRfc3339WithFractionAndOffset) {
  WallTime base = at(2026, 12, 15, 22, 35, 1);
  struct {
    WallTime t;
    minutes offset;
    const char* text;
  } cases[] = {
      {base, minutes(0), "2026-12-15T22:35:01+00:00"},
      {base + milliseconds(123), minutes(0), "2026-12-15T22:35:01.123+00:00"},
      {base + microseconds(123456), minutes(0), "2026-12-15T22:35:01.123456+00:00"},
      {base + microseconds(1), minutes(0), "2026-12-15T22:35:01.000001+00:00"},
      {base, minutes(60), "2026-12-15T23:35:01+01:00"},
      {base + hours(2), minutes(-330), "2026-12-15T19:05:01-05:30"},
      {at(2026, 12, 31, 23, 30, 0), minutes(60), "2027-01-01T00:30:00+01:00"},
      {at(1969, 12, 31, 23, 59, 59), minutes(0), "1969-12-31T23:59:59+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_with_offset(c.t, c.offset), c.text);
    auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.t) << c.text;
  }
  EXPECT_EQ(rfc3339_utc(base), "2026-12-15T22:35:01+00:00");
}

TEST(Timestamps, ParsesTheAcceptedFormsAndRefusesTheRest) {
  WallTime base = at(2026, 3, 29, 2, 30, 0);
  EXPECT_EQ(parse_rfc3339("2026-03-29T02:30:00Z").value(), base);
  EXPECT_EQ(parse_rfc3339("2026-03-29t02:30:00z").value(), base);
  EXPECT_EQ(parse_rfc3339("2026-03-29 04:30:00.5+02:00").value(), base + milliseconds(500));
  EXPECT_EQ(parse_rfc3339("2026-03-29T02:30:00.1234567891Z").value(), base + nanoseconds(123456789));
  for (const char* bad :
       {"", "2026-02-30T00:00:00Z", "2026-03-29T02:30:00", "2026-03-29T24:00:00Z", "2026-03-29T02:30:00.Z",
        "2026-03-29T02:30:00+0200", "2026-3-29T02:30:00Z", "2026-03-29T02:30:00Z ", "2026-03-29T02:30:00+02:00x"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  EXPECT_EQ(parse_rfc3339("x").error(), "invalid RFC 3339 time: x");
}

TEST(Timestamps, LocalTimeFollowsTheSystemZone) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(rfc3339_local(at(2026, 12, 15, 22, 35, 1)), "2026-12-15T23:35:01+01:00");
  EXPECT_EQ(rfc3339_local(at(2026, 7, 1, 22, 0, 0)), "2026-07-02T00:00:00+02:00");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Timestamps, EpochCountsNeverGoNegative) {
  WallTime t = at(2026, 12, 15, 22, 35, 1) + milliseconds(789);
  EXPECT_EQ(unix_secs(t), 1797374101);
  EXPECT_EQ(unix_millis(t), 1797374101789);
  EXPECT_EQ(unix_millis(at(1969, 12, 31, 23, 59, 59)), 0);
  EXPECT_EQ(unix_secs(at(1969, 12, 31, 23, 59, 59)), 0);
  EXPECT_GT(unix_millis_now(), 1700000000000);
}
