/*
 * Turns wall-clock points into epoch counts and RFC 3339 texts, and reads such texts back. The UTC
 * and local writers share one formatter and differ only in the offset they hand it. The parser
 * eats its input from the front, so each step sees just what the earlier ones left, and anything
 * left at the end is an error.
 */
#include "support/timestamps.h"

#include <ctime>

#include <fmt/format.h>

namespace app_lib::support {

using namespace std::chrono;

std::int64_t unix_millis(WallTime t) {
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

std::int64_t unix_secs(WallTime t) {
  auto s = duration_cast<seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

// The offset is the one in force at `t`, daylight saving included, so a summer time gets the
// summer offset even when asked in winter. A failed conversion counts as UTC.
std::chrono::seconds local_utc_offset(WallTime t) {
  std::time_t tt = system_clock::to_time_t(t);
  std::tm local{};
  if (!localtime_r(&tt, &local)) return seconds(0);
  return seconds(local.tm_gmtoff);
}

std::string rfc3339_with_offset(WallTime t, std::chrono::seconds utc_offset) {
  // Shifting first makes the calendar split below yield local fields: 23:30 UTC with 3600 s
  // becomes 00:30 on the next day.
  auto shifted = time_point_cast<nanoseconds>(t) + utc_offset;
  // floor, unlike a truncating cast, keeps the time of day non-negative before 1970: one second
  // before the epoch is 1969-12-31 23:59:59.
  auto day = floor<days>(shifted);
  year_month_day ymd{day};
  hh_mm_ss<nanoseconds> tod{shifted - day};
  long long nanos = tod.subseconds().count();
  std::string fraction;
  if (nanos % 1000000 == 0 && nanos != 0)
    fraction = fmt::format(".{:03}", nanos / 1000000);
  else if (nanos % 1000 == 0 && nanos != 0)
    fraction = fmt::format(".{:06}", nanos / 1000);
  else if (nanos != 0)
    fraction = fmt::format(".{:09}", nanos);
  long off_min = static_cast<long>(utc_offset.count() / 60);
  char sign = off_min < 0 ? '-' : '+';
  // The sign is taken off before the split into hours and minutes: -12600 s is -210 minutes,
  // written "-03:30".
  if (off_min < 0) off_min = -off_min;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count(), fraction, sign, off_min / 60, off_min % 60);
}

std::string rfc3339_utc(WallTime t) {
  return rfc3339_with_offset(t, seconds(0));
}
std::string rfc3339_local(WallTime t) {
  return rfc3339_with_offset(t, local_utc_offset(t));
}

namespace {
// Consumes exactly `n` digits. On failure `s` is left untouched, but `out` may already hold a
// partial number.
bool take_digits(std::string_view& s, std::size_t n, int& out) {
  if (s.size() < n) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return true;
}
bool take_char(std::string_view& s, std::string_view allowed) {
  if (s.empty() || allowed.find(s[0]) == std::string_view::npos) return false;
  s.remove_prefix(1);
  return true;
}
}  // namespace

std::expected<WallTime, std::string> parse_rfc3339(std::string_view text) {
  auto bad = [&] { return std::unexpected(fmt::format("invalid RFC 3339 time: {}", text)); };
  std::string_view s = text;
  int y, mo, d, h, mi, se;
  if (!take_digits(s, 4, y) || !take_char(s, "-") || !take_digits(s, 2, mo) || !take_char(s, "-") ||
      !take_digits(s, 2, d) || !take_char(s, "Tt ") || !take_digits(s, 2, h) || !take_char(s, ":") ||
      !take_digits(s, 2, mi) || !take_char(s, ":") || !take_digits(s, 2, se))
    return bad();
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() refuses dates that pass the digit checks but do not exist, such as 2026-02-30.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return bad();
  long long nanos = 0;
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    int digits = 0;
    while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
      // Digits after the ninth are accepted but dropped, which also keeps `nanos` from
      // overflowing.
      if (digits < 9) nanos = nanos * 10 + (s[0] - '0');
      ++digits;
      s.remove_prefix(1);
    }
    if (digits == 0) return bad();
    // Scales short fractions up to nanoseconds: ".5" gives 5 with one digit, then eight
    // multiplications make 500000000.
    for (int i = digits; i < 9; ++i) nanos *= 10;
  }
  long offset_min = 0;
  if (take_char(s, "Zz")) {
  } else if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    bool negative = s[0] == '-';
    s.remove_prefix(1);
    int oh, om;
    if (!take_digits(s, 2, oh) || !take_char(s, ":") || !take_digits(s, 2, om) || oh > 23 || om > 59) return bad();
    offset_min = static_cast<long>(negative ? -1 : 1) * (oh * 60 + om);
  } else {
    return bad();
  }
  if (!s.empty()) return bad();
  // A leap second (:60) is read as the first instant of the next minute.
  auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) + nanoseconds(nanos);
  // Subtracting the offset leads back to UTC: 23:35+01:00 becomes 22:35.
  return time_point_cast<WallTime::duration>(local - minutes(offset_min));
}

}  // namespace app_lib::support
