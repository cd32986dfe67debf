#include "schedule/local_time.h"

#include <cstdlib>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace app_lib::schedule {

namespace {

const date::time_zone* try_locate(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

const date::time_zone* machine_zone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    constexpr std::string_view kZoneinfo = "/usr/share/zoneinfo/";
    if (name.starts_with(kZoneinfo)) name.remove_prefix(kZoneinfo.size());
    if (auto* zone = try_locate(name)) return zone;
  }
  try {
    return date::current_zone();
  } catch (...) {
  }
  if (auto* utc = try_locate("Etc/UTC")) return utc;
  return try_locate("UTC");
}

namespace {

struct Split {
  date::local_seconds local;
  std::chrono::seconds offset;
};

Split split(std::chrono::system_clock::time_point when, const date::time_zone* zone) {
  if (!zone) zone = machine_zone();
  auto secs = std::chrono::floor<std::chrono::seconds>(when);
  if (!zone) return {date::local_seconds{secs.time_since_epoch()}, std::chrono::seconds{0}};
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
