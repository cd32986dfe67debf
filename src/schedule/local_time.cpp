#include "schedule/local_time.h"

#include <time.h>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace app_lib::schedule {

namespace {

struct Split {
  date::local_seconds local;
  std::chrono::seconds offset;
};

// The machine's local time is the C library's: it honours every TZ the system does
// (a zone name, a file path, a POSIX rule such as "XST0XDT-1,M12.3.4/7:20,M12.5.4/23")
// and /etc/localtime without one, as `date` and every other program on the machine do.
Split split_machine(std::chrono::seconds secs) {
  // tzset reads TZ again (localtime_r alone may keep the zone of its first call); the
  // C library guards its zone state with a lock of its own.
  const time_t t = static_cast<time_t>(secs.count());
  struct tm local {};
  ::tzset();
  if (!::localtime_r(&t, &local)) return {date::local_seconds{secs}, std::chrono::seconds{0}};
  const std::chrono::seconds offset{local.tm_gmtoff};
  return {date::local_seconds{secs + offset}, offset};
}

Split split(std::chrono::system_clock::time_point when, const date::time_zone* zone) {
  auto secs = std::chrono::floor<std::chrono::seconds>(when);
  if (!zone) return split_machine(secs.time_since_epoch());
  auto info = zone->get_info(secs);
  return {date::local_seconds{secs.time_since_epoch() + info.offset}, info.offset};
}

}  // namespace

LocalTime local_time_at(std::chrono::system_clock::time_point when, const date::time_zone* zone) {
  auto [local, offset] = split(when, zone);
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd{day};
  auto since_midnight = std::chrono::duration_cast<std::chrono::minutes>(local - day);
  LocalTime out;
  out.date = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()));
  out.minute = static_cast<std::uint32_t>(since_midnight.count());
  out.weekday = date::weekday{day}.c_encoding();
  out.day_of_month = static_cast<unsigned>(ymd.day());
  return out;
}

std::string local_rfc3339(std::chrono::system_clock::time_point when, const date::time_zone* zone) {
  auto [local, offset] = split(when, zone);
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd{day};
  date::hh_mm_ss<std::chrono::seconds> tod{local - day};
  auto off_min = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
  char sign = off_min < 0 ? '-' : '+';
  if (off_min < 0) off_min = -off_min;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count(), sign, off_min / 60, off_min % 60);
}

}  // namespace app_lib::schedule
