// Wall-clock helpers: Unix epoch counts and RFC 3339 texts.
//
//   std::int64_t now_ms = unix_millis_now();             // 0 when the clock reads before 1970
//   std::string fired_at = rfc3339_utc(now());           // "2026-12-15T22:35:01.123+00:00"
//   std::string executed = rfc3339_local(now());         // "2026-12-15T23:35:01.123+01:00"
//   auto t = parse_rfc3339("2026-03-29T02:30:00Z");      // expected<time_point, std::string>
//
// Written texts carry the fraction of a second in groups of three digits (none when
// it is zero, else milliseconds, microseconds or nanoseconds as needed) and the
// offset as "+HH:MM" (UTC is "+00:00"). The local offset comes from the system time
// zone (TZ or /etc/localtime).
// Thread contract: pure functions, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace app_lib::support {

using WallTime = std::chrono::system_clock::time_point;

inline WallTime now() {
  return std::chrono::system_clock::now();
}

// Before the epoch these answer 0, as every stored timestamp expects.
std::int64_t unix_millis(WallTime t);
std::int64_t unix_secs(WallTime t);
inline std::int64_t unix_millis_now() {
  return unix_millis(now());
}
inline std::int64_t unix_secs_now() {
  return unix_secs(now());
}

std::string rfc3339_utc(WallTime t);
std::string rfc3339_local(WallTime t);
std::string rfc3339_with_offset(WallTime t, std::chrono::seconds utc_offset);
// The system time zone's offset from UTC at `t`.
std::chrono::seconds local_utc_offset(WallTime t);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; 't', 'z' and a space for 'T' accepted.
std::expected<WallTime, std::string> parse_rfc3339(std::string_view text);

}  // namespace app_lib::support
