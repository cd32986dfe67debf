// The library commands through the real dispatcher and a real engine (on a
// silent audio host), with the events they cause.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>

#include "app/library_service.h"
#include "app/engine.h"
#include "lib/dispatcher.h"
#include "support/base64.h"
#include "../library/library_test_support.h"
#include "support/log.h"
#include "../common/engine_probe.h"
#include "../common/silent_host.h"
#include "../common/files.h"
#include "../common/tag_bytes.h"
#include "../common/wait.h"

using namespace app_lib;
using support::Json;
using velko_test::sql;
namespace fs = std::filesystem;

namespace {

// Stands in for the page: it keeps each event in order of arrival, so a test can wait for what a
// command causes after it has answered. Events may come from another thread than the test's, so
// the list is touched only under the mutex.
class RecordingApp final : public support::AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // The name arrives as a view, so it is copied into the list to outlive the call.
    events_.push_back({std::string(event), payload});
    cv_.notify_all();
  }
  std::optional<fs::path> app_data_dir() const override { return support::default_app_data_dir(); }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  void restart() override {}

  // Waits until `count` events of that name arrived; answers every event so far.
  std::vector<std::pair<std::string, Json>> wait_for(const std::string& name, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    // Running out of time is not an error here: after 60 s the events so far are returned, and the
    // caller's check on them fails. A count of 0 is met at once, which turns the call into a plain
    // snapshot. The result is a copy made under the lock, so later events do not change it.
    cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      return std::count_if(events_.begin(), events_.end(), [&](auto& e) { return e.first == name; }) >=
             static_cast<std::ptrdiff_t>(count);
    });
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Each test gets a temporary home, an engine on a silent host and a dispatcher over both. The
// library stays closed until a test calls open(), which lets one test see the answers given before
// that. home is declared first and so destroyed last, after the engine that works inside it.
class LibraryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    music = home.root() / "music";
    fs::create_directories(music);
    auto created = app::AudioEngine::create(std::make_shared<velko_test::SilentHost>());
    ASSERT_TRUE(created);
    engine = *created;
    // The engine reports events through this handle, so it is attached before a command can cause
    // one.
    engine->attach_app_handle(app);
    dispatcher =
        std::make_unique<lib::Dispatcher>(lib::CommandContext{engine, app.get()}, lib::build_command_registry());
  }
  // The command context carries a plain pointer to app, so the dispatcher goes before the members
  // it refers to.
  void TearDown() override { dispatcher.reset(); }

  // Opens the library under the application data directory and keeps its path, so tests can read
  // and alter the same database with plain SQL.
  void open() {
    db_path = *support::default_app_data_dir() / "library.db";
    ASSERT_TRUE(engine->seams().library->open(db_path.string()));
  }
  lib::Answer call(const std::string& name, Json args = Json::object()) {
    return dispatcher->call(name, std::move(args));
  }
  // For commands expected to succeed: a failure is recorded with its text and a null value is
  // returned, so the test goes on to its next check.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto a = call(name, args);
    EXPECT_TRUE(a) << name << ": " << (a ? "" : a.error());
    return a ? *a : Json();
  }
  // Writes one second of a 440 Hz sine. The title tag holds the file name, as in "Tone a.wav",
  // which the search and lookup tests rely on.
  fs::path tone(const std::string& name) {
    fs::path file = music / name;
    velko_test::ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-metadata", "title=Tone " + name, file.string()});
    return file;
  }

  velko_test::TempHome home;
  fs::path music, db_path;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  std::shared_ptr<app::AudioEngine> engine;
  std::unique_ptr<lib::Dispatcher> dispatcher;
};

}  // namespace

TEST_F(LibraryCommands, BeforeTheLibraryOpensCommandsAnswerNotReady) {
  support::CaptureSink log;
  for (auto [name, args] : std::vector<std::pair<std::string, Json>>{
           {"get_library_tracks", {{"filter", Json::object()}}},
           {"search_library", {{"query", "x"}}},
           {"get_track_by_path", {{"path", "/m/a.mp3"}}},
           {"get_library_stats", Json::object()},
           {"get_library_genres", Json::object()},
           {"bulk_update_library_tracks", {{"ids", Json::array()}, {"update", Json::object()}}},
           {"get_missing_library_tracks", Json::object()}}) {
    auto a = call(name, args);
    ASSERT_FALSE(a) << name;
    EXPECT_EQ(a.error(), "Library not ready") << name;
  }
  // The scan command answers null even now, because it only starts the work. The failure is told
  // later, through the log and the events.
  EXPECT_EQ(ok("scan_paths", {{"paths", Json::array()}}), Json(nullptr));
  velko_test::wait_until([&] { return log.contains("[library] Library not ready for scan"); });
  EXPECT_TRUE(log.contains("[library] Library not ready for scan"));
  // The scan still ends, with its failure, told as a storage failure too.
  auto events = app->wait_for("library-scan-complete");
  // The storage failure is emitted before the completion, so waiting for the completion guarantees
  // that both are in the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            (std::pair<std::string, Json>{
                "storage-failed",
                {{"kind", "library scan"}, {"message", "The library scan was not stored: Library not ready"}}}));
  EXPECT_EQ(events[1], (std::pair<std::string, Json>{"library-scan-complete",
                                                     {{"folder", "batch"}, {"error", "Library not ready"}}}));
}

TEST_F(LibraryCommands, ScanReportsEachFileThenCompletesAndTracksAreListed) {
  open();
  std::vector<std::string> files;
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) files.push_back(tone(n).string());
  EXPECT_EQ(ok("scan_folder", {{"folderPath", music.string()}}), Json(nullptr));
  auto events = app->wait_for("library-scan-complete");
  // Three files give five events: one progress event for each file, a last one with an empty
  // currentFile, and the completion.
  ASSERT_EQ(events.size(), 5u);
  std::vector<std::string> reported;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].first, "library-scan-progress");
    EXPECT_EQ(events[i].second["scanned"], i + 1);
    EXPECT_EQ(events[i].second["total"], 3);
    reported.push_back(events[i].second["currentFile"]);
  }
  // The scan may report the files in any order, so the names are sorted before they are compared;
  // the running count must still go 1, 2, 3.
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, files);
  EXPECT_EQ(events[3].second.dump(), R"({"currentFile":"","scanned":3,"total":3})");
  EXPECT_EQ(events[4].second.dump(), R"({"folder":"batch"})");

  EXPECT_EQ(ok("get_library_tracks", {{"filter", Json::object()}}).size(), 3u);
  // A null query in the filter counts as no query, so all three tracks are listed.
  EXPECT_EQ(ok("get_library_tracks", {{"filter", {{"limit", 5000}, {"sort", "artist"}, {"query", nullptr}}}}).size(),
            3u);
  // A search text of blanks alone finds every track.
  EXPECT_EQ(ok("search_library", {{"query", "  "}}).size(), 3u);
  Json hit = ok("search_library", {{"query", "tone"}});
  ASSERT_EQ(hit.size(), 3u);
  EXPECT_EQ(hit[0]["sampleRate"], 44100);
  EXPECT_EQ(ok("get_track_by_path", {{"path", files[1]}})["title"], "Tone b.wav");
  // A valid path that is not in the library is answered with null, not with an error.
  EXPECT_EQ(ok("get_track_by_path", {{"path", "/nowhere/x.wav"}}), Json(nullptr));
  EXPECT_EQ(ok("get_library_stats")["trackCount"], 3);

  auto missing_filter = call("get_library_tracks");
  ASSERT_FALSE(missing_filter);
  EXPECT_NE(missing_filter.error().find("missing required key filter"), std::string::npos) << missing_filter.error();
  // A text that is no search expression is searched as its words.
  EXPECT_EQ(ok("search_library", {{"query", "\"tone"}}).size(), 3u);
}

TEST_F(LibraryCommands, PathsAreCheckedBeforeAnyWork) {
  open();
  // In the first row a good path stands beside a relative one: a single bad path must refuse the
  // whole command, leaving the good folder unscanned.
  struct Case {
    const char* name;
    Json args;
    const char* error;
  } cases[] = {
      {"scan_paths", {{"paths", {music.string(), "relative/dir"}}}, "File path must be absolute"},
      {"scan_folder", {{"folderPath", "/music/../etc"}}, "Path traversal not allowed"},
      {"get_track_by_path", {{"path", "a.mp3"}}, "File path must be absolute"},
      {"relocate_library_track", {{"oldPath", "/a.mp3"}, {"newPath", "b.mp3"}}, "File path must be absolute"},
      {"relocate_library_folder", {{"oldFolder", "/a/../b"}, {"newFolder", "/c"}}, "Path traversal not allowed"},
      {"set_library_track_waveform", {{"path", "x"}, {"peaks", {0.5}}}, "File path must be absolute"},
      {"tag_audio_file", {{"path", "x.mp3"}, {"title", "T"}}, "File path must be absolute"},
      {"get_file_metadata", {{"path", "x.mp3"}}, "File path must be absolute"},
      {"get_cover_art", {{"path", "/x/../y.mp3"}}, "Path traversal not allowed"},
  };
  for (auto& c : cases) {
    auto a = call(c.name, c.args);
    ASSERT_FALSE(a) << c.name;
    EXPECT_EQ(a.error(), c.error) << c.name;
  }
  // A scan would have been posted before its command answered: once the worker has run
  // everything posted, its events would be here.
  velko_test::probe(engine).wait_worker_idle();
  // With a count of 0 this returns at once with every event recorded, whatever its name.
  EXPECT_TRUE(app->wait_for("never", 0).empty());  // no scan started
}

TEST_F(LibraryCommands, EditsRelocationAndBulkUpdatesStopAtTheFirstError) {
  open();
  for (const char* n : {"a.wav", "b.wav", "c.wav"}) tone(n);
  ok("scan_paths", {{"paths", {music.string()}}});
  app->wait_for("library-scan-complete");
  // Ordered by path, so ids[0], ids[1] and ids[2] belong to a.wav, b.wav and c.wav.
  auto ids = sql(db_path, "SELECT id FROM tracks ORDER BY path");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ok("bulk_update_library_tracks", {{"ids", Json::array()}, {"update", {{"title", "x"}}}}), 0);
  // Makes the database refuse updates of b.wav's row alone, so the bulk update fails in the middle
  // of its list.
  sql(db_path, "CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN old.id = " + ids[1] +
                   " BEGIN SELECT RAISE(ABORT, 'row is locked'); END");
  auto bulk = call("bulk_update_library_tracks", {{"ids", {std::stoll(ids[0]), std::stoll(ids[1]), std::stoll(ids[2])}},
                                                  {"update", {{"genres", {"Jazz"}}}}});
  ASSERT_FALSE(bulk);
  EXPECT_EQ(bulk.error(), "row is locked");
  // The rows are updated one after another and not as a unit: a.wav keeps the new genre, b.wav was
  // refused, and c.wav was never reached.
  EXPECT_EQ(sql(db_path, "SELECT genres_json FROM tracks ORDER BY path"),
            (std::vector<std::string>{"[\"Jazz\"]", "[]", "[]"}));
  EXPECT_EQ(ok("get_library_genres"), Json({"Jazz"}));
  // The folder relocation below changes all three rows, so b.wav's row has to accept updates
  // again.
  sql(db_path, "DROP TRIGGER refuse");
  EXPECT_EQ(ok("update_library_track", {{"id", std::stoll(ids[2])}, {"update", {{"explicit", true}}}}), true);
  EXPECT_FALSE(call("update_library_track", {{"id", 1}, {"update", {{"year", -1}}}}));

  // Relocation rewrites the stored paths and moves no files. The answer is the number of tracks
  // changed, and since nothing exists under /moved, all three then count as missing.
  EXPECT_EQ(ok("relocate_library_folder", {{"oldFolder", music.string()}, {"newFolder", "/moved"}}), 3);
  EXPECT_EQ(ok("get_missing_library_tracks").size(), 3u);
  // Pointing a.wav back at its real file takes it off the missing list. With b.wav deleted further
  // down, c.wav is the one left.
  EXPECT_EQ(ok("relocate_library_track", {{"oldPath", "/moved/a.wav"}, {"newPath", (music / "a.wav").string()}}), true);
  EXPECT_EQ(ok("set_library_track_waveform", {{"path", (music / "a.wav").string()}, {"peaks", {0.25, 1}}}), true);
  // Peaks are stored as floating-point numbers, so the whole number 1 reads back as 1.0.
  EXPECT_EQ(ok("get_track_by_path", {{"path", (music / "a.wav").string()}})["waveformPeaksJson"], "[0.25,1.0]");
  EXPECT_EQ(ok("delete_track_from_library", {{"path", "/moved/b.wav"}}), true);
  EXPECT_EQ(ok("get_missing_library_tracks"), Json({"/moved/c.wav"}));
}

TEST_F(LibraryCommands, WaveformsOfLargeScansAreFilledInAfterwards) {
  open();
  for (int i = 0; i < 6; ++i) tone(std::to_string(i) + ".wav");
  ok("scan_folder", {{"folderPath", music.string()}});
  app->wait_for("library-scan-complete");
  // The completion event does not promise waveforms, so the database is polled until no track has
  // an empty peak list.
  velko_test::wait_until([&] {
    return sql(db_path, "SELECT count(*) FROM tracks WHERE waveform_peaks_json = '[]'") ==
           std::vector<std::string>{"0"};
  });
  // Not being empty is too weak a test: each of the six tracks must have exactly 200 peaks.
  EXPECT_EQ(sql(db_path, "SELECT count(*) FROM tracks WHERE json_array_length(waveform_peaks_json) = 200"),
            std::vector<std::string>{"6"});
}

TEST_F(LibraryCommands, FileCommandsReadAndWriteTagsAndCovers) {
  velko_test::Fixtures fx(home.root() / "fx");
  fs::path mp3 = fx.tagged("cmd", "mp3", false);
  std::string png = velko_test::read_file(fx.png), jpeg = velko_test::read_file(fx.jpeg);
  // Prints the title and, for every picture in the tag, its type, MIME type and size. Listing all
  // of them shows whether a new cover replaced the old one or was added beside it. Type 3 is the
  // front cover.
  const char* kPics = R"(
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t["TIT2"].text[0], [(int(p.type), p.mime, len(p.data)) for p in t.getall("APIC")])
)";
  EXPECT_EQ(ok("tag_audio_file", {{"path", mp3.string()},
                                  {"title", "One"},
                                  {"coverArtBase64", "data:image/png;base64," + support::base64_encode(png)}}),
            Json(nullptr));
  EXPECT_EQ(velko_test::mutagen(kPics, mp3), "One [(3, 'image/png', " + std::to_string(png.size()) + ")]\n");
  // Bare base64 without a data URL prefix names no image type, so image/jpeg has to come from the
  // bytes themselves. The single picture in the result shows that the PNG was replaced.
  ok("tag_audio_file", {{"path", mp3.string()}, {"title", "Two"}, {"coverArtBase64", support::base64_encode(jpeg)}});
  EXPECT_EQ(velko_test::mutagen(kPics, mp3), "Two [(3, 'image/jpeg', " + std::to_string(jpeg.size()) + ")]\n");
  // A cover that cannot be decoded does not fail the command: the title is written and the old
  // cover stays. The null artist leaves the stored one alone, as the metadata read below confirms.
  ok("tag_audio_file",
     {{"path", mp3.string()}, {"title", "Three"}, {"artist", nullptr}, {"coverArtBase64", "%%not base64%%"}});
  EXPECT_EQ(velko_test::mutagen(kPics, mp3), "Three [(3, 'image/jpeg', " + std::to_string(jpeg.size()) + ")]\n");
  // The year has to be a number; the same digits as a text are refused.
  EXPECT_FALSE(call("tag_audio_file", {{"path", mp3.string()}, {"year", "1999"}}));

  EXPECT_EQ(ok("get_cover_art", {{"path", mp3.string()}}), "data:image/jpeg;base64," + support::base64_encode(jpeg));
  EXPECT_EQ(ok("get_cover_art", {{"path", (music / "none.mp3").string()}}), Json(nullptr));
  Json meta = ok("get_file_metadata", {{"path", mp3.string()}});
  EXPECT_EQ(meta["title"], "Three");
  EXPECT_EQ(meta["artist"], "Artist cmd");
  fs::path wma = fx.tagged("win", "wma", false);
  // This file exists, yet the answer is null, the same as for the missing file below, so a caller
  // cannot tell the two apart.
  EXPECT_EQ(ok("get_file_metadata", {{"path", wma.string()}}), Json(nullptr));
  EXPECT_EQ(ok("get_file_metadata", {{"path", (music / "missing.flac").string()}}), Json(nullptr));
}

// What the tag reader makes of an APEv2 tag and of several values is what the scan stores and
// get_file_metadata answers.
TEST_F(LibraryCommands, ApeTagsAndSeveralValuesReachTheLibraryAndTheFileCommands) {
  open();
  fs::path mp3 = music / "ape.mp3";
  velko_test::ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", mp3.string()});
  // The tag is appended after the audio. Its values are separated by NUL bytes, so the lengths are
  // given: 5 + 1 + 3 = 9 for the artists and 4 + 1 + 3 = 8 for the genres. Without them each
  // string would end at its first NUL.
  velko_test::write_file(mp3,
                         velko_test::read_file(mp3) + velko_test::ape_v2_tag({{"Title", "Ape Title"},
                                                                              {"Artist", std::string("Alice\0Bob", 9)},
                                                                              {"Genre", std::string("Rock\0Pop", 8)}},
                                                                             false));
  Json meta = ok("get_file_metadata", {{"path", mp3.string()}});
  EXPECT_EQ(meta["title"], "Ape Title");
  EXPECT_EQ(meta["artist"], "Alice, Bob");
  EXPECT_EQ(meta["genre"], "Rock, Pop");

  ok("scan_paths", {{"paths", {mp3.string()}}});
  app->wait_for("library-scan-complete");
  // Filtering by the second genre finds the track because genres are stored as separate entries,
  // while the artists are stored as one joined text.
  Json pop = ok("get_library_tracks", {{"filter", {{"genre", "Pop"}}}});
  ASSERT_EQ(pop.size(), 1u);
  EXPECT_EQ(pop[0]["title"], "Ape Title");
  EXPECT_EQ(pop[0]["artist"], "Alice, Bob");
  EXPECT_EQ(pop[0]["genresJson"], R"(["Rock","Pop"])");
  // The genres are listed alphabetically, not in the order of the tag.
  EXPECT_EQ(ok("get_library_genres"), Json({"Pop", "Rock"}));
}

namespace {

// Holds the first scan-progress event until released, so a test can act while a scan is under way.
class GatedApp final : public support::AppHandle {
 public:
  // Blocks the emitting thread inside the scan, with the mutex given up while it waits. Other
  // events pass straight through, and once released_ is set it stays set, so later progress events
  // pass too.
  void emit(std::string_view event, const Json&) override {
    if (event != "library-scan-progress") return;
    std::unique_lock lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }
  std::optional<fs::path> app_data_dir() const override { return std::nullopt; }
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  void restart() override {}
  // Answers false if no scan has reached the gate within 30 s.
  bool wait_entered() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool entered_ = false, released_ = false;
};

}  // namespace

TEST_F(LibraryCommands, LibraryCommandsAnswerWhileAScanIsUnderWay) {
  open();
  tone("a.wav");
  auto gate = std::make_shared<GatedApp>();
  engine->attach_app_handle(gate);
  ok("scan_folder", {{"folderPath", music.string()}});
  ASSERT_TRUE(gate->wait_entered());
  // The command runs on its own thread, so if it did wait for the scan, the test could still
  // notice and open the gate.
  auto answered = std::async(std::launch::async, [&] { return call("get_library_stats"); });
  bool in_time = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The gate opens before anything is checked. If the command were stuck behind the scan, get()
  // below would otherwise wait forever.
  gate->release();
  EXPECT_TRUE(in_time) << "a library command waited for the scan";
  EXPECT_TRUE(answered.get());
}
