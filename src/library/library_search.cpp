// Searches, totals and genres over the tracks table.
#include <algorithm>

#include <fmt/format.h>

#include "db/statement.h"
#include "library/media_library.h"
#include "library/search_text.h"
#include "library/track_row.h"
#include "support/text.h"

namespace app_lib::library {

namespace {

using db::RowReader;
using db::Statement;
using db::Step;

constexpr std::int64_t kDefaultLimit = 200;
constexpr std::int64_t kMaxLimit = 1000;
// FTS5's cost grows with the square of a query's terms: a page of text held the library for seconds.
constexpr std::size_t kMaxQueryChars = 1000;

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t utf8_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

const char* sort_clause(const std::optional<std::string>& sort) {
  if (sort == "artist") return "t.artist COLLATE NOCASE ASC";
  if (sort == "album") return "t.album COLLATE NOCASE ASC";
  if (sort == "duration") return "t.duration_secs ASC";
  if (sort == "added_at") return "t.added_at DESC";
  return "t.title COLLATE NOCASE ASC";
}

}  // namespace

std::expected<std::vector<LibraryTrack>, std::string> MediaLibrary::search(const TrackFilter& filter) {
  if (filter.query && utf8_chars(*filter.query) > kMaxQueryChars)
    return std::unexpected(fmt::format("Search text is too long: at most {} characters", kMaxQueryChars));
  // A negative limit would mean "no limit" to SQLite and pass the cap; it is
  // read as asking for as many as allowed. A negative offset skips nothing.
  std::int64_t limit = filter.limit.value_or(kDefaultLimit);
  if (limit < 0 || limit > kMaxLimit) limit = kMaxLimit;
  std::int64_t offset = std::max<std::int64_t>(filter.offset.value_or(0), 0);
  bool full_text = filter.query && !support::is_blank(*filter.query);

  std::string conditions;
  auto add = [&](const char* c) {
    conditions += " AND ";
    conditions += c;
  };
  if (filter.genre) add("EXISTS (SELECT 1 FROM json_each(t.genres_json) g WHERE g.value = ?2)");
  if (filter.duration_min) add("t.duration_secs >= ?3");
  if (filter.duration_max) add("t.duration_secs <= ?4");
  // A tempo bound keeps only tracks with a known tempo inside it.
  if (filter.bpm_min) add("t.bpm >= ?7");
  if (filter.bpm_max) add("t.bpm <= ?8");

  std::string sql = "SELECT " + track_columns("t.") + " FROM tracks t";
  if (full_text)
    sql += " JOIN tracks_fts f ON f.rowid = t.id WHERE tracks_fts MATCH ?1" + conditions + " ORDER BY rank";
  else
    sql += std::string(" WHERE 1=1") + conditions + " ORDER BY " + sort_clause(filter.sort);
  sql += " LIMIT ?5 OFFSET ?6";

  std::lock_guard lock(mutex_);
  Statement st(db_, sql, db::Prepare::Reused);
  auto bind = [&](const std::string& match) {
    if (full_text) st.bind(1, match);
    if (filter.genre) st.bind(2, *filter.genre);
    if (filter.duration_min) st.bind(3, *filter.duration_min);
    if (filter.duration_max) st.bind(4, *filter.duration_max);
    if (filter.bpm_min) st.bind(7, *filter.bpm_min);
    if (filter.bpm_max) st.bind(8, *filter.bpm_max);
    st.bind(5, limit);
    st.bind(6, offset);
  };
  auto read_all = [&]() -> std::expected<std::vector<LibraryTrack>, std::string> {
    std::vector<LibraryTrack> out;
    for (;;) {
      Step row = st.step();
      if (row == Step::Error) return std::unexpected(st.error());
      if (row == Step::Done) break;
      out.push_back(read_track(st));
    }
    return out;
  };
  bind(full_text ? *filter.query : std::string());
  auto found = read_all();
  // A text FTS5 cannot read fails on the first step, before any row: it is then
  // searched as the plain words an operator meant (AC/DC, Guns N' Roses, 7-11).
  if (!found && full_text && is_unreadable_query(found.error())) {
    st.reset();
    bind(plain_words_query(*filter.query));
    found = read_all();
  }
  return found;
}

std::expected<LibraryStats, std::string> MediaLibrary::stats() {
  std::lock_guard lock(mutex_);
  Statement st(db_,
               "SELECT COUNT(*), COALESCE(SUM(duration_secs), 0), COUNT(DISTINCT artist), COUNT(DISTINCT album) "
               "FROM tracks");
  Step row = st.step();
  if (row == Step::Error) return std::unexpected(st.error());
  LibraryStats s;
  if (row == Step::Row) {
    // Counts are integers and a SUM is an integer or a real, so these reads hold.
    RowReader r(st);
    s.track_count = r.i64();
    s.total_duration_secs = r.f64();
    s.unique_artists = r.i64();
    s.unique_albums = r.i64();
  }
  return s;
}

std::expected<std::vector<std::string>, std::string> MediaLibrary::get_genres() {
  std::lock_guard lock(mutex_);
  Statement st(db_,
               "SELECT DISTINCT j.value FROM tracks t, json_each(t.genres_json) j WHERE j.value != '' "
               "ORDER BY j.value COLLATE NOCASE ASC");
  if (!st.prepared()) return std::unexpected(st.error());
  std::vector<std::string> out;
  // A failure part-way ends the list without an error.
  while (st.step() == Step::Row) {
    RowReader row(st);
    std::string genre = row.text();
    if (row.ok()) out.push_back(std::move(genre));
  }
  return out;
}

}  // namespace app_lib::library
