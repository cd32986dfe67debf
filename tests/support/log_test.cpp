// The log facade's rules: one target per file from its path, formatting only for a
// level the sink takes, the VELKO_LOG levels and the stderr line.
#include <gtest/gtest.h>

#include <string>

#include "support/log.h"
#include "support/stderr_log.h"

using namespace app_lib::support;

// Checked while compiling: the part after src/ loses its extension and each slash becomes a double
// colon, under the prefix app_lib.
static_assert(std::string_view(ModulePath("/w/velko/src/app/engine_wiring.cpp")) == "app_lib::app::engine_wiring");
// With two src/ folders in the path the last one counts, so a checkout below another src/ keeps
// its targets.
static_assert(std::string_view(ModulePath("/w/src/velko/src/broadcast/encoders/mp3/encoder.cpp")) ==
              "app_lib::broadcast::encoders::mp3::encoder");
// Without a src/ folder just the file name is left.
static_assert(std::string_view(ModulePath("/w/velko/tools/velko-cmd/main.cpp")) == "app_lib::main");

namespace {

// Counts how often fmt formats it.
struct Costly {
  // A pointer, so that the formatter can count although it receives the value as const.
  int* formatted;
};

}  // namespace

// Deriving from the int formatter brings its parse step along; the fixed 7 below is what shows up
// as "[test] 7".
template <>
struct fmt::formatter<Costly> : fmt::formatter<int> {
  auto format(const Costly& c, fmt::format_context& ctx) const {
    ++*c.formatted;
    return fmt::formatter<int>::format(7, ctx);
  }
};

TEST(Log, TheTargetIsTheModulePathOfTheFileThatLogs) {
  CaptureSink sink;
  constexpr ModulePath kLog{__FILE__};
  log_info(kLog, "[test] here");
  ASSERT_EQ(sink.records().size(), 1u);
  // This file lives outside src/, so only its name counts (unless the checkout's own path has a src/).
  EXPECT_TRUE(sink.records()[0].target.ends_with("::log_test")) << sink.records()[0].target;
}

TEST(Log, ARecordIsFormattedOnlyWhenTheSinkTakesItsLevel) {
  int formatted = 0;
  log_info("support::test", "[test] {}", Costly{&formatted});  // no sink at all
  EXPECT_EQ(formatted, 0);
  std::vector<LogRecord> seen;
  // Warn is the lowest level taken, so info and debug must return before any formatting.
  set_log_sink([&](const LogRecord& r) { seen.push_back(r); }, Level::Warn);
  log_info("support::test", "[test] {}", Costly{&formatted});
  log_debug("support::test", "[test] {}", Costly{&formatted});
  EXPECT_EQ(formatted, 0);
  EXPECT_FALSE(log_enabled(Level::Info));
  log_warn("support::test", "[test] {}", Costly{&formatted});
  log_error("support::test", "[test] {}", Costly{&formatted});
  // The sink refers to seen, a local, so it is removed before the ASSERT below could leave the
  // test.
  set_log_sink({});
  EXPECT_EQ(formatted, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, "[test] 7");
  EXPECT_EQ(seen[1].level, Level::Error);
  // With no sink set, even the highest level counts as disabled.
  EXPECT_FALSE(log_enabled(Level::Error));
}

TEST(StderrLog, ReadsTheFourLevelsInAnyCaseAndNothingElse) {
  struct {
    const char* text;
    std::optional<Level> level;
  } cases[] = {{"error", Level::Error},   {"warn", Level::Warn},   {"INFO", Level::Info}, {"Debug", Level::Debug},
               {"warning", std::nullopt}, {"trace", std::nullopt}, {"2", std::nullopt},   {" info", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_log_level(c.text), c.level) << c.text;
}

TEST(StderrLog, WritesOneLineWithTimeLevelTargetAndTextOrTheJournalPriority) {
  LogRecord r{Level::Warn, "app_lib::app::engine_wiring", "[engine] Failed to open velko.db: x"};
  // 1500 milliseconds after midnight UTC, so the stamp has a fraction of a second to show.
  const WallTime at = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::milliseconds(1500);
  const std::string line = stderr_log_line(r, LineStyle::Terminal, at);
  // The expected stamp comes from the same local-time function, so the test holds in whatever time
  // zone it runs.
  const std::string stamp = rfc3339_local(std::chrono::time_point_cast<std::chrono::milliseconds>(at));
  EXPECT_EQ(line, stamp + " WARN  app_lib::app::engine_wiring: [engine] Failed to open velko.db: x\n");
  // The journal style leaves out time and level name; the number in front is the syslog priority,
  // 4 for a warning and 3 for an error.
  EXPECT_EQ(stderr_log_line(r, LineStyle::Journal, at),
            "<4>app_lib::app::engine_wiring: [engine] Failed to open velko.db: x\n");
  r.level = Level::Error;
  EXPECT_EQ(stderr_log_line(r, LineStyle::Journal, at).substr(0, 3), "<3>");
}
