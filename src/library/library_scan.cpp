// Turning chosen files and folders into library rows: collect the audio files,
// skip the known ones, read each new file's metadata and insert it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "db/statement.h"
#include "library/media_library.h"
#include "library/track_row.h"
#include "media/metadata.h"
#include "support/log.h"
#include "support/text.h"
#include "support/timestamps.h"
#include "support/utf8.h"

namespace app_lib::library {

namespace {

namespace fs = std::filesystem;
constexpr support::ModulePath kLog{__FILE__};
constexpr std::size_t kWaveformBatchLimit = 6;  // larger batches leave waveforms to the back-fill
constexpr unsigned kScanWaveformBuckets = 200;
constexpr std::size_t kInsertBatchRows = 64;
// A batch older than this goes in even when not full, so a slow folder still shows up.
constexpr auto kInsertBatchAge = std::chrono::milliseconds(500);

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An audio file found by the walk, with the size and modification time it had then.
struct FoundFile {
  fs::path path;
  FileStamp stamp;
};

FileStamp stamp_of(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// What the walk found, and the folders it had to leave out.
struct Walk {
  std::set<std::pair<dev_t, ino_t>> walking;
  std::vector<FoundFile> files;
  std::uint64_t folders_left_out = 0;

  void leave_out(const fs::path& folder, const std::string& reason) {
    support::log_warn(kLog, "[library] Leaving out folder {}: {}", debug_quoted(support::utf8_lossy(folder.native())),
                      reason);
    ++folders_left_out;
  }
};

// Depth first, in the file system's own order, following links; a link back
// to a folder that is being walked is skipped, so loops end. A folder that cannot
// be read, or whose entries cannot be looked at (no search right), is left out.
void walk(const fs::path& folder, Walk& w) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return w.leave_out(folder, errno_text(errno));
  auto id = std::make_pair(st.st_dev, st.st_ino);
  if (!w.walking.insert(id).second) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat entry;
    if (::stat(p.c_str(), &entry) != 0) {
      if (errno != EACCES) continue;  // a broken link or one that loops
      if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0) {
        w.leave_out(p, errno_text(EACCES));  // a link into a place out of reach
        continue;
      }
      ec = std::make_error_code(std::errc::permission_denied);  // the folder cannot be entered
      break;
    }
    if (S_ISDIR(entry.st_mode))
      walk(p, w);
    else if (S_ISREG(entry.st_mode) && is_audio_file(p))
      w.files.push_back({p, stamp_of(entry)});
  }
  // Not read, not entered, or the listing broke off: what was found before stays.
  if (ec) w.leave_out(folder, ec.message());
  w.walking.erase(id);
}

Walk collect(const std::vector<fs::path>& inputs) {
  Walk w;
  for (const auto& input : inputs) {
    struct stat st;
    if (::stat(input.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (is_audio_file(input)) w.files.push_back({input, stamp_of(st)});
      continue;
    }
    std::error_code ec;
    if (fs::is_directory(input, ec)) walk(input, w);
  }
  w.walking.clear();
  return w;
}

// Only paths that are valid UTF-8 get this far, so the stem is text.
std::string title_for(const std::optional<std::string>& tag_title, const fs::path& file) {
  return tag_title ? *tag_title : file.stem().string();
}

}  // namespace

std::expected<void, std::string> check_scan_input(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(fmt::format("Cannot scan {}: {}", path.string(), errno_text(errno)));
  if (!S_ISDIR(st.st_mode)) return {};
  // Reading the folder takes the read right, looking at its entries the search right.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
    return std::unexpected(fmt::format("Cannot scan {}: {}", path.string(), errno_text(errno)));
  return {};
}

ScanResult MediaLibrary::scan_paths(const std::vector<fs::path>& paths, const ScanProgress& progress,
                                    const WaveformFn& waveform, std::stop_token stop) {
  auto report = [&](std::uint64_t n, std::uint64_t total, const std::string& path) {
    if (progress) progress(n, total, path);
  };
  Walk walked = collect(paths);
  std::vector<FoundFile>& files = walked.files;
  const ScanReport done{.folders_left_out = walked.folders_left_out};
  auto finish = [&](const db::WriteResult& r) -> ScanResult {
    if (!r) return std::unexpected(r.error());
    return done;
  };
  const std::uint64_t total = files.size();
  if (total == 0) {
    report(0, 0, "");
    return done;
  }

  // New rows wait in `pending` and go in together, one transaction per batch: a commit
  // per file cost more than the look-up and the insert themselves. A batch goes in when
  // it is full or old enough, before the scan ends for any reason, and is taken with the
  // library lock, so other operations still interleave between batches.
  std::vector<ScannedRow> pending;
  std::set<std::string, std::less<>> pending_paths;
  auto batch_started = std::chrono::steady_clock::now();
  auto flush = [&]() -> db::WriteResult {
    if (pending.empty()) return {};
    std::lock_guard lock(mutex_);
    db::WriteResult result = insert_rows(pending);
    pending.clear();
    pending_paths.clear();
    return result;
  };

  std::uint64_t index = 0;
  for (const auto& [file, stamp] : files) {
    if (stop.stop_requested()) return finish(flush());
    ++index;
    std::string path_text = support::utf8_lossy(file.native());
    report(index, total, path_text);
    // Its row would hold the name with U+FFFD in place of the bad bytes, a path that names no file.
    if (!support::is_valid_utf8(file.native())) {
      support::log_warn(kLog, "[library] Skipping {}: the file name is not valid UTF-8", debug_quoted(path_text));
      continue;
    }

    // A stored file is read again when its size or modification time is not the one
    // stored with its row (retagged by another program, or stored before stamps were).
    bool known = pending_paths.contains(path_text);
    if (!known) {
      std::lock_guard lock(mutex_);
      db::Statement st(db_, "SELECT file_size, file_mtime_ns FROM tracks WHERE path = ?1", db::Prepare::Reused);
      st.bind_all(path_text);
      if (st.step() == db::Step::Row) {  // a failed check counts as "not found"
        db::RowReader r(st);
        auto size = r.opt_i64();
        auto mtime = r.opt_i64();
        known = r.ok() && size == stamp.size && mtime == stamp.mtime_ns;
      }
    }
    if (known) continue;

    auto meta = media::metadata::extract_metadata(file.string());
    if (!meta) {
      support::log_warn(kLog, "[library] Skipping {}: {}", debug_quoted(path_text), meta.error());
      continue;
    }
    ScannedRow row{
        .path = std::move(path_text), .title = title_for(meta->title, file), .meta = std::move(*meta), .stamp = stamp};
    std::vector<std::string> genres;
    for (const std::string& genre : row.meta.genres) {
      std::string g = support::trim(genre);
      if (!g.empty() && std::find(genres.begin(), genres.end(), g) == genres.end()) genres.push_back(std::move(g));
    }
    if (!genres.empty()) row.genres = json_string_array(genres);
    row.added_at = support::unix_millis_now();

    if (total < kWaveformBatchLimit) {
      // Few files: each goes in at once, its waveform computed under the lock.
      std::lock_guard lock(mutex_);
      if (waveform) {
        if (auto w = waveform(file, kScanWaveformBuckets)) {
          Json array = Json::array();
          for (float p : *w) array.push_back(support::json_f32(p));
          row.peaks = array.dump();
        }
      }
      std::vector<ScannedRow> one;
      one.push_back(std::move(row));
      if (auto r = insert_rows(one); !r) return finish(r);
      continue;
    }
    if (pending.empty()) batch_started = std::chrono::steady_clock::now();
    pending_paths.insert(row.path);
    pending.push_back(std::move(row));
    if (pending.size() >= kInsertBatchRows || std::chrono::steady_clock::now() - batch_started >= kInsertBatchAge)
      if (auto r = flush(); !r) return finish(r);
  }
  if (auto r = flush(); !r) return finish(r);
  report(total, total, "");
  return done;
}

// Under the library lock. One transaction for the rows when it can be begun (else each
// insert commits alone); an insert that fails ends the batch, and the rows before it
// are kept. A file read again updates its row in place: its id, the time it was added
// and the operator's own fields (energy, moods, explicit, custom tags) stay.
db::WriteResult MediaLibrary::insert_rows(const std::vector<ScannedRow>& rows) {
  db::Transaction tx(db_);
  db::WriteResult result;
  {
    db::Statement st(db_,
                     "INSERT INTO tracks (path, title, artist, album, genres_json, year, duration_secs, "
                     "sample_rate, channels, added_at, bpm, musical_key, loudness_lufs, waveform_peaks_json, "
                     "file_size, file_mtime_ns) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
                     "ON CONFLICT(path) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
                     "album = excluded.album, genres_json = excluded.genres_json, year = excluded.year, "
                     "duration_secs = excluded.duration_secs, sample_rate = excluded.sample_rate, "
                     "channels = excluded.channels, bpm = excluded.bpm, musical_key = excluded.musical_key, "
                     "loudness_lufs = excluded.loudness_lufs, waveform_peaks_json = excluded.waveform_peaks_json, "
                     "file_size = excluded.file_size, file_mtime_ns = excluded.file_mtime_ns",
                     db::Prepare::Reused);
    for (const auto& row : rows) {
      const media::TrackMetadata& meta = row.meta;
      std::optional<std::int64_t> year;
      if (meta.year) year = static_cast<std::int64_t>(*meta.year);
      std::optional<double> bpm;
      if (meta.bpm) bpm = static_cast<double>(*meta.bpm);
      st.reset();
      st.bind_all(row.path, row.title, meta.artist, meta.album, row.genres, year, meta.duration_secs,
                  static_cast<std::int64_t>(meta.sample_rate), static_cast<std::int64_t>(meta.channels), row.added_at,
                  bpm, meta.musical_key, meta.loudness_lufs, row.peaks, row.stamp.size, row.stamp.mtime_ns);
      result = st.run();
      if (!result) break;
    }
  }
  if (tx.begun())
    if (auto committed = tx.commit(); !committed && result) return committed;
  return result;
}

}  // namespace app_lib::library
