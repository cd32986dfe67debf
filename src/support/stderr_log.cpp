/*
 * Formats log records and writes them to standard error. attach_stderr_log reads the wanted level,
 * settles once whether lines take the journal or the terminal form, and installs a sink that
 * formats each record with stderr_log_line and writes it under a mutex.
 */
#include "support/stderr_log.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "support/environment.h"

namespace app_lib::support {
namespace {

constexpr ModulePath kLog{__FILE__};

// The journal's priorities (syslog levels): err, warning, info, debug.
int journal_priority(Level level) {
  switch (level) {
    case Level::Error:
      return 3;
    case Level::Warn:
      return 4;
    case Level::Info:
      return 6;
    case Level::Debug:
    case Level::Trace:
      return 7;
  }
  return 6;
}

// JOURNAL_STREAM is "<device>:<inode>" of the stream the journal reads; it is
// inherited, so it counts only while standard error is still that stream.
bool stderr_is_journal() {
  const char* stream = support::environment_value("JOURNAL_STREAM");
  struct stat st;
  if (!stream || ::fstat(2, &st) != 0) return false;
  unsigned long long dev = 0, ino = 0;
  if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
  return dev == static_cast<unsigned long long>(st.st_dev) && ino == static_cast<unsigned long long>(st.st_ino);
}

}  // namespace

std::optional<Level> parse_log_level(std::string_view text) {
  std::string lower;
  // tolower is undefined for negative values other than EOF, which a byte above 0x7F gives where
  // char is signed; hence the cast.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  return std::nullopt;
}

std::string stderr_log_line(const LogRecord& r, LineStyle style, WallTime at) {
  if (style == LineStyle::Journal) return fmt::format("<{}>{}: {}\n", journal_priority(r.level), r.target, r.text);
  auto millis = std::chrono::time_point_cast<std::chrono::milliseconds>(at);
  return fmt::format("{} {:<5} {}: {}\n", rfc3339_local(millis), level_name(r.level), r.target, r.text);
}

void attach_stderr_log() {
  const char* value = support::environment_value("VELKO_LOG");
  std::string_view text = value ? value : "";
  // Unset or empty becomes Info silently; an unknown text stays nullopt, which value_or turns into
  // Info and the last check into a warning.
  std::optional<Level> level = text.empty() ? Level::Info : parse_log_level(text);
  const LineStyle style = stderr_is_journal() ? LineStyle::Journal : LineStyle::Terminal;
  // The sink is used after this call returns and a std::mutex cannot be copied, so copies of the
  // lambda share one through the pointer.
  auto mutex = std::make_shared<std::mutex>();
  set_log_sink(
      [style, mutex](const LogRecord& r) {
        // Formatted before the lock, so threads hold one another up only for the write.
        const std::string line = stderr_log_line(r, style, now());
        std::lock_guard lock(*mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      },
      level.value_or(Level::Info));
  // Comes after set_log_sink so that the warning goes through the new sink.
  if (!level)
    log_warn(kLog, "[log] Unknown VELKO_LOG value \"{}\" (use error, warn, info or debug); logging at info", text);
}

}  // namespace app_lib::support
