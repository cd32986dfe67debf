// The media library: one row per audio file in its own SQLite database
// (library.db, WAL, synchronous NORMAL), with a full-text index over title,
// artist and album that triggers keep in step with the rows.
//
//   auto lib = MediaLibrary::open(dir / "library.db");        // expected<shared_ptr, string>
//   (*lib)->scan_paths({"/music"}, [](auto n, auto total, auto& path) { ... });
//   auto hits = (*lib)->search(TrackFilter{.query = "beat*"});
//
// Every path the library stores or looks up is kept byte for byte as given: on
// Linux a backslash is part of a file name ("AC\DC.mp3"), not a separator. Errors
// are SQLite's own messages; "not found" is an absent result, false or an empty list.
// A stored value of the wrong kind (another program's bpm of 'fast') reads as absent.
//
// Thread contract: blocking, any thread. Every operation holds the library
// mutex for its whole run, except scan_paths, which holds it only around its
// own statements so other operations can interleave between files.
// Never call from a real-time callback.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "db/connection.h"
#include "library/track_records.h"
#include "media/metadata.h"

namespace app_lib::library {

namespace smart {
class CandidateFilter;
struct SmartTrackResult;
}  // namespace smart

// (number of the file being handled from 1, total files, its path)
using ScanProgress = std::function<void(std::uint64_t, std::uint64_t, const std::string&)>;
// Peaks of a file in the given number of buckets (the engine's waveform routine).
using WaveformFn =
    std::function<std::expected<std::vector<float>, std::string>(const std::filesystem::path&, unsigned)>;

// What a scan reports besides its progress.
struct ScanReport {
  std::uint64_t folders_left_out = 0;  // folders it could not read or enter, each logged
};
using ScanResult = std::expected<ScanReport, std::string>;

// A path a scan can start from: one that exists and, for a folder, that can be read
// and entered. The error names the path and the system's reason.
std::expected<void, std::string> check_scan_input(const std::filesystem::path& path);

// True for the nine library extensions (mp3 ogg wav aif m4a aac flac aiff opus), any letter case.
bool is_audio_file(const std::filesystem::path& path);

// A file's size and modification time as the scan saw them, stored with its row.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
};

class MediaLibrary {
 public:
  // Opens or creates the file (owner only). Other programs may read and back it up
  // beside the library; every commit is refused once the file or its -wal is removed
  // or replaced, or its write-ahead index failed (db/connection.h).
  static std::expected<std::shared_ptr<MediaLibrary>, std::string> open(const std::filesystem::path& path);

  // Looks at library.db now: the text of its loss when it was removed or replaced.
  // Takes no lock: any thread, any time.
  std::optional<std::string> file_fault() const { return db_.file_fault(); }

  // Writes answer true when they changed a row.
  std::expected<std::optional<LibraryTrack>, std::string> get_by_path(std::string_view path);
  [[nodiscard]] db::ChangeResult delete_track(std::string_view path);
  [[nodiscard]] db::ChangeResult set_waveform(std::string_view path, const std::vector<float>& peaks);
  std::expected<std::vector<std::string>, std::string> get_tracks_missing_waveform(std::uint64_t limit);

  // Collects audio files from files and folders, skips known ones whose size and
  // modification time are the stored ones, reads the metadata of each other file and
  // inserts or updates its row. Fails only when an insert fails. A folder it cannot
  // read or enter is logged ("[library] Leaving out folder …: reason") and counted.
  // Batches of fewer than six files get their waveform at once when `waveform` is set.
  // A stop request on `stop` ends the scan before its next file (the files done stay).
  [[nodiscard]] ScanResult scan_paths(const std::vector<std::filesystem::path>& paths, const ScanProgress& progress,
                                      const WaveformFn& waveform = {}, std::stop_token stop = {});

  std::expected<std::vector<LibraryTrack>, std::string> search(const TrackFilter& filter);
  std::expected<LibraryStats, std::string> stats();
  std::expected<std::vector<std::string>, std::string> get_genres();

  [[nodiscard]] db::ChangeResult update_track(std::int64_t id, const TrackMetadataUpdate& update);
  [[nodiscard]] db::ChangeResult relocate_track(std::string_view old_path, std::string_view new_path);
  // Moves the tracks inside `old_folder` (the folder itself and below, never a
  // sibling whose name merely starts the same) under `new_folder`.
  [[nodiscard]] std::expected<std::uint64_t, std::string> relocate_folder(std::string_view old_folder,
                                                                          std::string_view new_folder);
  std::expected<std::vector<std::string>, std::string> get_missing_tracks();

  // The candidates of one smart-playlist rule group: the rows the filter selects, by
  // title without regard to case, at most `limit`.
  std::expected<std::vector<smart::SmartTrackResult>, std::string> query_for_smart_playlist(
      const smart::CandidateFilter& filter, std::size_t limit);

  explicit MediaLibrary(db::Connection db) : db_(std::move(db)) {}

 private:
  // A file the scan read, waiting for its insert.
  struct ScannedRow {
    std::string path;
    std::string title;
    media::TrackMetadata meta;
    std::string genres = "[]";
    std::int64_t added_at = 0;
    std::string peaks = "[]";
    FileStamp stamp;
  };
  db::WriteResult insert_rows(const std::vector<ScannedRow>& rows);
  // Under the lock. A row with a value of the wrong storage class is read with that value
  // absent, and logged the first time it is read.
  LibraryTrack read_track(const db::Statement& st);
  void report_unreadable(std::int64_t id, std::string_view path, const std::vector<std::string>& columns);

  std::set<std::int64_t> reported_rows_;  // rows already logged for an unreadable value

  std::mutex mutex_;
  db::Connection db_;
};

}  // namespace app_lib::library
