#include "library/media_library.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "library/track_row.h"

namespace app_lib::library {

namespace {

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
  waveform_peaks_json TEXT NOT NULL DEFAULT '[]'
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

std::string normalize_library_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool is_audio_file(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 9> kExtensions = {"mp3", "ogg", "wav", "aif", "m4a",
                                                                  "aac", "flac", "aiff", "opus"};
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  // Upper-casing is ASCII only; a non-ASCII extension never matches anyway.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::expected<std::shared_ptr<MediaLibrary>, std::string> MediaLibrary::open(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  // A new database file is readable by its owner only; SQLite gives the
  // -wal and -shm files the same permissions.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  auto db = Connection::open(path.string());
  if (!db) return std::unexpected(db.error());
  if (auto r = db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !r) return std::unexpected(r.error());
  if (auto r = db->exec(kSchema); !r) return std::unexpected(r.error());
  // Databases made before the waveform column existed get it here; on any
  // other the duplicate-column failure is expected and dropped.
  (void)db->exec("ALTER TABLE tracks ADD COLUMN waveform_peaks_json TEXT NOT NULL DEFAULT '[]';");
  return std::make_shared<MediaLibrary>(std::move(*db));
}

std::expected<std::optional<LibraryTrack>, std::string> MediaLibrary::get_by_path(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto st = db_.prepare("SELECT " + track_columns("") + " FROM tracks WHERE path = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, normalize_library_path(path)); !b) return std::unexpected(b.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<LibraryTrack>{};
  auto track = read_track_row(*st);
  if (!track) return std::unexpected(track.error());
  return std::optional<LibraryTrack>{std::move(*track)};
}

std::expected<bool, std::string> MediaLibrary::delete_track(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto st = db_.prepare("DELETE FROM tracks WHERE path = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, normalize_library_path(path)); !b) return std::unexpected(b.error());
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return db_.changes() > 0;
}

std::expected<bool, std::string> MediaLibrary::set_waveform(std::string_view path, const std::vector<float>& peaks) {
  Json array = Json::array();
  for (float p : peaks) array.push_back(support::json_f32(p));
  std::string text = array.dump();
  std::lock_guard lock(mutex_);
  auto st = db_.prepare("UPDATE tracks SET waveform_peaks_json = ?1 WHERE path = ?2");
  if (!st) return std::unexpected(st.error());
  if (auto b = st->bind(1, text); !b) return std::unexpected(b.error());
  if (auto b = st->bind(2, normalize_library_path(path)); !b) return std::unexpected(b.error());
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return db_.changes() > 0;
}

std::expected<std::vector<std::string>, std::string> MediaLibrary::get_tracks_missing_waveform(std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  auto st = db_.prepare(
      "SELECT path FROM tracks WHERE waveform_peaks_json IS NULL OR waveform_peaks_json = '' "
      "OR waveform_peaks_json = '[]' LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  auto bounded = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX));
  if (auto b = st->bind(1, bounded); !b) return std::unexpected(b.error());
  std::vector<std::string> out;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (st->type(0) != SQLITE_TEXT)
      return std::unexpected(std::string("Invalid column type at index: 0, name: path"));
    out.push_back(st->text(0));
  }
  return out;
}

}  // namespace app_lib::library
