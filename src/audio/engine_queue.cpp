// The engine's side of the play queue: every change is announced with the whole
// queue and written to the database at once.
#include <filesystem>

#include "audio/engine.h"
#include "db/velko_db.h"
#include "support/log.h"

namespace app_lib::audio {
namespace {

// Changes the play queue, then sends a snapshot of all of it to the app and writes another to the
// database, in that order. Index operations that the queue refuses return false and do neither. At
// startup the rows come back through restore_broadcast_queue, which fills the queue without an
// event or a save. Row conversion is shared with the engine's final flush through queue_rows.
constexpr std::string_view kTarget = "audio::engine";

db::DbQueueEntry to_row(const QueueEntry& q, std::size_t position) {
  db::DbQueueEntry row;
  row.slot_id = q.slot_id;
  row.path = q.entry.path;
  row.title = q.entry.title;
  row.artist = q.entry.artist;
  row.album = q.entry.album;
  row.duration_secs = q.entry.duration_secs;
  row.bpm = q.entry.bpm;
  row.priority = std::string(priority_text(q.priority));
  // The order is the place in the snapshot: three entries get 0, 1 and 2, whatever numbers they
  // had when loaded.
  row.sort_order = static_cast<std::int64_t>(position);
  return row;
}

QueueEntry from_row(const db::DbQueueEntry& row) {
  QueueEntry q;
  q.slot_id = row.slot_id;
  q.entry.path = row.path;
  q.entry.title = row.title;
  q.entry.artist = row.artist;
  q.entry.album = row.album;
  q.entry.duration_secs = row.duration_secs;
  q.entry.bpm = row.bpm;
  // Anything but exactly "urgent" counts as normal, so an empty or unknown text does not fail the
  // restore.
  q.priority = row.priority == "urgent" ? QueuePriority::Urgent : QueuePriority::Normal;
  return q;
}

}  // namespace

std::vector<db::DbQueueEntry> queue_rows(const std::vector<QueueEntry>& entries) {
  std::vector<db::DbQueueEntry> rows;
  rows.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) rows.push_back(to_row(entries[i], i));
  return rows;
}

// Takes the app handle lock itself, so it must not be called with that lock held. Without a handle
// the change goes unannounced.
void AudioEngine::emit_queue_changed() {
  std::lock_guard lock(app_handle->mutex);
  if (!app_handle->value) return;
  app_handle->value->emit("queue-changed", queue_to_json(queue->snapshot()));
}

// Writes on the calling thread and takes db->mutex itself, so a caller must not hold that lock
// already. A failed write is only logged; the queue in memory keeps the change.
void AudioEngine::save_queue_debounced() {
  std::lock_guard lock(db->mutex);
  if (!db->value) return;
  auto saved = db->value->queue_save_all(queue_rows(queue->snapshot()));
  if (!saved) support::log_error(kTarget, "[engine] Queue save failed: {}", saved.error());
}

void AudioEngine::queue_push(library::playlists::PlaylistEntry entry) {
  queue->push(std::move(entry));
  emit_queue_changed();
  save_queue_debounced();
}

void AudioEngine::queue_push_urgent(library::playlists::PlaylistEntry entry) {
  queue->push_urgent(std::move(entry));
  emit_queue_changed();
  save_queue_debounced();
}

bool AudioEngine::queue_remove(std::size_t index) {
  // Nothing changed, so there is nothing to announce or save.
  if (!queue->remove(index)) return false;
  emit_queue_changed();
  save_queue_debounced();
  return true;
}

bool AudioEngine::queue_reorder(std::size_t from, std::size_t to) {
  if (!queue->reorder(from, to)) return false;
  emit_queue_changed();
  save_queue_debounced();
  return true;
}

void AudioEngine::queue_clear() {
  queue->clear();
  emit_queue_changed();
  save_queue_debounced();
}

void AudioEngine::queue_load_next(std::string_view deck) {
  auto head = queue->pop_front();
  // An empty queue leaves the deck with what it holds.
  if (!head) return;
  emit_queue_changed();
  // What left for a deck is saved too, so a restart does not bring it back.
  save_queue_debounced();
  // auto_play is false: the track ends up paused and waits for a play command. Decoding goes on
  // after this returns.
  load_track(is_deck_b(deck), head->entry.path, false);
}

void AudioEngine::restore_broadcast_queue() {
  std::lock_guard lock(db->mutex);
  if (!db->value) return;
  std::vector<QueueEntry> kept;
  for (const auto& row : db->value->queue_load_all()) {
    std::error_code ec;
    // The error_code form does not throw, so a path that cannot be checked is skipped like a
    // missing one and the other entries still load.
    if (!std::filesystem::exists(row.path, ec) || ec) {
      support::log_warn(kTarget, "[restore] Queue entry missing: {}", row.path);
      continue;
    }
    kept.push_back(from_row(row));
  }
  // Counted before the move, after which kept no longer has a dependable size.
  std::size_t count = kept.size();
  queue->load_from_snapshot(std::move(kept));
  support::log_info(kTarget, "[restore] Loaded {} queue entries from DB", count);
}

}  // namespace app_lib::audio
