/*
 * Opens the library database, brings its tables up to date, and reads, deletes or gives a waveform
 * to tracks looked up by path. The connection that open() prepares moves into the MediaLibrary
 * object, and the operations here then take the mutex before they touch it. Rows become
 * LibraryTrack values through read_track, which also logs values it could not read. The full-text
 * index is maintained by triggers in the schema, so the delete and update statements here never
 * mention it.
 */
#include "library/media_library.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "db/statement.h"
#include "library/track_row.h"
#include "support/log.h"

namespace app_lib::library {

namespace {

using db::RowReader;
using db::Statement;
using db::Step;

constexpr support::ModulePath kLog{__FILE__};

// Runs at each open, so tables and indexes are made only when absent, while the triggers are
// dropped and made again to replace older definitions. The index keeps no text of its own
// (content=tracks), so removing an entry means handing FTS5 the same values that were indexed.
// That is why the 'delete' rows use the same COALESCE as the inserts; a mismatch would corrupt the
// index. An update removes the old entry before adding the new one, whichever column changed.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS tracks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  artist TEXT,
  album TEXT,
  genres_json TEXT NOT NULL DEFAULT '[]',
  year INTEGER,
  duration_secs REAL NOT NULL DEFAULT 0,
  sample_rate INTEGER NOT NULL DEFAULT 44100,
  channels INTEGER NOT NULL DEFAULT 2,
  added_at INTEGER NOT NULL DEFAULT 0,
  bpm REAL,
  musical_key TEXT,
  loudness_lufs REAL,
  energy INTEGER,
  mood_tags_json TEXT NOT NULL DEFAULT '[]',
  explicit INTEGER NOT NULL DEFAULT 0,
  custom_tags_json TEXT NOT NULL DEFAULT '[]',
  waveform_peaks_json TEXT NOT NULL DEFAULT '[]',
  file_size INTEGER,
  file_mtime_ns INTEGER
);
CREATE INDEX IF NOT EXISTS idx_tracks_artist ON tracks(artist);
CREATE INDEX IF NOT EXISTS idx_tracks_album ON tracks(album);
CREATE INDEX IF NOT EXISTS idx_tracks_bpm ON tracks(bpm);
CREATE VIRTUAL TABLE IF NOT EXISTS tracks_fts USING fts5(
  title, artist, album, content=tracks, content_rowid=id
);
DROP TRIGGER IF EXISTS tracks_ai;
DROP TRIGGER IF EXISTS tracks_ad;
DROP TRIGGER IF EXISTS tracks_au;
CREATE TRIGGER tracks_ai AFTER INSERT ON tracks BEGIN
  INSERT INTO tracks_fts(rowid, title, artist, album)
  VALUES (new.id, new.title, COALESCE(new.artist, ''), COALESCE(new.album, ''));
END;
CREATE TRIGGER tracks_ad AFTER DELETE ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album)
  VALUES ('delete', old.id, old.title, COALESCE(old.artist, ''), COALESCE(old.album, ''));
END;
CREATE TRIGGER tracks_au AFTER UPDATE ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album)
  VALUES ('delete', old.id, old.title, COALESCE(old.artist, ''), COALESCE(old.album, ''));
  INSERT INTO tracks_fts(rowid, title, artist, album)
  VALUES (new.id, new.title, COALESCE(new.artist, ''), COALESCE(new.album, ''));
END;
)sql";

}  // namespace

// Goes by the name alone and does not open the file: "Song.MP3" gives ".MP3", then "mp3", which is
// in the list.
bool is_audio_file(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 9> kExtensions = {"mp3", "ogg",  "wav",  "aif", "m4a",
                                                                  "aac", "flac", "aiff", "opus"};
  std::string ext = path.extension().string();
  // No extension gives an empty string and "name." gives just "."; a file named ".mp3" also has no
  // extension.
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  // Upper-casing is ASCII only; a non-ASCII extension never matches anyway.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

// The order matters: the folder must exist before the file, and the schema must run before the
// ALTER statements, which need the table.
std::expected<std::shared_ptr<MediaLibrary>, std::string> MediaLibrary::open(const std::filesystem::path& path) {
  // A bare file name such as "library.db" has no folder to create.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // A new database file is readable by its owner only; SQLite gives the
  // -wal and -shm files the same permissions.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Closed before SQLite opens the file, because closing any descriptor of a file drops the
  // process's POSIX locks on it. An existing file makes O_EXCL fail, so its permissions stay as
  // they are.
  if (fd >= 0) ::close(fd);
  auto conn = db::Connection::open(path.string(), {.busy_timeout_ms = 5000, .watch_file = true});
  if (!conn) return std::unexpected(conn.error());
  // WAL mode is stored in the file, but synchronous belongs to the connection and must be set at
  // each open.
  if (auto r = conn->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !r) return std::unexpected(r.error());
  if (auto r = conn->exec(kSchema); !r) return std::unexpected(r.error());
  // Databases made before the waveform column existed get it here; on any
  // other the duplicate-column failure is expected and dropped.
  db::ignore_failure(conn->exec("ALTER TABLE tracks ADD COLUMN waveform_peaks_json TEXT NOT NULL DEFAULT '[]';"));
  // The same for the file's size and modification time when its row was stored, by
  // which a rescan knows a changed file (NULL: read again at the next scan).
  db::ignore_failure(conn->exec("ALTER TABLE tracks ADD COLUMN file_size INTEGER;"));
  // Each column has its own call, so a duplicate of one does not keep the next from being added.
  db::ignore_failure(conn->exec("ALTER TABLE tracks ADD COLUMN file_mtime_ns INTEGER;"));
  return std::make_shared<MediaLibrary>(std::move(*conn));
}

std::expected<std::optional<LibraryTrack>, std::string> MediaLibrary::get_by_path(std::string_view path) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "SELECT " + track_columns("") + " FROM tracks WHERE path = ?1", db::Prepare::Reused);
  st.bind_all(path);
  Step row = st.step();
  if (row == Step::Error) return std::unexpected(st.error());
  // No such path is a success holding an empty optional, distinct from the error above. One step
  // is enough, as path is UNIQUE.
  if (row == Step::Done) return std::optional<LibraryTrack>{};
  return std::optional<LibraryTrack>{read_track(st)};
}

// Call with the mutex held and the statement on a row: reporting changes reported_rows_, which has
// no lock of its own.
LibraryTrack MediaLibrary::read_track(const db::Statement& st) {
  UnreadableColumns unreadable;
  LibraryTrack track = read_track_row(st, unreadable);
  if (!unreadable.empty()) report_unreadable(track.id, track.path, unreadable);
  return track;
}

void MediaLibrary::report_unreadable(std::int64_t id, std::string_view path, const std::vector<std::string>& columns) {
  // The first report of an id silences later ones for the life of this object, even if other
  // columns are unreadable then.
  if (!reported_rows_.insert(id).second) return;
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c;
  support::log_warn(kLog, "[library] Track {} ({}): {} of the wrong kind, read as absent", id, path, list);
}

db::ChangeResult MediaLibrary::delete_track(std::string_view path) {
  std::lock_guard lock(mutex_);
  Statement st(db_, "DELETE FROM tracks WHERE path = ?1");
  st.bind_all(path);
  return st.run_changes();
}

db::ChangeResult MediaLibrary::set_waveform(std::string_view path, const std::vector<float>& peaks) {
  Json array = Json::array();
  for (float p : peaks) array.push_back(support::json_f32(p));
  // Built before the lock is taken, so a long peak list does not hold up other operations. Empty
  // peaks become "[]", which get_tracks_missing_waveform still counts as missing.
  std::string text = array.dump();
  std::lock_guard lock(mutex_);
  Statement st(db_, "UPDATE tracks SET waveform_peaks_json = ?1 WHERE path = ?2");
  st.bind_all(text, path);
  return st.run_changes();
}

std::expected<std::vector<std::string>, std::string> MediaLibrary::get_tracks_missing_waveform(std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  Statement st(db_,
               "SELECT path FROM tracks WHERE waveform_peaks_json IS NULL OR waveform_peaks_json = '' "
               "OR waveform_peaks_json = '[]' LIMIT ?1");
  // A limit above INT64_MAX would turn negative in the cast, and SQLite reads a negative LIMIT as
  // no limit.
  st.bind_all(static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX)));
  std::vector<std::string> out;
  for (;;) {
    Step row = st.step();
    if (row == Step::Error) return std::unexpected(st.error());
    if (row == Step::Done) break;
    RowReader r(st);
    std::string path = r.text();
    // A path that is not text, such as a BLOB, fails the whole call, and the paths gathered so far
    // are dropped.
    if (!r.ok()) return std::unexpected(std::string("Invalid column type at index: 0, name: path"));
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace app_lib::library
