#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../common/velko_cmd.h"

namespace {

// One run of velko-cmd over the given request lines (ids 1..n), until it has ended; what it printed.
std::string run_harness(const velko_test::TempHome& home, const std::vector<std::string>& lines) {
  velko_test::VelkoCmd cmd(home);
  for (const auto& line : lines) cmd.send_line(line);
  for (int id = 1; id <= static_cast<int>(lines.size()); ++id) cmd.answer(id);
  cmd.quit();
  std::string out;
  for (const auto& text : cmd.texts()) out += text + "\n";
  return out;
}

// The calendar and the MIDI mappings written through velko-cmd are there at the next start.
TEST(AutomationThroughHarness, CalendarAndMappingsSurviveARestart) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness");
  auto first = run_harness(
      home, {R"({"id":1,"cmd":"add_schedule_block","args":{"block":{"id":"blk-1","date":"2025-05-01","label":"Drive",)"
             R"("blockType":"live","startMinute":960,"durationMinutes":120,"locked":false}}})",
             R"({"id":2,"cmd":"open_midi_port","args":{"name":"Pads"}})",
             R"({"id":3,"cmd":"add_midi_mapping","args":{"source":{"channel":0,"msg_type":"note","number":36},)"
             R"("target":{"type":"pad_trigger","value":"pad-1"}}})"});
  EXPECT_NE(first.find(R"({"id":1,"ok":null})"), std::string::npos) << first;
  EXPECT_NE(first.find(R"({"id":3,"ok":{"id":)"), std::string::npos) << first;

  auto second = run_harness(
      home, {R"({"id":1,"cmd":"list_schedule_blocks","args":{}})", R"({"id":2,"cmd":"get_midi_mappings","args":{}})",
             R"({"id":3,"cmd":"get_open_midi_ports","args":{}})"});
  EXPECT_NE(second.find(R"("id":"blk-1","date":"2025-05-01","label":"Drive")"), std::string::npos) << second;
  EXPECT_NE(second.find(R"("target":{"type":"pad_trigger","value":"pad-1"})"), std::string::npos) << second;
  EXPECT_NE(second.find(R"({"id":3,"ok":["Pads"]})"), std::string::npos) << second;
}

}  // namespace
