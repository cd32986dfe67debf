// The media library subsystem: the slot's facades, the scan with its progress events,
// and the waveform back-fill after it, both on the engine worker's slow lane.
#include "app/library_service.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "app/engine_worker.h"
#include "library/media_library.h"
#include "media/waveform.h"
#include "support/log.h"
#include "support/stop_wait.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::uint64_t kBackfillBatch = 500;
constexpr std::size_t kBackfillBuckets = 200;
constexpr auto kBackfillPause = std::chrono::milliseconds(50);
constexpr const char* kNotReady = "Library not ready";
constexpr auto kFirstOpenRetry = std::chrono::seconds(2);
constexpr auto kLongestOpenRetry = std::chrono::seconds(30);

// Runs `op` on the library under the slot's mutex, or answers "Library not ready".
template <class Op>
auto with_library(LibrarySlot& slot, Op op) -> decltype(op(std::declval<library::MediaLibrary&>())) {
  std::lock_guard lock(slot.mutex);
  if (!slot.value) return std::unexpected(std::string(kNotReady));
  return op(*slot.value);
}

void emit_scan_progress(AppHandleSlot& slot, std::uint64_t scanned, std::uint64_t total, const std::string& file) {
  support::Json payload = support::Json::object();
  payload["currentFile"] = file;
  payload["scanned"] = scanned;
  payload["total"] = total;
  emit_to(slot, "library-scan-progress", payload);
}

using BackfillSlot = audio::Guarded<std::stop_source>;

// The tracks still without a waveform when a back-fill starts, and how far it got.
struct BackfillJob {
  bool listed = false;
  std::vector<std::string> paths;
  std::size_t next = 0;
};

struct BackfillParts {
  support::BackgroundWorker* worker;
  std::shared_ptr<LibrarySlot> slot;
  std::shared_ptr<BackfillJob> job;
  std::stop_source cancel;
};

void queue_backfill_step(BackfillParts parts);

// One step: the next track's waveform, the pause that keeps the back-fill gentle, then
// the step after it goes to the back of the lane, so a scan asked for meanwhile goes
// first. The library slot is taken only around each library call.
void backfill_step(BackfillParts parts, const std::stop_token& stop) {
  BackfillJob& job = *parts.job;
  if (!job.listed) {
    job.listed = true;
    std::lock_guard lock(parts.slot->mutex);
    if (parts.slot->value)
      if (auto missing = parts.slot->value->get_tracks_missing_waveform(kBackfillBatch))
        job.paths = std::move(*missing);
  }
  if (stop.stop_requested() || job.next >= job.paths.size()) return;
  const std::string& path = job.paths[job.next++];
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (auto peaks = media::generate_waveform(path, kBackfillBuckets)) {
      std::lock_guard lock(parts.slot->mutex);
      // A waveform that was not stored stays missing and is tried again by the next back-fill.
      if (parts.slot->value) db::ignore_failure(parts.slot->value->set_waveform(path, *peaks));
    }
  }
  if (support::sleep_unless_stopped(stop, kBackfillPause) || job.next >= job.paths.size()) return;
  queue_backfill_step(std::move(parts));
}

void queue_backfill_step(BackfillParts parts) {
  support::BackgroundWorker* worker = parts.worker;
  std::stop_source cancel = parts.cancel;
  auto posted = worker->post(
      kSlowLane, [parts = std::move(parts)](std::stop_token stop) mutable { backfill_step(std::move(parts), stop); },
      cancel);
  // A worker that is stopping has asked this back-fill to stop as well: nothing to report.
  if (!posted && !cancel.stop_requested())
    support::log_error(kLog, "[library] Waveform back-fill did not start: {}", posted.error());
}

// A new back-fill replaces the one still running, which would only redo its tracks.
void start_backfill(support::BackgroundWorker& worker, const std::shared_ptr<LibrarySlot>& slot,
                    BackfillSlot& running) {
  std::stop_source cancel;
  {
    std::lock_guard lock(running.mutex);
    running.value.request_stop();
    running.value = cancel;
  }
  queue_backfill_step(BackfillParts{&worker, slot, std::make_shared<BackfillJob>(), std::move(cancel)});
}

// The scan does not hold the library slot: holding it for a whole scan would make
// every library command (and with it every synchronous command queued behind it, deck
// transport included) wait for the scan to end. The library's own lock still
// serialises each statement. Scans are ordered by the lane they run on.
// Every scan ends with "library-scan-complete"; one that could not store its rows
// carries the failure as "error", and the failure is told as a storage failure.
void run_scan(support::BackgroundWorker& worker, const std::shared_ptr<LibrarySlot>& slot,
              const std::shared_ptr<BackfillSlot>& backfill, const std::shared_ptr<AppHandleSlot>& app,
              SaveFailures& failures, const std::vector<std::string>& paths, const std::stop_token& stop) {
  auto complete = [&](const db::WriteResult& result, std::uint64_t folders_left_out = 0) {
    support::Json done = support::Json::object();
    done["folder"] = "batch";
    if (folders_left_out > 0) done["foldersLeftOut"] = folders_left_out;
    if (!result) done["error"] = result.error();
    failures.first_failure("library scan", result, "The library scan was not stored");
    emit_to(*app, "library-scan-complete", done);
  };
  std::shared_ptr<library::MediaLibrary> lib = slot->copy();
  if (!lib) {
    support::log_error(kLog, "[library] Library not ready for scan");
    complete(std::unexpected(std::string(kNotReady)));
    return;
  }
  std::vector<std::filesystem::path> inputs(paths.begin(), paths.end());
  auto progress = [&](std::uint64_t n, std::uint64_t total, const std::string& file) {
    emit_scan_progress(*app, n, total, file);
  };
  auto waveform = [](const std::filesystem::path& p, unsigned buckets) {
    return media::generate_waveform(p.string(), buckets);
  };
  auto scanned = lib->scan_paths(inputs, progress, waveform, stop);
  if (stop.stop_requested()) return;  // the engine is going: the rest of the scan with it
  if (!scanned) {
    support::log_error(kLog, "[library] Scan failed: {}", scanned.error());
    complete(std::unexpected(scanned.error()));
    return;
  }
  complete({}, scanned->folders_left_out);
  start_backfill(worker, slot, *backfill);
}

}  // namespace

// The open still to be done after a failed one, and when it is tried next.
struct LibraryService::LateOpen {
  std::mutex mutex;  // a leaf: nothing else is taken while it is held
  std::string path;
  std::function<void()> opened;
  bool pending = false;  // not opened yet
  bool trying = false;   // an attempt is queued or running
  std::chrono::steady_clock::time_point due;
  std::chrono::seconds pause{};
  std::string last_error;  // logged once for as long as it stays the reason
};

namespace {

void try_late_open(LibraryService::LateOpen& late, LibrarySlot& slot) {
  std::string path;
  {
    std::lock_guard lock(late.mutex);
    path = late.path;
  }
  auto opened = library::MediaLibrary::open(path);
  std::function<void()> then;
  {
    std::lock_guard lock(late.mutex);
    late.trying = false;
    if (!opened) {
      late.pause = std::min<std::chrono::seconds>(late.pause * 2, kLongestOpenRetry);
      late.due = std::chrono::steady_clock::now() + late.pause;
      if (opened.error() != late.last_error) {
        support::log_warn(kLog, "[library] {} still cannot be opened ({}); trying again, at most every {} s", path,
                          opened.error(), kLongestOpenRetry.count());
        late.last_error = opened.error();
      }
      return;
    }
    late.pending = false;
    then = std::move(late.opened);
  }
  {
    std::lock_guard lock(slot.mutex);
    if (slot.value) return;  // opened meanwhile by another road
    slot.value = std::move(*opened);
  }
  support::log_info(kLog, "[library] Opened {}: the library is ready", path);
  if (then) then();
}

}  // namespace

LibraryService::LibraryService(const Events& events, support::BackgroundWorker& worker)
    : events_(events),
      worker_(worker),
      failures_(std::make_shared<SaveFailures>(events.slot())),
      late_(std::make_shared<LateOpen>()) {}

void LibraryService::open_later(std::string db_path, std::function<void()> opened) {
  std::lock_guard lock(late_->mutex);
  late_->path = std::move(db_path);
  late_->opened = std::move(opened);
  late_->pending = true;
  late_->pause = kFirstOpenRetry;
  late_->due = std::chrono::steady_clock::now() + kFirstOpenRetry;
}

void LibraryService::open_when_due() {
  {
    std::lock_guard lock(late_->mutex);
    if (!late_->pending || late_->trying || std::chrono::steady_clock::now() < late_->due) return;
    late_->trying = true;
  }
  auto posted = worker_.post(kSlowLane, [late = late_, slot = slot_](std::stop_token stop) {
    if (!stop.stop_requested()) try_late_open(*late, *slot);
  });
  if (!posted) {
    // The worker is stopping (or full of scans): the next look tries again.
    std::lock_guard lock(late_->mutex);
    late_->trying = false;
  }
}

std::expected<void, std::string> LibraryService::open(const std::string& db_path) {
  auto opened = library::MediaLibrary::open(db_path);
  std::lock_guard lock(slot_->mutex);
  if (!opened) {
    support::log_error(kLog, "[library] Failed to open database: {}", opened.error());
    slot_->value.reset();
    return std::unexpected(opened.error());
  }
  slot_->value = std::move(*opened);
  return {};
}

std::optional<std::string> LibraryService::file_fault() {
  auto library = handle();
  return library ? library->file_fault() : std::nullopt;
}

std::expected<void, std::string> LibraryService::scan_paths(std::vector<std::string> paths) {
  for (const auto& p : paths)
    if (auto usable = library::check_scan_input(p); !usable) return usable;  // nothing is scanned
  auto posted = worker_.post(kSlowLane, [worker = &worker_, slot = slot_, backfill = backfill_, app = events_.slot(),
                                         failures = failures_, paths = std::move(paths)](std::stop_token stop) {
    run_scan(*worker, slot, backfill, app, *failures, paths, stop);
  });
  if (!posted) support::log_error(kLog, "[library] Scan did not start: {}", posted.error());
  return {};
}

std::expected<library::LibraryStats, std::string> LibraryService::stats() {
  return with_library(*slot_, [](library::MediaLibrary& l) { return l.stats(); });
}

std::expected<std::vector<library::LibraryTrack>, std::string> LibraryService::tracks(
    const library::TrackFilter& filter) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.search(filter); });
}

std::expected<std::vector<library::LibraryTrack>, std::string> LibraryService::search(const std::string& query) {
  library::TrackFilter filter;
  filter.query = query;
  return tracks(filter);
}

std::expected<std::optional<library::LibraryTrack>, std::string> LibraryService::track_by_path(
    const std::string& path) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.get_by_path(path); });
}

std::expected<std::vector<std::string>, std::string> LibraryService::genres() {
  return with_library(*slot_, [](library::MediaLibrary& l) { return l.get_genres(); });
}

std::expected<bool, std::string> LibraryService::update_track(std::int64_t id,
                                                              const library::TrackMetadataUpdate& update) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.update_track(id, update); });
}

std::expected<std::uint64_t, std::string> LibraryService::bulk_update(const std::vector<std::int64_t>& ids,
                                                                      const library::TrackMetadataUpdate& update) {
  return with_library(*slot_, [&](library::MediaLibrary& l) -> std::expected<std::uint64_t, std::string> {
    std::uint64_t changed = 0;
    for (auto id : ids) {
      auto r = l.update_track(id, update);
      if (!r) return std::unexpected(r.error());  // earlier updates stay
      changed += *r ? 1 : 0;
    }
    return changed;
  });
}

std::expected<bool, std::string> LibraryService::relocate_track(const std::string& old_path,
                                                                const std::string& new_path) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.relocate_track(old_path, new_path); });
}

std::expected<std::uint64_t, std::string> LibraryService::relocate_folder(const std::string& old_folder,
                                                                          const std::string& new_folder) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.relocate_folder(old_folder, new_folder); });
}

std::expected<bool, std::string> LibraryService::delete_track(const std::string& path) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.delete_track(path); });
}

std::expected<std::vector<std::string>, std::string> LibraryService::missing_tracks() {
  return with_library(*slot_, [](library::MediaLibrary& l) { return l.get_missing_tracks(); });
}

std::expected<bool, std::string> LibraryService::set_waveform(const std::string& path,
                                                              const std::vector<float>& peaks) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.set_waveform(path, peaks); });
}

}  // namespace app_lib::app
