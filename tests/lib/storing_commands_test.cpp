// Every storing command of the command table (Storing::Yes in command_names.cpp) answers
// an error whenever nothing was stored, through velko-cmd: with no database at all, and
// with the data folder removed under a running studio, which also tells the operator
// once ("storage-failed") and the log. The cases come from the table: a storing command
// without a case here fails the test, so a new one cannot be left out.
// Needs the test sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "lib/command_names.h"

namespace fs = std::filesystem;
using velko_test::Json;
using velko_test::VelkoCmd;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace storing_commands_test {

namespace {

using namespace std::chrono_literals;

const Json kEntry = {{"path", "/music/a.mp3"}, {"title", "A"}, {"durationSecs", 3.0}, {"softScore", 0}};

Json block(const std::string& id) {
  return {{"id", id},           {"date", "2026-01-05"},  {"label", "News"}, {"blockType", "live"},
          {"startMinute", 600}, {"durationMinutes", 30}, {"locked", false}};
}

Json pad(const std::string& id) {
  return {{"id", id},          {"bankId", "$bank"},     {"title", "Pad"},  {"filePath", "$file"},
          {"durationSecs", 1}, {"colorHex", "#abcdef"}, {"category", ""},  {"keyboardShortcut", ""},
          {"fadeInMs", 0},     {"fadeOutMs", 0},        {"isLoop", false}, {"gain", 1.0},
          {"sortOrder", 3}};
}

const Json kSmartPayload = {
    {"name", "N"},
    {"description", ""},
    {"ruleMode", "rules"},
    {"ruleGroups", Json::array({{{"logic", "and"}, {"conditions", Json::array()}, {"count", 10}}})},
    {"behaviour", {{"preferHarmonic", false}}},
    {"fallbackId", nullptr}};

// The arguments each storing command is called with. "$name" texts stand for records the
// test made first (ids the studio chose, the scanned file); see Records below.
const std::map<std::string, Json>& storing_cases() {
  static const std::map<std::string, Json> cases = {
      {"save_settings", {{"s", {{"theme", "light"}}}}},
      {"set_compliance_logger", {{"enabled", true}}},
      {"queue_clear", Json::object()},
      {"queue_push", {{"entry", kEntry}}},
      {"queue_push_urgent", {{"entry", kEntry}}},
      // After the two pushes (the cases run in the table's order): both act on a queued entry.
      {"queue_remove", {{"index", 0}}},
      {"queue_reorder", {{"from", 0}, {"to", 0}}},
      {"save_mic_slot",
       {{"slot",
         {{"slotKey", "mic1"}, {"label", "Mic"}, {"slotType", "microphone"}, {"gain", 0.8}, {"sortOrder", 0}}}}},
      {"delete_mic_slot", {{"slotKey", "mic1"}}},
      {"create_cart_bank", {{"name", "Bank"}}},
      {"delete_cart_bank", {{"bankId", "$bank"}}},
      {"create_cart_pad", {{"pad", pad("new-pad")}}},
      {"update_cart_pad", {{"pad", pad("$pad")}}},
      {"delete_cart_pad", {{"padId", "$pad"}}},
      {"create_playlist", {{"name", "P"}, {"description", ""}, {"scope", "local"}}},
      {"delete_playlist", {{"id", "$playlist"}}},
      {"update_playlist_meta", {{"id", "$playlist"}, {"name", "Q"}, {"description", "d"}}},
      {"set_playlist_mode", {{"id", "$playlist"}, {"mode", "shuffle"}}},
      {"set_playlist_loop_mode", {{"id", "$playlist"}, {"mode", "playlist"}}},
      {"set_playlist_scope", {{"id", "$playlist"}, {"scope", "server"}}},
      {"add_tracks_to_playlist", {{"id", "$playlist"}, {"entries", Json::array({kEntry})}}},
      {"reorder_playlist_tracks", {{"id", "$playlist"}, {"from", 0}, {"to", 1}}},
      {"remove_track_from_playlist", {{"id", "$playlist"}, {"index", 0}}},
      {"set_entry_crossfade",
       {{"playlistId", "$playlist"}, {"index", 0}, {"config", {{"overlapMs", 800}, {"curve", 1}}}}},
      {"cache_playlist_track_cover_art", {{"id", "$playlist"}, {"path", "$file"}}},
      {"create_smart_playlist", {{"name", "S"}, {"description", ""}}},
      {"update_smart_playlist", {{"id", "$smart"}, {"payload", kSmartPayload}}},
      {"delete_smart_playlist", {{"id", "$smart"}}},
      {"delete_track_from_library", {{"path", "$file"}}},
      {"relocate_library_track", {{"oldPath", "$file"}, {"newPath", "/elsewhere/tone.wav"}}},
      {"relocate_library_folder", {{"oldFolder", "$folder"}, {"newFolder", "/elsewhere"}}},
      {"set_library_track_waveform", {{"path", "$file"}, {"peaks", {0.5, 0.25}}}},
      {"update_library_track", {{"id", "$track"}, {"update", {{"genres", {"Rock"}}}}}},
      {"bulk_update_library_tracks", {{"ids", {"$track"}}, {"update", {{"album", "Bulk"}}}}},
      {"save_broadcast_profile", {{"name", "Morning"}}},
      {"delete_broadcast_profile", {{"id", "$profile"}}},
      {"append_playout_log",
       {{"id", "e2"},
        {"timestampUtc", "2026-01-05T10:00:00Z"},
        {"title", "T"},
        {"artist", "A"},
        {"album", ""},
        {"durationSecs", 3.0},
        {"deck", "A"},
        {"path", "/music/a.mp3"},
        {"playedAtUnixSecs", 1767607200}}},
      {"clear_playout_log", Json::object()},
      {"add_schedule_block", {{"block", block("b2")}}},
      {"update_schedule_block", {{"block", block("b1")}}},
      {"delete_schedule_block", {{"id", "b1"}}},
      {"save_program", {{"program", {{"id", "p2"}, {"title", "Show"}, {"slug", "show"}}}}},
      {"delete_program", {{"id", "p1"}}},
      {"create_automation_script", {{"name", "S"}, {"description", ""}, {"source", "queue.clear()"}}},
      {"update_automation_script", {{"id", "$script"}, {"patch", {{"name", "T"}}}}},
      {"delete_automation_script", {{"id", "$script"}}},
      {"clear_automation_log", Json::object()},
      {"append_automation_log",
       {{"ruleId", "r"}, {"triggerType", "manual"}, {"actionType", "script"}, {"result", "ok"}, {"success", true}}},
      {"add_midi_mapping",
       {{"source", {{"channel", 1}, {"msg_type", "cc"}, {"number", 9}}}, {"target", {{"type", "crossfader"}}}}},
      {"remove_midi_mapping", {{"id", "$mapping"}}},
  };
  return cases;
}

// What the "$name" texts stand for.
using Records = std::map<std::string, Json>;

Json with_records(const Json& value, const Records& records) {
  if (value.is_string()) {
    auto it = records.find(value.get<std::string>());
    return it == records.end() ? value : it->second;
  }
  Json out = value;
  if (value.is_object() || value.is_array())
    for (auto it = out.begin(); it != out.end(); ++it) *it = with_records(*it, records);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StoringCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
    fs::create_directories(home_.music());
    ASSERT_EQ(velko_test::run_tool({"sox", "-n", "-r", "44100", "-c", "2", tone_.string(), "synth", "1", "sine", "440"},
                                   {.quiet = true})
                  .status,
              0);
  }

  // Calls every storing command of the table with its case; each must answer one of the
  // storage refusals, alone or after the command's own words ("Failed to save …: <refusal>"),
  // so a case whose arguments are refused never passes for a refused write. Removals come last, and removals of whole
  // records after those of their parts: one that lets go of its record in memory while refusing to store that would
  // leave a later command nothing to act on.
  void expect_every_storing_command_refused(VelkoCmd& cmd, const Records& records,
                                            const std::vector<std::string>& refusals) {
    std::set<std::string> covered;
    std::vector<const app_lib::lib::CommandName*> storing;
    for (const auto& c : app_lib::lib::command_names())
      if (c.storing == app_lib::lib::Storing::Yes) storing.push_back(&c);
    auto rank = [](const app_lib::lib::CommandName* c) {
      if (c->name.starts_with("delete_")) return 2;
      return c->name.starts_with("remove_") || c->name.starts_with("clear_") ? 1 : 0;
    };
    std::stable_sort(storing.begin(), storing.end(), [&](auto* a, auto* b) { return rank(a) < rank(b); });
    for (const auto* command : storing) {
      const auto& c = *command;
      auto found = storing_cases().find(std::string(c.name));
      if (found == storing_cases().end()) {
        ADD_FAILURE() << c.name << " stores, but this test has no case for it";
        continue;
      }
      covered.insert(found->first);
      Json answer = cmd.call(found->first, with_records(found->second, records), 120s);
      const std::string err = answer.value("err", "");
      const bool refused = std::any_of(refusals.begin(), refusals.end(),
                                       [&](const std::string& r) { return err == r || err.ends_with(": " + r); });
      EXPECT_TRUE(refused) << found->first << " answered " << answer.dump() << ", not a refusal to store";
    }
    for (const auto& [name, args] : storing_cases())
      EXPECT_TRUE(covered.contains(name)) << name << " has a case but is not a storing command of the table";
  }

  velko_test::TempHome home_{velko_test::TempHome::Env::Keep, "velko-storing"};
  fs::path log_ = home_ / "stderr.log";
  fs::path tone_ = home_.music() / "tone.wav";
};

TEST_F(StoringCommands, WithoutADatabaseNoneAnswersSuccess) {
  // A plain file where the database folder belongs: neither database can open.
  std::ofstream(home_.data() / "velko") << "not a folder";
  VelkoCmd cmd(home_, {.stderr_log = log_});
  const Records records = {{"$bank", "default"},
                           {"$pad", "p"},
                           {"$playlist", "x"},
                           {"$smart", "x"},
                           {"$file", tone_.string()},
                           {"$folder", home_.music().string()},
                           {"$track", 1},
                           {"$profile", "x"},
                           {"$script", "x"},
                           {"$mapping", "x"}};
  // The engines built over a database are not there either.
  expect_every_storing_command_refused(cmd, records,
                                       {"Database is not ready or failed to open", "Playlist engine not ready",
                                        "Smart playlist engine not ready", "Library not ready"});
  // The ones that own no engine of their own answer the database's own text.
  for (const char* name : {"save_mic_slot", "delete_mic_slot", "append_automation_log", "clear_automation_log"})
    EXPECT_EQ(cmd.call(name, storing_cases().at(name)).value("err", ""), "Database is not ready or failed to open")
        << name;
  EXPECT_EQ(cmd.call("queue_push", {{"entry", kEntry}}).value("err", ""),
            "Queued, but not stored: Database is not ready or failed to open");
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 1u);  // queued all the same (the cases ended in a clear)
  // Every other change of the queue says the same, and holds in memory.
  cmd.call("queue_push", {{"entry", kEntry}});
  for (const auto& [name, args, said] : {std::tuple{"queue_reorder", Json{{"from", 1}, {"to", 0}}, "Moved"},
                                         {"queue_remove", Json{{"index", 1}}, "Removed"},
                                         {"queue_clear", Json::object(), "Cleared"}})
    EXPECT_EQ(cmd.call(name, args).value("err", ""),
              std::string(said) + ", but not stored: Database is not ready or failed to open")
        << name;
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 0u);
  // An index out of range changes nothing and stores nothing: the plain false.
  EXPECT_EQ(cmd.call("queue_remove", {{"index", 5}})["ok"], false);
  ASSERT_TRUE(cmd.quit());
}

TEST_F(StoringCommands, TheDataFolderRemovedUnderARunningStudioIsToldAndRefusesEveryWrite) {
  Records records = {{"$file", tone_.string()}, {"$folder", home_.music().string()}};
  VelkoCmd cmd(home_, {.stderr_log = log_});
  auto ok = [&](const std::string& name, const Json& args) {
    Json answer = cmd.call(name, with_records(args, records), 120s);
    EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
    return answer.value("ok", Json());
  };
  // One of each record the storing commands act on, stored while the folder is there.
  records["$bank"] = ok("create_cart_bank", {{"name", "Mine"}});
  records["$pad"] = "kept-pad";
  ok("create_cart_pad", {{"pad", pad("kept-pad")}});
  records["$playlist"] = ok("create_playlist", {{"name", "P"}, {"description", ""}, {"scope", "local"}})["id"];
  ok("add_tracks_to_playlist", {{"id", "$playlist"}, {"entries", Json::array({kEntry, kEntry})}});
  records["$smart"] = ok("create_smart_playlist", {{"name", "S"}, {"description", ""}})["id"];
  records["$profile"] = ok("save_broadcast_profile", {{"name", "Kept"}});
  records["$script"] = ok("create_automation_script", {{"name", "S"}, {"description", ""}, {"source", ""}})["id"];
  records["$mapping"] = ok("add_midi_mapping", {{"source", {{"channel", 1}, {"msg_type", "cc"}, {"number", 7}}},
                                                {"target", {{"type", "crossfader"}}}})["id"];
  ok("add_schedule_block", {{"block", block("b1")}});
  ok("save_program", {{"program", {{"id", "p1"}, {"title", "Show"}, {"slug", "show"}}}});
  ok("save_mic_slot", storing_cases().at("save_mic_slot"));
  ok("append_playout_log", storing_cases().at("append_playout_log"));
  ok("scan_paths", {{"paths", {home_.music().string()}}});
  ASSERT_TRUE(cmd.wait_event(
      "library-scan-complete", [](const Json&) { return true; }, 120s));
  Json tracks = ok("get_library_tracks", {{"filter", Json::object()}});
  ASSERT_EQ(tracks.size(), 1u);
  records["$track"] = tracks[0]["id"];

  fs::remove_all(home_.data() / "velko");
  // The studio notices by itself, before any write is tried.
  auto told = cmd.wait_event(
      "storage-failed", [](const Json& p) { return p["kind"] == "velko.db"; }, 60s);
  ASSERT_TRUE(told);
  const std::string gone = (*told)["message"];
  EXPECT_NE(gone.find("velko.db was removed while the studio runs"), std::string::npos) << gone;

  std::string library_gone = gone;
  library_gone.replace(gone.find("velko.db"), std::string_view("velko.db").size(), "library.db");
  expect_every_storing_command_refused(cmd, records, {gone, library_gone});
  EXPECT_EQ(cmd.call("queue_push", {{"entry", kEntry}}).value("err", ""), "Queued, but not stored: " + gone);
  EXPECT_EQ(cmd.call("save_mic_slot", storing_cases().at("save_mic_slot")).value("err", ""), gone);
  ASSERT_TRUE(cmd.quit());

  const std::string log = read_file(log_);
  EXPECT_NE(log.find("[engine] " + gone), std::string::npos) << log;
  // Told once, however many writes it refused.
  std::size_t told_count = 0;
  for (const auto& e : cmd.events())
    if (e["event"] == "storage-failed" && e["payload"]["kind"] == "velko.db") ++told_count;
  EXPECT_EQ(told_count, 1u);
}

}  // namespace

}  // namespace storing_commands_test
