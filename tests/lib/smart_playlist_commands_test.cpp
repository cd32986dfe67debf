// The smart playlist commands through the real dispatcher over a wired engine (silent
// audio host): velko.db and library.db in the temporary home, rows seeded by SQL.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/smart_playlists.h"
#include "app/engine.h"
#include "lib/dispatcher.h"
#include "../common/engine_probe.h"
#include "../common/silent_host.h"
#include "../library/library_test_support.h"
#include "support/timestamps.h"

using namespace app_lib;
using support::Json;
using velko_test::sql;
namespace fs = std::filesystem;

namespace {

// Gives the engine its data folder and swallows events and restart requests, so commands can run
// without a page. The folder is looked up at each call rather than stored.
class DataApp final : public support::AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  std::optional<fs::path> app_data_dir() const override { return support::default_app_data_dir(); }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  void restart() override {}
};

// SetUp builds an engine and a dispatcher but does not hand the engine its app handle; wire() does
// that, so a test can look at the state before it. A restart is played by dropping both objects,
// then calling SetUp() and wire() again on the same home.
class SmartPlaylistCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = app::AudioEngine::create(std::make_shared<velko_test::SilentHost>());
    ASSERT_TRUE(created);
    engine = *created;
    // The context gets a bare pointer to the app, so the fixture has to keep `app` alive for as
    // long as the dispatcher exists.
    dispatcher =
        std::make_unique<lib::Dispatcher>(lib::CommandContext{engine, app.get()}, lib::build_command_registry());
  }
  void TearDown() override { dispatcher.reset(); }

  // Call this before add_track, refuse_writes or any direct SQL: the database paths are empty
  // until it has run. A failed ASSERT in here leaves only this helper, not the test that called
  // it.
  void wire() {
    ASSERT_TRUE(engine->set_app_handle(app));
    data = *support::default_app_data_dir();
    velko_db = data / "velko.db";
    library_db = data / "library.db";
  }
  void add_track(const std::string& path, const std::string& title, const std::string& artist, const char* genres) {
    // The values are pasted between single quotes, so none may contain one itself. `genres` is the
    // text of a JSON array, such as ["rock"]. An INSERT returns no rows, so anything in the result
    // is reported as the failure.
    auto r = sql(library_db, fmt::format("INSERT INTO tracks (path, title, artist, genres_json) VALUES "
                                         "('{}', '{}', '{}', '{}')",
                                         path, title, artist, genres));
    ASSERT_TRUE(r.empty()) << r.at(0);
  }
  lib::Answer call(const std::string& name, Json args = Json::object()) {
    return dispatcher->call(name, std::move(args));
  }
  Json ok(const std::string& name, Json args = Json::object()) {
    // A refusal is recorded as a test failure and the test goes on with a null value. Null is also
    // a proper answer of some commands, so a comparison with nullptr relies on the EXPECT here to
    // tell the two apart.
    auto a = call(name, args);
    EXPECT_TRUE(a) << name << ": " << (a ? "" : a.error());
    return a ? *a : Json();
  }
  std::string err(const std::string& name, Json args = Json::object()) {
    auto a = call(name, args);
    EXPECT_FALSE(a) << name << " answered " << (a ? a->dump() : "");
    return a ? "" : a.error();
  }
  // A payload with one group of the given conditions.
  static Json rules(Json conditions, Json behaviour = {{"preferHarmonic", false}}, Json fallback = nullptr) {
    // Without a fallback argument the payload still carries the fallbackId key, with the value
    // null. The explicit Json::array keeps the single group a list, where bare braces round one
    // value could be read as the value itself.
    return {{"name", "N"},
            {"description", ""},
            {"ruleMode", "rules"},
            {"ruleGroups", Json::array({{{"logic", "and"}, {"conditions", conditions}, {"count", 10}}})},
            {"behaviour", behaviour},
            {"fallbackId", fallback}};
  }
  static Json genre(const char* g) {
    return Json::array({{{"field", "genres"}, {"operator", "contains"}, {"value", g}, {"mode", "hard"}}});
  }
  static std::vector<std::string> paths(const Json& entries) {
    std::vector<std::string> out;
    // The order of the entries is kept, so comparisons with the result check the order of the
    // tracks as well as the choice.
    for (const auto& e : entries) out.push_back(e["path"]);
    return out;
  }
  // Every INSERT, UPDATE and DELETE on the table fails from now on.
  void refuse_writes(const char* table) {
    // SQLite ties a trigger to one kind of statement, hence three of them. Their names hold only
    // the operation, so a second call on the same database would clash. They fire per row: an
    // UPDATE or DELETE that matches no row still succeeds. ABORT undoes the statement and hands
    // "refused" on as the error message.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
      ASSERT_TRUE(sql(velko_db, fmt::format("CREATE TRIGGER refuse_{1} BEFORE {1} ON {0} BEGIN SELECT "
                                            "RAISE(ABORT, 'refused'); END",
                                            table, op))
                      .empty());
  }

  // Declared first, so the temporary home exists before the app and engine are made and is
  // destroyed after them.
  velko_test::TempHome home;
  std::shared_ptr<DataApp> app = std::make_shared<DataApp>();
  std::shared_ptr<app::AudioEngine> engine;
  std::unique_ptr<lib::Dispatcher> dispatcher;
  fs::path data, velko_db, library_db;
};

}  // namespace

TEST_F(SmartPlaylistCommands, BeforeStartUpWiringOnlyTheHarmonicChoiceWorks) {
  EXPECT_EQ(ok("list_smart_playlists"), Json::array());
  EXPECT_EQ(ok("get_smart_playlist", {{"id", "x"}}), nullptr);
  EXPECT_EQ(err("create_smart_playlist", {{"name", "a"}, {"description", ""}}), "Smart playlist engine not ready");
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", "x"}}), "Smart playlist engine not ready");
  EXPECT_EQ(err("evaluate_smart_playlist_filtered", {{"id", "x"}}), "Smart playlist engine not ready");
  // Writes with nowhere to store say so.
  EXPECT_EQ(err("update_smart_playlist", {{"id", "x"}, {"payload", rules(Json::array())}}),
            "Smart playlist engine not ready");
  EXPECT_EQ(err("delete_smart_playlist", {{"id", "x"}}), "Smart playlist engine not ready");
  // Counted round a circle of twelve, 12 to 1 is one step and 12 to 6 is six; a plain difference
  // would give 11 and 6 and favour /b. Fifty rounds rule out luck: an even random pick would
  // answer /a each time with a chance of 1 in 2^50.
  Json pool =
      Json::array({{{"path", "/a"}, {"title", "a"}, {"durationSecs", 1}, {"softScore", 0}, {"musicalKey", "1A"}},
                   {{"path", "/b"}, {"title", "b"}, {"durationSecs", 1}, {"softScore", 0}, {"musicalKey", "6B"}}});
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(ok("get_next_harmonic_track", {{"currentKey", "12B"}, {"pool", pool}})["path"], "/a");
  EXPECT_EQ(ok("get_next_harmonic_track", {{"currentKey", "12B"}, {"pool", Json::array()}}), nullptr);
}

TEST_F(SmartPlaylistCommands, DefinitionsAreKeptStoredAndReadBackAfterARestart) {
  wire();
  Json created = ok("create_smart_playlist", {{"name", "Drive"}, {"description", "d"}});
  std::string id = created["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(created["ruleGroups"], Json::parse(R"([{"logic":"and","conditions":[],"count":1}])"));
  EXPECT_EQ(created["behaviour"],
            Json::parse(R"({"trackRepeatMins":null,"artistRepeatMins":null,"preferHarmonic":false})"));
  EXPECT_EQ(ok("evaluate_smart_playlist", {{"id", id}}), Json::array());  // one group, no conditions

  // The payload needs its behaviour; nothing changes when it is missing.
  Json no_behaviour = rules(genre("rock"));
  no_behaviour.erase("behaviour");
  EXPECT_NE(err("update_smart_playlist", {{"id", id}, {"payload", no_behaviour}}).find("missing field `behaviour`"),
            std::string::npos);
  // An unknown id is answered with false, not with an error; errors are kept for a payload that
  // cannot be read and for a store that fails.
  EXPECT_EQ(ok("update_smart_playlist", {{"id", "unknown"}, {"payload", rules(genre("rock"))}}), false);
  Json payload = rules(genre("rock"), {{"trackRepeatMins", 30}, {"preferHarmonic", true}}, "fb");
  EXPECT_EQ(ok("update_smart_playlist", {{"id", id}, {"payload", payload}}), true);

  Json second = ok("create_smart_playlist", {{"name", "Second"}, {"description", ""}});
  // The standby mark follows the stored standby source of kind "smart".
  ASSERT_TRUE(sql(velko_db, fmt::format("INSERT INTO settings (key, value) VALUES ('standby.source.id', '{}'), "
                                        "('standby.source.kind', 'smart')",
                                        id))
                  .empty());
  Json list = ok("list_smart_playlists");
  ASSERT_EQ(list.size(), 2u);
  for (const auto& summary : list) {
    // The settings row was written behind the running engine's back, so the mark has to come from
    // the stored value at the time of the call. Just one of the two summaries may carry it.
    EXPECT_EQ(summary["isStandby"], summary["id"] == id);
    EXPECT_FALSE(summary.contains("ruleGroups"));
  }
  // Not a strict comparison, because both definitions may be created within the same tick of the
  // clock.
  EXPECT_LE(list[0]["createdAt"].get<std::uint64_t>(), list[1]["createdAt"].get<std::uint64_t>());
  EXPECT_EQ(ok("get_smart_playlist", {{"id", id}})["isStandby"], true);

  // What a restart reads is what the commands answered.
  Json before = ok("get_smart_playlist", {{"id", id}});
  EXPECT_EQ(before["fallbackId"], "fb");
  // The dispatcher goes first because its context refers to the engine. Both must go, or the later
  // read could be served from memory instead of from velko.db.
  dispatcher.reset();
  engine.reset();
  SetUp();
  // The new engine has no app handle yet; without this call get_smart_playlist would answer null,
  // as it does before start-up wiring.
  wire();
  EXPECT_EQ(ok("get_smart_playlist", {{"id", id}}), before);

  // An update without fallbackId clears it; delete leaves the table too.
  EXPECT_EQ(ok("update_smart_playlist", {{"id", id}, {"payload", rules(genre("rock"))}}), true);
  EXPECT_EQ(ok("get_smart_playlist", {{"id", id}})["fallbackId"], nullptr);
  // The count of 1 below is two created less this one; deleting the unknown id also answers null
  // and takes no row with it.
  EXPECT_EQ(ok("delete_smart_playlist", {{"id", second["id"]}}), nullptr);
  EXPECT_EQ(ok("delete_smart_playlist", {{"id", "unknown"}}), nullptr);
  EXPECT_EQ(sql(velko_db, "SELECT count(*) FROM smart_playlists"), std::vector<std::string>{"1"});
}

TEST_F(SmartPlaylistCommands, RefusedWritesAreAnsweredAndChangeNothing) {
  wire();
  std::string id = ok("create_smart_playlist", {{"name", "Keep"}, {"description", ""}})["id"];
  // This has to follow the first create, which needs a table that still accepts rows.
  refuse_writes("smart_playlists");
  EXPECT_EQ(err("create_smart_playlist", {{"name", "Lost"}, {"description", ""}}),
            "Failed to save smart playlist: refused");
  EXPECT_EQ(err("update_smart_playlist", {{"id", id}, {"payload", rules(genre("rock"))}}),
            "Failed to save smart playlist: refused");
  EXPECT_EQ(err("delete_smart_playlist", {{"id", id}}), "Failed to delete smart playlist: refused");
  Json list = ok("list_smart_playlists");
  ASSERT_EQ(list.size(), 1u);
  // The refused update carried the name "N" and a genre condition. Finding "Keep" here and no
  // conditions below shows that the definition in use was not altered ahead of the failed write.
  EXPECT_EQ(list[0]["name"], "Keep");
  EXPECT_EQ(ok("get_smart_playlist", {{"id", id}})["ruleGroups"][0]["conditions"], Json::array());
}

TEST_F(SmartPlaylistCommands, EvaluationFallsBackOnceAndScriptModeAnswersItsTexts) {
  wire();
  add_track("/m/a.mp3", "Alpha", "Ann", R"(["rock"])");
  add_track("/m/b.mp3", "Bravo", "Bob", R"(["pop"])");
  std::string jazz = ok("create_smart_playlist", {{"name", "Jazz"}, {"description", ""}})["id"];
  std::string pop = ok("create_smart_playlist", {{"name", "Pop"}, {"description", ""}})["id"];
  std::string script = ok("create_smart_playlist", {{"name", "Script"}, {"description", ""}})["id"];
  // The definitions form a chain: Jazz falls back to Pop, and Pop to Script. Pop finds a track of
  // its own at first, so Script is not needed until Pop's rules are changed further down.
  EXPECT_EQ(
      ok("update_smart_playlist", {{"id", pop}, {"payload", rules(genre("pop"), {{"preferHarmonic", false}}, script)}}),
      true);
  EXPECT_EQ(
      ok("update_smart_playlist", {{"id", jazz}, {"payload", rules(genre("jazz"), {{"preferHarmonic", false}}, pop)}}),
      true);
  // No track has the genre jazz, so Jazz comes out empty and Pop's single match, Bravo, is
  // answered in its place.
  Json got = ok("evaluate_smart_playlist", {{"id", jazz}});  // nothing: the fallback's tracks
  EXPECT_EQ(paths(got), std::vector<std::string>{"/m/b.mp3"});
  EXPECT_EQ(got[0]["slotIndex"], 1);
  EXPECT_EQ(got[0]["softScore"], 0.0);
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", "nope"}}), "Smart playlist 'nope' not found");

  Json script_payload = {{"name", "Script"},
                         {"description", ""},
                         {"ruleMode", "script"},
                         {"ruleGroups", Json::array()},
                         {"behaviour", {{"preferHarmonic", false}}}};
  EXPECT_EQ(ok("update_smart_playlist", {{"id", script}, {"payload", script_payload}}), true);
  // The script steps each get one stage further: no scriptId, then an id without a row, then a row
  // whose source fails when run. The row is added while the engine runs, so the script must be
  // looked up at evaluation.
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", script}}), "Script mode selected but no script_id set");
  script_payload["scriptId"] = "s1";
  EXPECT_EQ(ok("update_smart_playlist", {{"id", script}, {"payload", script_payload}}), true);
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", script}}), "Script 's1' not found");
  ASSERT_TRUE(sql(velko_db, "INSERT INTO automation_scripts (id, name, source) VALUES ('s1', 'S', 'x')").empty());
  // The studio's interpreter runs it: its error's message is the answer.
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", script}}), "Undefined variable: x");

  // The runner is handed the text of the source column, here "x". Its error text reaches the
  // caller unchanged, so the new wording shows that this runner has replaced the earlier one.
  engine->seams().smart_playlists->set_script_runner(
      [](const std::string& source)
          -> std::expected<std::vector<library::playlists::PlaylistEntry>, std::optional<std::string>> {
        if (source == "x") return std::unexpected(std::optional<std::string>("Line 1: unknown word x"));
        return std::vector<library::playlists::PlaylistEntry>{};
      });
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", script}}), "Line 1: unknown word x");
  // The fallback fails although the first definition evaluated without error.
  EXPECT_EQ(ok("update_smart_playlist",
               {{"id", pop}, {"payload", rules(genre("jazz"), {{"preferHarmonic", false}}, script)}}),
            true);
  // Pop now asks for jazz and finds nothing, so Script runs as its fallback. The script's error
  // has to come through rather than be turned into an empty list.
  EXPECT_EQ(err("evaluate_smart_playlist", {{"id", pop}}), "Line 1: unknown word x");
  // A fallback naming itself is evaluated twice, then the empty list.
  EXPECT_EQ(
      ok("update_smart_playlist", {{"id", jazz}, {"payload", rules(genre("jazz"), {{"preferHarmonic", false}}, jazz)}}),
      true);
  EXPECT_EQ(ok("evaluate_smart_playlist", {{"id", jazz}}), Json::array());
}

TEST_F(SmartPlaylistCommands, FilteredEvaluationAppliesTheRepeatWindowsOfThePlayoutLog) {
  wire();
  // Alpha and Charlie share the artist Ann while Bravo is by Bob, so a track window and an artist
  // window block different sets.
  add_track("/m/a.mp3", "Alpha", "Ann", R"(["rock"])");
  add_track("/m/b.mp3", "Bravo", "Bob", R"(["rock"])");
  add_track("/m/c.mp3", "Charlie", "Ann", R"(["rock"])");
  std::string id = ok("create_smart_playlist", {{"name", "Rock"}, {"description", ""}})["id"];
  // Each call replaces the whole behaviour, so a window set by one call is gone in the next unless
  // it is named again.
  auto with_windows = [&](Json behaviour) {
    EXPECT_EQ(ok("update_smart_playlist", {{"id", id}, {"payload", rules(genre("rock"), behaviour)}}), true);
    return paths(ok("evaluate_smart_playlist_filtered", {{"id", id}}));
  };
  const std::vector<std::string> all{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
  EXPECT_EQ(with_windows({{"preferHarmonic", false}}), all);

  // Milliseconds are cut to whole seconds, the unit of played_at_unix_secs.
  std::int64_t now = support::unix_millis_now() / 1000;
  ASSERT_TRUE(sql(velko_db, fmt::format("INSERT INTO playout_log (entry_id, timestamp_utc, artist, path, "
                                        "played_at_unix_secs) VALUES ('1', 't', 'Ann', '/m/a.mp3', {})",
                                        now - 5 * 60))
                  .empty());
  // Alpha was played 5 minutes ago: a window of 10 minutes blocks it, the window of 3 below has
  // already passed. The artist window of 10 blocks both of Ann's tracks and leaves Bravo.
  EXPECT_EQ(with_windows({{"trackRepeatMins", 10}, {"preferHarmonic", false}}),
            (std::vector<std::string>{"/m/b.mp3", "/m/c.mp3"}));
  EXPECT_EQ(with_windows({{"trackRepeatMins", 3}, {"preferHarmonic", false}}), all);
  EXPECT_EQ(with_windows({{"artistRepeatMins", 10}, {"preferHarmonic", false}}), std::vector<std::string>{"/m/b.mp3"});
  // The artist window of 10 minutes from the call above is still stored at this point, so the full
  // list shows that this command does not apply it.
  EXPECT_EQ(paths(ok("evaluate_smart_playlist", {{"id", id}})), all);  // the plain service ignores the windows

  // Bob's play 1 minute ago joins Ann's of 5 minutes ago, so a 10 minute artist window covers all
  // three tracks.
  ASSERT_TRUE(sql(velko_db, fmt::format("INSERT INTO playout_log (entry_id, timestamp_utc, artist, path, "
                                        "played_at_unix_secs) VALUES ('2', 't', 'Bob', '/m/b.mp3', {})",
                                        now - 60))
                  .empty());
  // Every candidate blocked: the whole list comes back.
  EXPECT_EQ(with_windows({{"artistRepeatMins", 10}, {"preferHarmonic", false}}), all);
}
