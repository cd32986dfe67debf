#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// One run of velko-cmd over the given request lines; its stdout.
std::string run_harness(const std::filesystem::path& home, const std::string& lines) {
  auto input = home / "requests.jsonl";
  std::ofstream(input) << lines;
  std::string cmd = "env HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/data' XDG_CONFIG_HOME='" +
                    home.string() + "/config' " + VELKO_CMD_PATH + " < '" + input.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// The calendar and the MIDI mappings written through velko-cmd are there at the next start.
TEST(AutomationThroughHarness, CalendarAndMappingsSurviveARestart) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  char tmpl[] = "/tmp/velko-harness-XXXXXX";
  std::filesystem::path home = mkdtemp(tmpl);
  auto first = run_harness(home,
      R"({"id":1,"cmd":"add_schedule_block","args":{"block":{"id":"blk-1","date":"2025-05-01","label":"Drive",)"
      R"("blockType":"live","startMinute":960,"durationMinutes":120,"locked":false}}})" "\n"
      R"({"id":2,"cmd":"open_midi_port","args":{"name":"Pads"}})" "\n"
      R"({"id":3,"cmd":"add_midi_mapping","args":{"source":{"channel":0,"msg_type":"note","number":36},)"
      R"("target":{"type":"pad_trigger","value":"pad-1"}}})" "\n");
  EXPECT_NE(first.find(R"({"id":1,"ok":null})"), std::string::npos) << first;
  EXPECT_NE(first.find(R"({"id":3,"ok":{"id":)"), std::string::npos) << first;

  auto second = run_harness(home,
      R"({"id":1,"cmd":"list_schedule_blocks","args":{}})" "\n"
      R"({"id":2,"cmd":"get_midi_mappings","args":{}})" "\n"
      R"({"id":3,"cmd":"get_open_midi_ports","args":{}})" "\n");
  EXPECT_NE(second.find(R"("id":"blk-1","date":"2025-05-01","label":"Drive")"), std::string::npos) << second;
  EXPECT_NE(second.find(R"("target":{"type":"pad_trigger","value":"pad-1"})"), std::string::npos) << second;
  EXPECT_NE(second.find(R"({"id":3,"ok":["Pads"]})"), std::string::npos) << second;
  std::filesystem::remove_all(home);
}

}  // namespace
