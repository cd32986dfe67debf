// Designated initialisers of filters leave the other fields absent on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <tuple>

#include "library/media_library.h"
#include "library_test_support.h"
#include "support/log.h"

using namespace app_lib::library;
using app_lib::support::Json;
using velko_test::sql;
namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own temporary home and a fresh database, reached from two
// sides. The add method and sql act as another program writing through the sqlite3 tool, while lib
// reads through the connection it opened in SetUp. Tests write on one side and check on the other,
// so they cover what is really stored as well as what the library answers.
class LibraryDb : public ::testing::Test {
 protected:
  // The folders above the database are not created here, so opening has to make them.
  void SetUp() override {
    db_path = home.root() / "data" / "velko" / "library.db";
    // Shared: rows are also written and checked by the sqlite3 tool beside the library.
    auto opened = MediaLibrary::open(db_path);
    // A fatal failure in SetUp keeps the test body from running, which is why the tests can
    // dereference lib without checking it.
    ASSERT_TRUE(opened) << opened.error();
    lib = *opened;
  }

  // Inserts a row the way another writer would; answers its id.
  std::int64_t add(const std::string& path, const std::string& title, const char* artist = nullptr,
                   const char* album = nullptr, const std::string& genres = "[]", double duration = 180,
                   std::int64_t added_at = 0) {
    // Builds an SQL literal: a null pointer becomes the bare word NULL, other text is put in
    // single quotes with each apostrophe doubled, so Don't becomes 'Don''t'.
    auto quote = [](const char* s) {
      if (!s) return std::string("NULL");
      std::string out = "'";
      for (const char* p = s; *p; ++p) out += *p == '\'' ? std::string("''") : std::string(1, *p);
      return out + "'";
    };
    // The insert and last_insert_rowid must go in one call, because SQLite keeps that id per
    // connection and a second run of the tool would not know it. The INSERT prints nothing, so the
    // id is the single line expected back.
    auto r = sql(db_path,
                 "INSERT INTO tracks (path, title, artist, album, genres_json, duration_secs, added_at) "
                 "VALUES (" +
                     quote(path.c_str()) + ", " + quote(title.c_str()) + ", " + quote(artist) + ", " + quote(album) +
                     ", " + quote(genres.c_str()) + ", " + std::to_string(duration) + ", " + std::to_string(added_at) +
                     "); SELECT last_insert_rowid();");
    EXPECT_EQ(r.size(), 1u);
    return std::stoll(r.at(0));
  }

  // Keeps the order the search gave, so callers can check sorting. A failed search is recorded as
  // a test failure and yields an empty list, so it cannot pass for a search without hits.
  std::vector<std::string> titles(const TrackFilter& f) {
    auto r = lib->search(f);
    EXPECT_TRUE(r) << r.error();
    std::vector<std::string> out;
    if (r)
      for (auto& t : *r) out.push_back(t.title);
    return out;
  }

  // Asks FTS5 to check its own index. The non-zero rank makes it also compare the index with an
  // external content table, so a row changed without its index entry shows up. It calls run_tool
  // rather than sql because the verdict is the exit status.
  void expect_index_intact() {
    auto check = velko_test::run_tool(
        {"sqlite3", db_path.string(), "INSERT INTO tracks_fts(tracks_fts, rank) VALUES('integrity-check', 1)"});
    EXPECT_EQ(check.status, 0) << check.out;
  }

  // Declared first so that it is destroyed last: the fixture lets go of lib while the home still
  // exists.
  velko_test::TempHome home;
  fs::path db_path;
  std::shared_ptr<MediaLibrary> lib;
};

using Titles = std::vector<std::string>;

}  // namespace

TEST_F(LibraryDb, OpeningCreatesFolderSchemaIndexAndTriggersInWal) {
  EXPECT_TRUE(fs::exists(db_path));
  EXPECT_EQ(sql(db_path, "PRAGMA journal_mode"), Titles{"wal"});
  // Masked to the permission bits and compared exactly: read and write for the owner, and nothing
  // for group or others.
  EXPECT_EQ(fs::status(db_path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The test on sql leaves out indexes SQLite makes by itself, such as the one behind a UNIQUE
  // column. Their names contain the table's name and would match the pattern, but they have no SQL
  // text.
  EXPECT_EQ(sql(db_path,
                "SELECT name FROM sqlite_master WHERE type IN ('index','trigger') AND name LIKE '%tracks_%' "
                "AND sql IS NOT NULL ORDER BY name"),
            (Titles{"idx_tracks_album", "idx_tracks_artist", "idx_tracks_bpm", "tracks_ad", "tracks_ai", "tracks_au"}));
  EXPECT_EQ(sql(db_path, "SELECT count(*) FROM sqlite_master WHERE name = 'tracks_fts'"), Titles{"1"});
}

TEST(LibraryOpen, OldFileWithoutWaveformColumnGainsItAndReopens) {
  velko_test::TempHome home;
  fs::path path = home.root() / "old.db";
  // A table without waveform_peaks_json, holding a row written before that column existed. The
  // NULL genres and the 5 in explicit are values the library has to accept from such a file.
  sql(path,
      "CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, "
      "title TEXT NOT NULL DEFAULT '', artist TEXT, album TEXT, genres_json TEXT, year INTEGER, "
      "duration_secs REAL NOT NULL DEFAULT 0, sample_rate INTEGER NOT NULL DEFAULT 44100, "
      "channels INTEGER NOT NULL DEFAULT 2, added_at INTEGER NOT NULL DEFAULT 0, bpm REAL, musical_key TEXT, "
      "loudness_lufs REAL, energy INTEGER, mood_tags_json TEXT NOT NULL DEFAULT '[]', "
      "explicit INTEGER NOT NULL DEFAULT 0, custom_tags_json TEXT NOT NULL DEFAULT '[]');"
      "INSERT INTO tracks (path, title, genres_json, explicit) VALUES ('/m/a.mp3', 'A', NULL, 5);");
  // The first round adds the column; the second opens the already upgraded file and fails if
  // opening tries to add it again.
  for (int i = 0; i < 2; ++i) {
    auto lib = MediaLibrary::open(path);
    ASSERT_TRUE(lib) << lib.error();
    auto t = (*lib)->get_by_path("/m/a.mp3");
    ASSERT_TRUE(t && *t);
    EXPECT_EQ((*t)->waveform_peaks_json, "[]");
    EXPECT_EQ((*t)->genres_json, "[]");  // NULL from an older writer
    EXPECT_TRUE((*t)->explicit_);        // any non-zero integer
  }
}

TEST(LibraryOpen, UnusablePathAnswersTheError) {
  velko_test::TempHome home;
  // A regular file stands where the path needs a folder, so the database cannot be created
  // whatever rights the test runs with.
  std::ofstream(home.root() / "file") << "x";
  auto lib = MediaLibrary::open(home.root() / "file" / "library.db");
  ASSERT_FALSE(lib);
  EXPECT_FALSE(lib.error().empty());
}

TEST_F(LibraryDb, LooksUpByTheExactPathAndWritesTheJsonForm) {
  add("/m/x.mp3", "X", "Art", nullptr, "[\"Rock\"]");
  // A backslash is part of a Linux file name: that path names another file.
  EXPECT_FALSE(*lib->get_by_path("\\m\\x.mp3"));
  // The result has two layers: the outer one says whether the query worked, the inner one whether
  // a row was found. Both must hold before the track is read.
  auto t = lib->get_by_path("/m/x.mp3");
  ASSERT_TRUE(t && *t) << (t ? "absent" : t.error());
  Json j = to_json(**t);
  // The keys are compared as a sequence, so renaming, adding or reordering a field in to_json
  // fails here.
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Titles{"id", "path", "title", "artist", "album", "genresJson", "year", "durationSecs", "sampleRate",
                          "channels", "addedAt", "bpm", "musicalKey", "loudnessLufs", "energy", "moodTagsJson",
                          "explicit", "customTagsJson", "waveformPeaksJson"}));
  EXPECT_EQ(j["artist"], "Art");
  EXPECT_TRUE(j["album"].is_null());
  EXPECT_EQ(j["genresJson"], "[\"Rock\"]");  // JSON text inside a string, not an array
  // The add method names no sample rate, so this is the default of a row that was never given one.
  EXPECT_EQ(j["sampleRate"], 44100);

  // JSON has no NaN or infinity, so to_json must turn such numbers into null.
  LibraryTrack odd;
  odd.duration_secs = std::nan("");
  odd.bpm = std::numeric_limits<float>::infinity();
  odd.loudness_lufs = -std::numeric_limits<double>::infinity();
  Json o = to_json(odd);
  EXPECT_TRUE(o["durationSecs"].is_null());
  EXPECT_TRUE(o["bpm"].is_null());
  EXPECT_TRUE(o["loudnessLufs"].is_null());

  // An unknown path is not an error: the call succeeds and holds no track.
  auto none = lib->get_by_path("/m/absent.mp3");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Another program's row with a value of the wrong kind: that value reads as absent,
// the row is logged once, the rest of the library works.
TEST_F(LibraryDb, AValueOfTheWrongKindReadsAsAbsentAndTheRowIsLoggedOnce) {
  add("/m/good.mp3", "Good Fast Song");
  std::int64_t bad = add("/m/bad.mp3", "Bad Fast Song", "Someone");
  // SQLite keeps text that does not look like a number as text even in a numeric column, so this
  // plants a value of the wrong type.
  sql(db_path, "UPDATE tracks SET bpm = 'fast' WHERE path = '/m/bad.mp3'");
  app_lib::support::CaptureSink log;
  // Each round reads the bad row three ways: by path, in the listing and through a search. Six
  // reads in total must leave one log line.
  for (int round = 0; round < 2; ++round) {
    auto t = lib->get_by_path("/m/bad.mp3");
    ASSERT_TRUE(t) << t.error();
    ASSERT_TRUE(*t);
    EXPECT_EQ((*t)->title, "Bad Fast Song");
    EXPECT_EQ((*t)->artist, "Someone");
    EXPECT_FALSE((*t)->bpm);
    EXPECT_EQ(titles({}), (Titles{"Bad Fast Song", "Good Fast Song"}));
    EXPECT_EQ(titles({.query = "fast"}).size(), 2u);
  }
  std::size_t lines = 0;
  for (const auto& r : log.records())
    if (r.text.find("/m/bad.mp3") != std::string::npos) {
      ++lines;
      EXPECT_EQ(r.text, "[library] Track " + std::to_string(bad) +
                            " (/m/bad.mp3): bpm (Text) of the wrong kind, read as absent");
    }
  EXPECT_EQ(lines, 1u);
}

TEST_F(LibraryDb, EachColumnOfTheWrongKindReadsAsItsAbsentValue) {
  // Each case spoils one or two columns of an otherwise sound row. Blob literals and text that is
  // no number keep their type in a numeric column, and 2.5 stays a real in an integer column
  // because converting it would lose the fraction. The logged names follow the column order, not
  // the order of the change: the last case sets the waveform before the title, yet the title is
  // logged first.
  struct Case {
    const char* change;
    const char* logged;
    LibraryTrack expected;  // the fields the change touched, read as absent
  } cases[] = {
      {"duration_secs = 'long'", "duration_secs (Text)", {.duration_secs = 0}},
      {"artist = X'41', year = 'x'", "artist (Blob), year (Text)", {.duration_secs = 180}},
      {"sample_rate = 2.5", "sample_rate (Real)", {.duration_secs = 180}},
      {"bpm = X'00'", "bpm (Blob)", {.duration_secs = 180}},
      {"explicit = 'yes'", "explicit (Text)", {.duration_secs = 180}},
      {"waveform_peaks_json = X'5B5D', title = X'41'",
       "title (Blob), waveform_peaks_json (Blob)",
       {.duration_secs = 180}},
  };
  for (const auto& c : cases) {
    // Every case starts again with a new row under the same path and expects a fresh log line, so
    // the memory of what was already logged cannot rest on the path alone.
    sql(db_path, "DELETE FROM tracks");
    add("/m/bad.mp3", "Bad");
    ASSERT_EQ(sql(db_path, std::string("UPDATE tracks SET ") + c.change), Titles{}) << c.change;
    app_lib::support::CaptureSink log;
    auto t = lib->get_by_path("/m/bad.mp3");
    ASSERT_TRUE(t && *t) << c.change;
    const LibraryTrack& got = **t;
    EXPECT_EQ(got.path, "/m/bad.mp3");
    EXPECT_FALSE(got.artist) << c.change;
    EXPECT_FALSE(got.year) << c.change;
    EXPECT_FALSE(got.bpm) << c.change;
    // The one field taken from the case: 0 where the duration itself was spoilt, 180 where another
    // column was. The remaining checks are the same for every case, so damage in one column may
    // not spread to its neighbours.
    EXPECT_EQ(got.duration_secs, c.expected.duration_secs) << c.change;
    EXPECT_EQ(got.sample_rate, 44100u) << c.change;
    EXPECT_FALSE(got.explicit_) << c.change;
    EXPECT_EQ(got.waveform_peaks_json, "[]") << c.change;
    EXPECT_TRUE(log.contains(std::string("(/m/bad.mp3): ") + c.logged + " of the wrong kind"))
        << c.change << (log.records().empty() ? "" : ": " + log.records().back().text);
  }
}

TEST_F(LibraryDb, WaveformsAreStoredShortestAndMissingOnesListed) {
  add("/m/a.mp3", "A");
  add("/m/b.mp3", "B");
  add("/m/c.mp3", "C");
  EXPECT_EQ(*lib->set_waveform("/m/a.mp3", {0.1f, 1.0f, std::nanf("")}), true);
  // The float 0.1 must be stored as 0.1, not with the long tail it gets when widened to double,
  // and a NaN peak becomes null so the text stays valid JSON.
  EXPECT_EQ(sql(db_path, "SELECT waveform_peaks_json FROM tracks WHERE path = '/m/a.mp3'"), Titles{"[0.1,1.0,null]"});
  EXPECT_EQ(*lib->set_waveform("/m/none.mp3", {0.5f}), false);
  // An empty text counts as missing just like the default of a row that never had a waveform,
  // which is the state of c.
  sql(db_path, "UPDATE tracks SET waveform_peaks_json = '' WHERE path = '/m/b.mp3'");

  auto missing = lib->get_tracks_missing_waveform(10);
  ASSERT_TRUE(missing);
  // Sorted here because the test does not depend on the order in which missing tracks are listed.
  std::sort(missing->begin(), missing->end());
  EXPECT_EQ(*missing, (Titles{"/m/b.mp3", "/m/c.mp3"}));
  EXPECT_TRUE(lib->get_tracks_missing_waveform(0)->empty());
  EXPECT_EQ(lib->get_tracks_missing_waveform(1)->size(), 1u);

  EXPECT_EQ(*lib->set_waveform("/m/a.mp3", {}), true);  // an empty list is "missing" again
  EXPECT_EQ(lib->get_tracks_missing_waveform(10)->size(), 3u);
}

TEST_F(LibraryDb, ListingSortsWithoutCaseAndCapsTheLimit) {
  add("/m/1.mp3", "beta", "Zed", "Second", "[]", 300, 1000);
  add("/m/2.mp3", "Alpha", nullptr, "first", "[]", 100, 3000);
  add("/m/3.mp3", "Gamma", "adam", nullptr, "[]", 200, 2000);
  // A plain byte comparison would put capitals first and give Alpha, Gamma, beta.
  EXPECT_EQ(titles({}), (Titles{"Alpha", "beta", "Gamma"}));
  // The album case shows both rules at once: the track without an album leads, then first comes
  // before Second, which a byte comparison would reverse. Duration rises from 100 to 300, while
  // added_at falls from 3000 to 1000.
  struct Case {
    const char* sort;
    Titles expected;
  } cases[] = {
      {"artist", {"Alpha", "Gamma", "beta"}},  // NULL first, then adam, Zed
      {"album", {"Gamma", "Alpha", "beta"}},    {"duration", {"Alpha", "Gamma", "beta"}},
      {"added_at", {"Alpha", "Gamma", "beta"}},  // newest first
      {"addedAt", {"Alpha", "beta", "Gamma"}},   // unknown key: title order
  };
  for (auto& c : cases) EXPECT_EQ(titles({.sort = c.sort}), c.expected) << c.sort;

  EXPECT_EQ(titles({.offset = 1, .limit = 1}), Titles{"beta"});
  // A negative offset counts as 0.
  EXPECT_EQ(titles({.offset = -5, .limit = 1}), Titles{"Alpha"});
  EXPECT_EQ(titles({.query = "   "}).size(), 3u);  // blank query lists
}

TEST_F(LibraryDb, LimitNeverPassesTheCap) {
  // 1205 rows exceed both the default page of 200 and the cap of 1000, so each limit is visible in
  // the count.
  sql(db_path,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1205) "
      "INSERT INTO tracks (path, title) SELECT '/m/' || i || '.mp3', 'T' || i FROM n");
  EXPECT_EQ(titles({}).size(), 200u);
  // SQLite itself reads a negative LIMIT as no limit at all, so negative values must be brought to
  // the cap before they reach it.
  for (std::int64_t limit : {5000, -1, -200}) EXPECT_EQ(titles({.limit = limit}).size(), 1000u) << limit;
  // Zero is a real limit and means no rows; it does not fall back to the default of 200.
  EXPECT_EQ(titles({.limit = 0}).size(), 0u);
}

TEST_F(LibraryDb, FullTextSearchMatchesWordsAndPrefixesBestFirst) {
  add("/m/1.mp3", "Night Drive", "The Beatles", "Abbey Road");
  add("/m/2.mp3", "Beat It", "Michael", "Thriller");
  add("/m/3.mp3", "Quiet", "Nobody", "Nothing");
  // A title word, an artist word in another case, an album word and a quoted phrase each lead to
  // the same track.
  for (const char* q : {"Drive", "beatles", "abbey", "\"Abbey Road\""})
    EXPECT_EQ(titles({.query = q}), Titles{"Night Drive"}) << q;
  // The prefix matches the artist of the first track and the title of the second. Both have the
  // same duration, so only the count is checked.
  auto prefix = titles({.query = "beat*", .sort = "duration"});
  EXPECT_EQ(prefix.size(), 2u);
  EXPECT_EQ(titles({.query = "nomatch"}), Titles{});
}

// What an operator types finds its track: FTS5 syntax keeps its meaning, any other
// text is searched as its plain words.
TEST_F(LibraryDb, SearchTextThatIsNoExpressionIsSearchedAsItsWords) {
  add("/m/1.mp3", "Thunderstruck", "AC/DC");
  add("/m/2.mp3", "Paradise City", "Guns N' Roses");
  add("/m/3.mp3", "Don't Stop Me Now", "Queen");
  add("/m/4.mp3", "Losing My Religion", "R.E.M.");
  add("/m/5.mp3", "Stay (feat. Guest)", "Host");
  add("/m/6.mp3", "C++ Blues", "Coder");
  add("/m/7.mp3", "Rock & Roll All Nite", "Kiss");
  add("/m/8.mp3", "50% Off", "Sale");
  add("/m/9.mp3", "#1 Crush", "Garbage");
  add("/m/10.mp3", "7-11", "Beyonce");
  add("/m/11.mp3", "Hello World", "Greeter");
  add("/m/12.mp3", "Hello Dolly", "Louis");
  add("/m/13.mp3", "And Then There Were None", "Agatha");
  add("/m/14.mp3", "Rolling Stone", "Dylan");
  // When a text falls back to its words, all of them must occur: nowhere:hello names no real
  // column, and as two words it finds nothing although hello alone finds two tracks. A text with
  // no words left, such as a lone quote or brackets, gives an empty result, neither an error nor
  // the whole library. For the valid expressions, title:queen finds nothing because that word is
  // only in an artist.
  struct Case {
    const char* query;
    Titles expected;
  } cases[] = {
      // Texts FTS5 cannot read (a syntax error or a column that does not exist).
      {"AC/DC", {"Thunderstruck"}},
      {"Guns N' Roses", {"Paradise City"}},
      {"don't", {"Don't Stop Me Now"}},
      {"R.E.M.", {"Losing My Religion"}},
      {"feat.", {"Stay (feat. Guest)"}},
      {"C++", {"C++ Blues"}},
      {"rock & roll", {"Rock & Roll All Nite"}},
      {"50%", {"50% Off"}},
      {"#1", {"#1 Crush"}},
      {"7-11", {"7-11"}},
      {"hello-world", {"Hello World"}},
      {"\"", {}},
      {"\"unterminated", {}},
      {"AND", {"And Then There Were None"}},
      {"then AND", {"And Then There Were None"}},
      {"nowhere:hello", {}},
      {"((((", {}},
      // Valid expressions mean what FTS5 says.
      {"hello", {"Hello World", "Hello Dolly"}},
      {"hello NOT dolly", {"Hello World"}},
      {"dolly OR stone", {"Hello Dolly", "Rolling Stone"}},
      {"roll*", {"Rock & Roll All Nite", "Rolling Stone"}},
      {"\"hello world\"", {"Hello World"}},
      {"artist:louis", {"Hello Dolly"}},
      {"title:queen", {}},
      {"NEAR(hello world)", {"Hello World"}},
      {"\"AND\"", {"And Then There Were None"}},  // an operator word written as a word
  };
  for (const auto& c : cases) {
    auto r = lib->search({.query = c.query});
    // Even malformed text must succeed; an FTS5 syntax error may not reach the caller.
    EXPECT_TRUE(r) << c.query << ": " << r.error();
    if (!r) continue;
    Titles got;
    for (const auto& t : *r) got.push_back(t.title);
    // Both sides are sorted because this test is about which tracks match, not their ranking.
    std::sort(got.begin(), got.end());
    Titles expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.query;
  }
}

// FTS5's cost grows with the square of the terms: the text is bounded before it reaches it.
TEST_F(LibraryDb, SearchTextsOverAThousandCharactersAreRefused) {
  add("/m/1.mp3", "Night Drive");
  // Five letters and 995 spaces sit exactly on the limit and must still be accepted.
  const std::string padded = "Night" + std::string(995, ' ');  // 1000 characters
  EXPECT_EQ(titles({.query = padded}), Titles{"Night Drive"});
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xC3\xA9";  // 1000 characters in 2000 bytes
  EXPECT_EQ(titles({.query = accents}), Titles{});
  std::string words;  // the 8000-word text that held the command thread for seconds
  for (int i = 0; i < 8000; ++i) words += "w" + std::to_string(i) + " ";
  // Each text is over the limit for its own reason: one trailing space, one accented letter,
  // blanks only, and very many words. The blank one shows that length is checked before a blank
  // query is turned into a listing.
  for (const std::string& longer : {padded + " ", accents + "\xC3\xA9", std::string(1001, ' '), words}) {
    // The second filter adds a genre, so the refusal must not depend on which other conditions are
    // given.
    for (const TrackFilter& filter : {TrackFilter{.query = longer}, TrackFilter{.query = longer, .genre = "Rock"}}) {
      auto r = lib->search(filter);
      ASSERT_FALSE(r) << longer.size();
      EXPECT_EQ(r.error(), "Search text is too long: at most 1000 characters");
    }
  }
}

TEST_F(LibraryDb, GenreAndDurationConditionsCombineWithTheMatch) {
  add("/m/1.mp3", "Short Song", nullptr, nullptr, R"(["Rock'n\"Roll"])", 119);
  add("/m/2.mp3", "Mid Song", nullptr, nullptr, R"(["Rock'n\"Roll","Pop"])", 120);
  add("/m/3.mp3", "Long Song", nullptr, nullptr, R"(["rock'n\"roll"])", 240);
  add("/m/4.mp3", "Longer Song", nullptr, nullptr, "[]", 241);
  // The name holds an apostrophe, which would end an SQL literal, and a double quote, which is
  // stored with a backslash in the JSON text. The lower-case spelling does not match, so genres
  // are compared with case.
  EXPECT_EQ(titles({.genre = "Rock'n\"Roll"}), (Titles{"Mid Song", "Short Song"}));
  // Both bounds are inclusive: 120 and 240 stay, 119 and 241 drop out.
  EXPECT_EQ(titles({.duration_min = 120.0, .duration_max = 240.0}), (Titles{"Long Song", "Mid Song"}));
  EXPECT_EQ(titles({.query = "song", .duration_min = 120.0, .duration_max = 240.0}).size(), 2u);
  EXPECT_EQ(titles({.query = "song", .genre = "Pop"}), Titles{"Mid Song"});
}

TEST_F(LibraryDb, TempoBoundsKeepTracksOfAKnownTempoInsideThem) {
  // Tempos are given as SQL text so that NULL can be written the same way as a number.
  for (auto [path, title, bpm] : {std::tuple{"/m/1.mp3", "Slow", "90"}, std::tuple{"/m/2.mp3", "Low Edge", "100"},
                                  std::tuple{"/m/3.mp3", "Mid", "110.5"}, std::tuple{"/m/4.mp3", "High Edge", "120"},
                                  std::tuple{"/m/5.mp3", "Fast", "128"}, std::tuple{"/m/6.mp3", "Unknown", "NULL"}}) {
    std::int64_t id = add(path, title);
    sql(db_path, "UPDATE tracks SET bpm = " + std::string(bpm) + " WHERE id = " + std::to_string(id));
  }
  // Bounds are inclusive and either may be absent. One bound is enough to leave out the track of
  // unknown tempo, which is listed only when neither is given. The range 121 to 127 falls between
  // the tracks at 120 and 128 and finds nothing.
  struct Case {
    std::optional<float> min, max;
    Titles expect;
  } cases[] = {
      {100.0f, 120.0f, {"High Edge", "Low Edge", "Mid"}},
      {125.0f, std::nullopt, {"Fast"}},
      {std::nullopt, 95.0f, {"Slow"}},
      {121.0f, 127.0f, {}},
      {std::nullopt, std::nullopt, {"Fast", "High Edge", "Low Edge", "Mid", "Slow", "Unknown"}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles({.bpm_min = c.min, .bpm_max = c.max}), c.expect);
  // The word matches the tracks at 100 and 120; the lower bound of 110 leaves the second.
  EXPECT_EQ(titles({.query = "edge", .bpm_min = 110.0f}), Titles{"High Edge"});
}

TEST_F(LibraryDb, StatsAndGenres) {
  auto empty = lib->stats();
  ASSERT_TRUE(empty);
  // In SQL the sum over no rows is NULL, so the empty library must turn it into 0.0. Comparing the
  // dumped text also fixes the key order and keeps the duration a floating number.
  EXPECT_EQ(to_json(*empty).dump(), R"({"trackCount":0,"totalDurationSecs":0.0,"uniqueArtists":0,"uniqueAlbums":0})");
  add("/m/1.mp3", "A", "X", "One", R"(["Rock"])", 60);
  add("/m/2.mp3", "B", "X", nullptr, R"(["rock",""])", 30.5);
  add("/m/3.mp3", "C", nullptr, "Two", "[]", 10);
  add("/m/4.mp3", "D", "Y", "One", "[7,\"Ambient\"]", 0);
  auto s = lib->stats();
  EXPECT_EQ(s->track_count, 4);
  // 60 + 30.5 + 10 + 0. Tracks without an artist or album do not add to the unique counts below,
  // which leaves X and Y, and One and Two.
  EXPECT_DOUBLE_EQ(s->total_duration_secs, 100.5);
  EXPECT_EQ(s->unique_artists, 2);
  EXPECT_EQ(s->unique_albums, 2);
  auto g = lib->get_genres();
  ASSERT_TRUE(g);
  // The empty name and the number 7 are dropped, while Rock and rock stay separate entries.
  ASSERT_EQ(g->size(), 3u);
  EXPECT_EQ((*g)[0], "Ambient");
  // Sorting ignores case, so these two are equal and either order is accepted.
  EXPECT_TRUE(((*g)[1] == "Rock" && (*g)[2] == "rock") || ((*g)[1] == "rock" && (*g)[2] == "Rock"));
}

TEST_F(LibraryDb, UpdatesWriteOnlyGivenFieldsAndKeepTheIndexInStep) {
  auto id = add("/m/1.mp3", "Old Title", "Artist");
  // An update without fields changes nothing and answers false, the same answer as for an unknown
  // id.
  EXPECT_EQ(*lib->update_track(id, {}), false);
  EXPECT_EQ(*lib->update_track(id + 100, {.title = "x"}), false);
  EXPECT_EQ(*lib->update_track(id, {.explicit_ = false}), true);  // same value still counts

  // The empty artist and the empty mood list are given values, not absent ones, and must be
  // written as such.
  TrackMetadataUpdate u{.title = "New Title",
                        .artist = "",
                        .genres = std::vector<std::string>{"Rock", "Pop"},
                        .year = 1999,
                        .bpm = 128.5f,
                        .musical_key = "8A",
                        .energy = 7,
                        .mood_tags = std::vector<std::string>{},
                        .explicit_ = true,
                        .custom_tags = std::vector<std::string>{"a\"b"}};
  ASSERT_TRUE(*lib->update_track(id, u));
  // Joining with NULL makes the whole SQL text NULL, so the gap between the first two bars proves
  // that the artist was stored as empty text.
  EXPECT_EQ(sql(db_path,
                "SELECT title || '|' || artist || '|' || genres_json || '|' || year || '|' || bpm || '|' || "
                "musical_key || '|' || energy || '|' || mood_tags_json || '|' || explicit || '|' || "
                "custom_tags_json FROM tracks"),
            Titles{"New Title||[\"Rock\",\"Pop\"]|1999|128.5|8A|7|[]|1|[\"a\\\"b\"]"});
  // The old title's words must leave the index, not merely be joined by the new ones.
  EXPECT_EQ(titles({.query = "old"}), Titles{});
  EXPECT_EQ(titles({.query = "new"}), Titles{"New Title"});
  expect_index_intact();
}

TEST_F(LibraryDb, UpdateReaderTakesObjectsOrArraysAndRefusesWrongTypes) {
  // A null reads as a field not given, and the unknown key x is ignored.
  auto u = app_lib::support::read_json<TrackMetadataUpdate>(Json::parse(R"({"artist":null,"title":"T","x":1})"));
  ASSERT_TRUE(u) << u.error();
  EXPECT_FALSE(u->artist);
  EXPECT_EQ(u->title, "T");
  // In the array form position decides the field: the fifth value is the year and the tenth the
  // explicit flag, with null for each field left out.
  auto arr = app_lib::support::read_json<TrackMetadataUpdate>(
      Json::parse(R"(["T",null,null,["Rock"],2001,null,null,null,null,true,null])"));
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(arr->year, 2001u);
  EXPECT_EQ(arr->explicit_, true);
  for (const char* bad : {R"({"year":-1})", R"({"year":1.5})", R"({"genres":"Rock"})", R"([1,2])", "5"})
    EXPECT_FALSE(app_lib::support::read_json<TrackMetadataUpdate>(Json::parse(bad))) << bad;

  auto f = app_lib::support::read_json<TrackFilter>(
      Json::parse(R"({"query":null,"genre":"Rock","sort":"artist","limit":5000,"offset":0})"));
  ASSERT_TRUE(f) << f.error();
  // The reader keeps the number as sent; bringing it down to the cap happens in search.
  EXPECT_EQ(f->limit, 5000);
  EXPECT_FALSE(f->query);
  EXPECT_TRUE(app_lib::support::read_json<TrackFilter>(Json::parse(R"(["q",null,1,2,3,4,"album",0,10])")));
  EXPECT_FALSE(app_lib::support::read_json<TrackFilter>(Json::parse(R"({"limit":"10"})")));
}

TEST_F(LibraryDb, RelocatingOneTrack) {
  add("/m/a.mp3", "Alpha");
  add("/m/b.mp3", "Beta");
  EXPECT_EQ(*lib->relocate_track("/m/none.mp3", "/n/none.mp3"), false);
  EXPECT_EQ(*lib->relocate_track("\\m\\a.mp3", "/n/a.mp3"), false);  // another file's name
  EXPECT_EQ(*lib->relocate_track("/m/a.mp3", "/n/a.mp3"), true);
  EXPECT_TRUE(*lib->get_by_path("/n/a.mp3"));
  // The target path already belongs to another row, so the move is an error carrying SQLite's own
  // message, unlike an unknown source path, which answers false.
  auto clash = lib->relocate_track("/m/b.mp3", "/n/a.mp3");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "UNIQUE constraint failed: tracks.path");
  EXPECT_EQ(titles({.query = "alpha"}), Titles{"Alpha"});
  expect_index_intact();
}

TEST_F(LibraryDb, RelocatingAFolderMovesOnlyWhatIsInsideIt) {
  add("/a/Music/x.mp3", "X");
  add("/a/Music/Live/y.mp3", "Y");
  add("/a/Music2/z.mp3", "Z");  // sibling whose name starts the same
  add("/a/music/w.mp3", "W");   // other case: another folder
  add("/b/Music/Live/y.mp3", "Taken");
  EXPECT_EQ(*lib->relocate_folder("\\a\\Music", "/b/Music"), 0u);  // no folder of that name
  // Only x is counted. The track under Live would land on the path of the row titled Taken, so it
  // keeps its old path without failing the rest of the move.
  EXPECT_EQ(*lib->relocate_folder("/a/Music", "/b/Music"), 1u);    // y collides and stays
  std::vector<std::string> paths = sql(db_path, "SELECT path FROM tracks ORDER BY path");
  EXPECT_EQ(paths, (Titles{"/a/Music/Live/y.mp3", "/a/Music2/z.mp3", "/a/music/w.mp3", "/b/Music/Live/y.mp3",
                           "/b/Music/x.mp3"}));

  // A trailing separator on either side joins with exactly one separator.
  EXPECT_EQ(*lib->relocate_folder("/a/Music/", "/c/Music"), 1u);
  // Takes up the path the previous move produced, so /c/Music/Live/y.mp3 becomes /d/Live/y.mp3.
  EXPECT_EQ(*lib->relocate_folder("/c/Music", "/d/"), 1u);
  EXPECT_TRUE(*lib->get_by_path("/d/Live/y.mp3"));
  // This is a prefix of the text /a/Music2 but not a folder above it, so nothing moves.
  EXPECT_EQ(*lib->relocate_folder("/a/Mus", "/e"), 0u);
  expect_index_intact();
}

TEST_F(LibraryDb, MissingTracksAreThoseWhoseFilesAreGone) {
  fs::path music = home.root() / "music";
  fs::create_directories(music);
  std::ofstream(music / "here.mp3") << "x";
  std::ofstream(music / "moved.mp3") << "x";
  add((music / "here.mp3").string(), "Here");
  add((music / "moved.mp3").string(), "Moved");
  EXPECT_TRUE(lib->get_missing_tracks()->empty());
  // The audio still exists under another name, but the row holds the old path, and that path is
  // what counts as missing.
  fs::rename(music / "moved.mp3", music / "elsewhere.mp3");
  EXPECT_EQ(*lib->get_missing_tracks(), Titles{(music / "moved.mp3").string()});
}

TEST_F(LibraryDb, DeletingRemovesTheRowFromSearchAtOnce) {
  add("/m/a.mp3", "Vanishing", "Someone");
  EXPECT_EQ(*lib->delete_track("/m/a.mp3"), true);
  // Deleting a path that has no row succeeds and answers false.
  EXPECT_EQ(*lib->delete_track("/m/a.mp3"), false);
  // The title and the artist are both searched, since the words of each indexed column must go
  // with the row.
  EXPECT_EQ(titles({.query = "vanishing"}), Titles{});
  EXPECT_EQ(titles({.query = "someone"}), Titles{});
  expect_index_intact();
}
