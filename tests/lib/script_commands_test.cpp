// Script, program and automation-log commands on an engine whose start-up has not
// opened a database, and on one with a database but no library.
#include <gtest/gtest.h>

#include "app/automation.h"
#include "app/automation_scripts.h"
#include "engine_commands.h"

namespace app_lib {
namespace {

using support::Json;

using ScriptCommands = EngineCommands;

// Reads answer with an empty list or null, and writes with an error. Running a script is the
// exception: an unknown id comes back as an ordinary result with success false, so a caller has to
// look inside the answer and not just for "err: ".
TEST_F(ScriptCommands, BeforeStartUpNothingIsStoredAndNothingPretends) {
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  } cases[] = {
      {"list_automation_scripts", "{}", "[]"},
      {"get_automation_script", R"({"id":"x"})", "null"},
      {"create_automation_script", R"({"name":"n","description":"","source":""})",
       "err: Database is not ready or failed to open"},
      {"update_automation_script", R"({"id":"x","patch":{"name":"m"}})",
       "err: Database is not ready or failed to open"},
      {"delete_automation_script", R"({"id":"x"})", "err: Database is not ready or failed to open"},
      {"run_automation_script", R"({"id":"x"})",
       R"j({"success":false,"error":{"message":"Script 'x' not found","line":null},"previewTracks":[],"logs":[],"executionMs":0})j"},
      {"list_programs", "{}", "[]"},
      {"get_program", R"({"id":"p"})", "null"},
      {"save_program", R"({"program":{"id":"p","title":"T","slug":"t"}})",
       "err: Database is not ready or failed to open"},
      {"delete_program", R"({"id":"p"})", "err: Database is not ready or failed to open"},
      {"get_automation_log", "{}", "[]"},
      {"clear_automation_log", "{}", "err: Database is not ready or failed to open"},
      {"append_automation_log", R"({"ruleId":"r","triggerType":"t","actionType":"a","result":"x","success":true})",
       "err: Database is not ready or failed to open"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.answer) << c.name;
}

// A preview reads the library through the engine: without one it fails at its line,
// after its log line.
TEST_F(ScriptCommands, PreviewWithoutALibrarySaysSo) {
  engine->seams().automation->build_scripts(temp.db);
  auto answer = Json::parse(call("preview_automation_script", R"j({"source":"\nx = library.all()"})j"));
  EXPECT_EQ(answer["error"], (Json{{"message", "library.all failed: Library not ready"}, {"line", 2}}));
  EXPECT_EQ(answer["logs"], Json::array({"library.all()"}));
  // A wrong argument type is refused as a command error, without the result object that a failing
  // script gets.
  EXPECT_EQ(call("preview_automation_script", R"({"source":"x = 1","targetPlaylistId":5})"),
            "err: invalid args `targetPlaylistId` for command `preview_automation_script`: invalid type: integer `5`, "
            "expected a string");

  // Script mode of smart playlists: the stored script's tracks or its error's text.
  auto made = Json::parse(call("create_automation_script", R"({"name":"s","description":"","source":"x = 1"})"));
  // A script that runs but chooses no tracks gives an empty list, which is a success and must stay
  // distinct from an error.
  auto tracks = engine->seams().scripts->evaluate_tracks(made["id"]);
  ASSERT_TRUE(tracks) << tracks.error();
  EXPECT_TRUE(tracks->empty());
  EXPECT_EQ(engine->seams().scripts->evaluate_tracks("nope").error(), "Script 'nope' not found");
  // Creating this script succeeds although it cannot work here: the fault appears when it is
  // evaluated, since evaluate_tracks is given a script id and no target playlist.
  auto failing =
      Json::parse(call("create_automation_script", R"j({"name":"f","description":"","source":"playlist.set(1)"})j"));
  EXPECT_EQ(engine->seams().scripts->evaluate_tracks(failing["id"]).error(),
            "playlist.* called but no target playlist is set (run with a playlist context)");
}

}  // namespace
}  // namespace app_lib
