// The library through velko-cmd, as the page would drive it: scan a folder,
// wait for the events, list and search. Needs the test sound server.
#include <gtest/gtest.h>

#include <functional>

#include "../common/velko_cmd.h"
#include "library/media_library.h"
#include "library_test_support.h"
#include "support/json_value.h"

using app_lib::support::Json;
namespace fs = std::filesystem;

TEST(HarnessLibrary, ScanListAndSearchThroughVelkoCmd) {
  if (!getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  velko_test::TempHome home;
  velko_test::Fixtures fx(home.root() / "music");
  for (const char* ext : {"mp3", "flac", "ogg"}) fx.tagged(std::string("song_") + ext, ext);

  velko_test::VelkoCmd h(home);
  ASSERT_TRUE(h.call("scan_folder", {{"folderPath", fx.dir.string()}}).contains("ok"));
  auto complete = h.wait_event("library-scan-complete");
  ASSERT_TRUE(complete);
  int progress = 0;
  for (const auto& l : h.lines()) progress += l.value("event", "") == "library-scan-progress";
  EXPECT_EQ(progress, 4);
  EXPECT_EQ(*complete, Json({{"folder", "batch"}}));

  Json listed = h.call("get_library_tracks", {{"filter", {{"sort", "title"}}}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 3u);
  EXPECT_EQ(listed["ok"][0]["title"], "Title song_flac");
  Json found = h.call("search_library", {{"query", "Album song_ogg"}});
  ASSERT_EQ(found["ok"].size(), 1u) << found.dump();
  EXPECT_EQ(found["ok"][0]["artist"], "Artist song_ogg");
  Json cover = h.call("get_cover_art", {{"path", (fx.dir / "song_flac.flac").string()}});
  ASSERT_TRUE(cover["ok"].is_string()) << cover.dump();
  EXPECT_EQ(cover["ok"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_TRUE(fs::exists(home.root() / "data" / "velko" / "library.db"));
}

// A scan that cannot store its rows still ends: the complete event carries the failure,
// and the operator hears it as a storage failure.
TEST(HarnessLibrary, AScanThatCannotStoreEndsWithItsFailure) {
  if (!getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  struct Case {
    const char* name;
    std::function<void(const fs::path& db)> prepare;
    std::string error;
  } cases[] = {
      {"no library open", [](const fs::path& db) { fs::create_directories(db); }, "Library not ready"},
      {"inserts refused",
       [](const fs::path& db) {
         auto made = app_lib::library::MediaLibrary::open(db);
         ASSERT_TRUE(made) << made.error();
         made->reset();
         ASSERT_TRUE(velko_test::sql(db,
                                     "CREATE TRIGGER refuse BEFORE INSERT ON tracks "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                         .empty());
       },
       "database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    velko_test::TempHome home;
    velko_test::Fixtures fx(home.root() / "music");
    fx.tagged("song_flac", "flac");
    c.prepare(home.data() / "velko" / "library.db");

    velko_test::VelkoCmd h(home);
    ASSERT_TRUE(h.call("scan_paths", {{"paths", {fx.dir.string()}}}).contains("ok"));
    auto complete = h.wait_event("library-scan-complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ(*complete, Json({{"folder", "batch"}, {"error", c.error}}));
    auto told = h.wait_event("storage-failed", [](const Json& p) { return p["kind"] == "library scan"; });
    ASSERT_TRUE(told);
    EXPECT_EQ((*told)["message"], "The library scan was not stored: " + c.error);
  }
}
