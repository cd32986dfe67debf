// The media library subsystem: the slot of the library (library.db, empty until the
// start-up wiring opens it), its facades ("Library not ready" while empty), the scan
// driver with its progress events, and the waveform back-fill after each scan.
//
//   LibraryService library(events, worker);
//   library.open(data_dir / "library.db");
//   library.open_later(data_dir / "library.db", [] { ... });   // when that failed
//   library.open_when_due();             // about once a second: a retry when its time has come
//   library.scan_paths({"/music"});      // returns at once; events report progress
//   auto tracks = library.tracks(filter);
//   auto found = library.search("miles davis");
//
// Thread contract: any non-real-time thread. Every facade holds the slot's mutex for
// its call (the library's own mutex nests inside). Scans run on the slow lane of the
// engine's worker (engine_worker.h), one after another in request order, and do not
// hold the slot, so library commands interleave with a scan between files. The
// back-fill runs on the same lane one track per step; a newer back-fill (after the
// next scan) ends the older one. Tasks keep only the shared slot, the back-fill's stop
// slot and the handle slot; a stop of the worker ends a scan before its next file. The
// retries of a failed open run on the same lane, one at a time; their pauses are kept
// by the caller's periodic look, so no lane waits them out.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/events.h"
#include "app/save_failures.h"
#include "audio/guarded.h"
#include "db/connection.h"
#include "library/track_records.h"
#include "support/background_worker.h"

namespace app_lib::library {
class MediaLibrary;
}

namespace app_lib::app {

using LibrarySlot = audio::Guarded<std::shared_ptr<library::MediaLibrary>>;

class LibraryService {
 public:
  // `worker` outlives this object (the engine stops it first).
  LibraryService(const Events& events, support::BackgroundWorker& worker);

  // Opens the library into the slot; on failure logs
  // "[library] Failed to open database: {}", leaves the slot empty and answers the error.
  std::expected<void, std::string> open(const std::string& db_path);
  // After a failed open (another program held library.db's write lock at start): the
  // open is tried again on the slow lane 2 s later, each pause twice the last up to
  // 30 s, until the library opens; then `opened` runs there, once.
  void open_later(std::string db_path, std::function<void()> opened);
  // Posts the next try of `open_later` once its pause is over (none while one runs).
  void open_when_due();

  struct LateOpen;
  // Queues a scan on the worker and returns at once; progress and completion arrive
  // as "library-scan-progress" and "library-scan-complete" events, followed by
  // the waveform back-fill. A scan that could not store (no library, a write refused)
  // completes with {"error": text} and tells "storage-failed"; one that left folders
  // out counts them ("foldersLeftOut"). A path that does not exist, or a folder that
  // cannot be read or entered, answers an error and nothing is scanned.
  std::expected<void, std::string> scan_paths(std::vector<std::string> paths);

  std::expected<library::LibraryStats, std::string> stats();
  std::expected<std::vector<library::LibraryTrack>, std::string> tracks(const library::TrackFilter& filter);
  // The tracks a filter with only this text finds.
  std::expected<std::vector<library::LibraryTrack>, std::string> search(const std::string& query);
  std::expected<std::optional<library::LibraryTrack>, std::string> track_by_path(const std::string& path);
  std::expected<std::vector<std::string>, std::string> genres();
  std::expected<bool, std::string> update_track(std::int64_t id, const library::TrackMetadataUpdate& update);
  // Same update for each id in order; counts changed rows; the first error stops it.
  std::expected<std::uint64_t, std::string> bulk_update(const std::vector<std::int64_t>& ids,
                                                        const library::TrackMetadataUpdate& update);
  std::expected<bool, std::string> relocate_track(const std::string& old_path, const std::string& new_path);
  std::expected<std::uint64_t, std::string> relocate_folder(const std::string& old_folder,
                                                            const std::string& new_folder);
  std::expected<bool, std::string> delete_track(const std::string& path);
  std::expected<std::vector<std::string>, std::string> missing_tracks();
  std::expected<bool, std::string> set_waveform(const std::string& path, const std::vector<float>& peaks);
  // The open library itself (null while the slot is empty), for work that must not hold
  // the slot, such as a smart-playlist evaluation; the library locks its own statements.
  std::shared_ptr<library::MediaLibrary> handle() { return slot_->copy(); }
  // The text of library.db's loss when it was removed or replaced since the open.
  std::optional<std::string> file_fault();

 private:
  const Events& events_;
  support::BackgroundWorker& worker_;
  std::shared_ptr<SaveFailures> failures_;  // the scan's own storage failures
  std::shared_ptr<LibrarySlot> slot_ = std::make_shared<LibrarySlot>();
  std::shared_ptr<LateOpen> late_;
  // The running back-fill's stop source: the next one requests stop on it.
  std::shared_ptr<audio::Guarded<std::stop_source>> backfill_ = std::make_shared<audio::Guarded<std::stop_source>>();
};

}  // namespace app_lib::app
