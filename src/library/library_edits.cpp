// Changing rows after a scan: partial edits, relocation of one file or a whole
// folder, and the list of rows whose files are gone.
#include <sys/stat.h>

#include <variant>

#include <fmt/format.h>

#include "db/statement.h"
#include "library/media_library.h"
#include "library/track_row.h"

namespace app_lib::library {

namespace {

using db::RowReader;
using db::Statement;
using db::Step;
using Value = std::variant<std::string, std::int64_t, double>;

void bind_value(Statement& st, int index, const Value& v) {
  std::visit([&](const auto& x) { st.bind(index, x); }, v);
}

// "/a/Music/" and "/a/Music" name the same folder; the root stays "/".
std::string_view without_trailing_slash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

}  // namespace

db::ChangeResult MediaLibrary::update_track(std::int64_t id, const TrackMetadataUpdate& u) {
  std::vector<std::pair<const char*, Value>> sets;
  if (u.title) sets.emplace_back("title", *u.title);
  if (u.artist) sets.emplace_back("artist", *u.artist);
  if (u.album) sets.emplace_back("album", *u.album);
  if (u.genres) sets.emplace_back("genres_json", json_string_array(*u.genres));
  if (u.year) sets.emplace_back("year", static_cast<std::int64_t>(*u.year));
  if (u.bpm) sets.emplace_back("bpm", static_cast<double>(*u.bpm));
  if (u.musical_key) sets.emplace_back("musical_key", *u.musical_key);
  if (u.energy) sets.emplace_back("energy", *u.energy);
  if (u.mood_tags) sets.emplace_back("mood_tags_json", json_string_array(*u.mood_tags));
  if (u.explicit_) sets.emplace_back("explicit", std::int64_t{*u.explicit_ ? 1 : 0});
  if (u.custom_tags) sets.emplace_back("custom_tags_json", json_string_array(*u.custom_tags));
  if (sets.empty()) return false;

  std::string sql = "UPDATE tracks SET ";
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (i) sql += ", ";
    sql += fmt::format("{} = ?{}", sets[i].first, i + 1);
  }
  sql += fmt::format(" WHERE id = ?{}", sets.size() + 1);

  std::lock_guard lock(mutex_);
  Statement st(db_, sql);
  for (std::size_t i = 0; i < sets.size(); ++i) bind_value(st, static_cast<int>(i + 1), sets[i].second);
  st.bind(static_cast<int>(sets.size() + 1), id);
  return st.run_changes();
}

db::ChangeResult MediaLibrary::relocate_track(std::string_view old_path, std::string_view new_path) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "UPDATE tracks SET path = ?1 WHERE path = ?2");
  st.bind_all(new_path, old_path);
  return st.run_changes();
}

std::expected<std::uint64_t, std::string> MediaLibrary::relocate_folder(std::string_view old_folder,
                                                                        std::string_view new_folder) {
  // Only what lies inside the old folder moves: the prefix is the folder name
  // followed by one separator, so "/a/Music" never captures "/a/Music2/x.mp3",
  // and the new folder is always joined to the rest with exactly one separator.
  std::string old_prefix(without_trailing_slash(old_folder));
  if (old_prefix != "/") old_prefix += '/';
  std::string new_prefix(without_trailing_slash(new_folder));
  if (new_prefix != "/") new_prefix += '/';

  std::lock_guard lock(mutex_);
  Statement select(db_, "SELECT id, path FROM tracks WHERE path LIKE ?1 || '%'");
  if (!select.prepared()) return std::unexpected(select.error());
  select.bind_all(old_folder);
  if (!select.ok()) return std::unexpected(select.error());
  std::vector<std::pair<std::int64_t, std::string>> moves;
  // A step that fails part-way ends the list: what was found so far still moves.
  while (select.step() == Step::Row) {
    RowReader row(select);
    std::int64_t id = row.i64();
    std::string path = row.text();
    if (!row.ok()) continue;
    // The LIKE only narrows (it ignores ASCII case and reads % and _ as wildcards).
    if (path.size() <= old_prefix.size() || path.compare(0, old_prefix.size(), old_prefix) != 0) continue;
    moves.emplace_back(id, new_prefix + path.substr(old_prefix.size()));
  }

  std::uint64_t count = 0;
  for (const auto& [id, path] : moves) {
    Statement st(db_, "UPDATE tracks SET path = ?1 WHERE id = ?2");
    st.bind_all(path, id);
    // A collision with a stored path is skipped unreported: the count tells how many moved.
    // Any other failure (a file that cannot be written, a database file gone) is the answer.
    auto moved = st.run();
    if (moved)
      ++count;
    else if (!moved.error().starts_with("UNIQUE constraint failed"))
      return std::unexpected(moved.error());
  }
  return count;
}

std::expected<std::vector<std::string>, std::string> MediaLibrary::get_missing_tracks() {
  std::lock_guard lock(mutex_);
  Statement st(db_, "SELECT path FROM tracks");
  if (!st.prepared()) return std::unexpected(st.error());
  std::vector<std::string> missing;
  // A step that fails part-way ends the list without an error.
  while (st.step() == Step::Row) {
    RowReader row(st);
    std::string path = row.text();
    if (!row.ok()) continue;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) missing.push_back(std::move(path));
  }
  return missing;
}

}  // namespace app_lib::library
