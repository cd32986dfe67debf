// The media library subsystem: the slot's facades, the scan thread with its progress
// events, and the waveform back-fill after it.
#include "app/library_service.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "library/media_library.h"
#include "media/waveform.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::uint64_t kBackfillBatch = 500;
constexpr std::size_t kBackfillBuckets = 200;
constexpr auto kBackfillPause = std::chrono::milliseconds(50);
constexpr const char* kNotReady = "Library not ready";

// Runs `op` on the library under the slot's mutex, or answers "Library not ready".
template <class Op> auto with_library(LibrarySlot& slot, Op op) -> decltype(op(std::declval<library::MediaLibrary&>())) {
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

// Fills missing waveforms one track at a time, taking the slot only around
// each library call so that commands interleave with it.
void backfill_waveforms(const std::shared_ptr<LibrarySlot>& slot) {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(slot->mutex);
    if (slot->value)
      if (auto missing = slot->value->get_tracks_missing_waveform(kBackfillBatch)) paths = std::move(*missing);
  }
  for (const auto& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      if (auto peaks = media::generate_waveform(path, kBackfillBuckets)) {
        std::lock_guard lock(slot->mutex);
        if (slot->value) (void)slot->value->set_waveform(path, *peaks);
      }
    }
    std::this_thread::sleep_for(kBackfillPause);
  }
}

// The scan holds its own order lock, not the library slot: holding the slot
// for a whole scan would make every library command (and with it every
// synchronous command queued behind it, deck transport included) wait for the
// scan to end. The library's own lock still serialises each statement.
void run_scan(const std::shared_ptr<LibrarySlot>& slot, const std::shared_ptr<std::mutex>& scan_order,
              const std::shared_ptr<AppHandleSlot>& app, const std::vector<std::string>& paths) {
  std::lock_guard order(*scan_order);
  std::shared_ptr<library::MediaLibrary> lib = slot->copy();
  if (!lib) {
    support::log_error(kLog, "[library] Library not ready for scan");
    return;
  }
  std::vector<std::filesystem::path> inputs(paths.begin(), paths.end());
  auto progress = [&](std::uint64_t n, std::uint64_t total, const std::string& file) {
    emit_scan_progress(*app, n, total, file);
  };
  auto waveform = [](const std::filesystem::path& p, unsigned buckets) {
    return media::generate_waveform(p.string(), buckets);
  };
  auto result = lib->scan_paths(inputs, progress, waveform);
  if (!result) {
    support::log_error(kLog, "[library] Scan failed: {}", result.error());
    return;
  }
  support::Json done = support::Json::object();
  done["folder"] = "batch";
  emit_to(*app, "library-scan-complete", done);
  auto filler = support::spawn_named("velko-waveform-backfill", [slot] { backfill_waveforms(slot); });
  if (filler)
    filler->detach();
  else
    support::log_error(kLog, "[library] Waveform back-fill did not start: {}", filler.error());
}

}  // namespace

bool LibraryService::open(const std::string& db_path) {
  auto opened = library::MediaLibrary::open(db_path);
  std::lock_guard lock(slot_->mutex);
  if (!opened) {
    support::log_error(kLog, "[library] Failed to open database: {}", opened.error());
    slot_->value.reset();
    return false;
  }
  slot_->value = std::move(*opened);
  return true;
}

void LibraryService::scan_paths(std::vector<std::string> paths) {
  auto scan = support::spawn_named("velko-library-scan", [slot = slot_, order = scan_order_, app = events_.slot(),
                                                          paths = std::move(paths)] { run_scan(slot, order, app, paths); });
  if (scan)
    scan->detach();
  else
    support::log_error(kLog, "[library] Scan did not start: {}", scan.error());
}

std::expected<library::LibraryStats, std::string> LibraryService::stats() {
  return with_library(*slot_, [](library::MediaLibrary& l) { return l.stats(); });
}

std::expected<std::vector<library::LibraryTrack>, std::string> LibraryService::tracks(const library::TrackFilter& filter) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.search(filter); });
}

std::expected<std::optional<library::LibraryTrack>, std::string> LibraryService::track_by_path(const std::string& path) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.get_by_path(path); });
}

std::expected<std::vector<std::string>, std::string> LibraryService::genres() {
  return with_library(*slot_, [](library::MediaLibrary& l) { return l.get_genres(); });
}

std::expected<bool, std::string> LibraryService::update_track(std::int64_t id, const library::TrackMetadataUpdate& update) {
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

std::expected<bool, std::string> LibraryService::relocate_track(const std::string& old_path, const std::string& new_path) {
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

std::expected<bool, std::string> LibraryService::set_waveform(const std::string& path, const std::vector<float>& peaks) {
  return with_library(*slot_, [&](library::MediaLibrary& l) { return l.set_waveform(path, peaks); });
}

}  // namespace app_lib::app
