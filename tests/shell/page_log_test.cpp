// The page's console records in the studio's log: their level and target, one line
// each, the level filter applied, and what a record may not be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_log.h"
#include "support/log.h"

using app_lib::shell::kPageLogMaxBytes;
using app_lib::shell::log_page_record;
using app_lib::shell::page_log_line;
using app_lib::support::Json;
using app_lib::support::Level;

TEST(PageLog, ErrorsAndWarningsGoToTheLogUnderThePagesTarget) {
  // The sink has to be in place before the first record is logged, or there is nothing to read
  // back.
  app_lib::support::CaptureSink log;
  ASSERT_TRUE(log_page_record(Json{{"level", "error"}, {"message", "Saving the settings failed: disk full"}}));
  ASSERT_TRUE(log_page_record(Json{{"level", "warn"}, {"message", "[engine] queue restore failed:"}}));
  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::Error);
  EXPECT_EQ(records[0].target, "app_lib::shell::page_log");
  EXPECT_EQ(records[0].text, "[page] Saving the settings failed: disk full");
  EXPECT_EQ(records[1].level, Level::Warn);
  // The prefix is put before whatever the page sent, even a message that starts with a bracketed
  // tag of its own.
  EXPECT_EQ(records[1].text, "[page] [engine] queue restore failed:");
}

TEST(PageLog, TheLevelFilterApplies) {
  std::vector<std::string> kept;
  app_lib::support::set_log_sink([&](const app_lib::support::LogRecord& r) { kept.push_back(r.text); }, Level::Error);
  // The result says that the record was well formed, not that it was written: this one is filtered
  // out and still succeeds.
  EXPECT_TRUE(log_page_record(Json{{"level", "warn"}, {"message", "dropped"}}));
  EXPECT_TRUE(log_page_record(Json{{"level", "error"}, {"message", "kept"}}));
  // The sink holds a reference to the local vector, so it is removed before that goes out of
  // scope.
  app_lib::support::set_log_sink({});
  EXPECT_EQ(kept, std::vector<std::string>{"[page] kept"});
}

TEST(PageLog, ARecordWithoutALevelOrTextIsRefused) {
  app_lib::support::CaptureSink log;
  for (const Json& args : {Json::object(), Json{{"level", "error"}}, Json{{"message", "x"}},
                           Json{{"level", "info"}, {"message", "x"}}, Json{{"level", 3}, {"message", "x"}}})
    EXPECT_FALSE(log_page_record(args)) << args.dump();
  // A refusal must leave no trace in the log. A level of the wrong type, such as 3, is refused
  // like an unknown one.
  EXPECT_TRUE(log.records().empty());
}

TEST(PageLog, EachRecordIsOneLineOfBoundedLength) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"TypeError: x is undefined\n@velko://localhost/app.js:1:2\r\n",
       "TypeError: x is undefined\\n@velko://localhost/app.js:1:2\\r\\n"},
      {"a\tb\x1b[31mred\x7f", "a b\\x1b[31mred\\x7f"},
      {"Midday Hum — Beta Crew", "Midday Hum — Beta Crew"},
  };
  // Line breaks become visible escapes, a tab becomes a space, and other control bytes become \x
  // with two hex digits. UTF-8 text passes unchanged.
  for (const auto& c : cases) EXPECT_EQ(page_log_line(c.text), c.line) << c.text;
  // Cut at a character boundary, never inside "é".
  std::string long_text = std::string(kPageLogMaxBytes - 1, 'x') + "é and more";
  // The é takes two bytes and only one is left below the limit, so the whole character goes. The
  // ellipsis is added after the cut and not counted: the result is two bytes longer than
  // kPageLogMaxBytes.
  std::string cut = page_log_line(long_text);
  EXPECT_EQ(cut, std::string(kPageLogMaxBytes - 1, 'x') + "…");
}
