// The machine's local wall clock as the calendar needs it: the C library's local time
// (whatever TZ it honours: a zone name, a path or a POSIX rule; else /etc/localtime), or
// a zone of the system tzdata named by the caller.
//
//   auto now = local_time_at(std::chrono::system_clock::now());   // machine zone (TZ, else /etc/localtime)
//   now.date == "2025-03-30"; now.minute == 185; now.weekday == 0 (Sunday)
//   std::string stamp = local_rfc3339(std::chrono::system_clock::now());  // "2025-03-30T03:05:00+02:00"
//
// Thread contract: pure functions over a read-only time-zone database, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace app_lib::schedule {

struct LocalTime {
  std::string date;           // "YYYY-MM-DD"
  std::uint32_t minute = 0;   // hour * 60 + minute of the hour
  std::uint32_t weekday = 0;  // 0 = Sunday ... 6 = Saturday
  std::uint32_t day_of_month = 1;
};

// `zone` null means the machine's local time (the C library's, see the top).
LocalTime local_time_at(std::chrono::system_clock::time_point when, const date::time_zone* zone = nullptr);

// Local time with its UTC offset, whole seconds: "2025-11-02T01:30:00-04:00".
std::string local_rfc3339(std::chrono::system_clock::time_point when, const date::time_zone* zone = nullptr);

}  // namespace app_lib::schedule
