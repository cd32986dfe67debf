// The play queue: every change is announced with the whole queue and written to the
// database at once.
#include "app/play_queue.h"

#include <filesystem>

#include "db/velko_db.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kSaveKind = "broadcast_queue";
constexpr std::string_view kNotStored = "The play queue was not stored";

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
  q.priority = row.priority == "urgent" ? QueuePriority::Urgent : QueuePriority::Normal;
  return q;
}

// The stored form of the queue: one row per entry, sort order = position.
std::vector<db::DbQueueEntry> queue_rows(const std::vector<QueueEntry>& entries) {
  std::vector<db::DbQueueEntry> rows;
  rows.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) rows.push_back(to_row(entries[i], i));
  return rows;
}

}  // namespace

void PlayQueue::emit_changed() const {
  events_.emit_built("queue-changed", [&] { return queue_to_json(list_.snapshot()); });
}

// The queue goes on in memory when the database refuses it (or there is none); the
// failure is logged and announced once for each run of failures.
db::WriteResult PlayQueue::save() const {
  auto saved = storage_.store([&](db::VelkoDb& db) { return db.queue_save_all(queue_rows(list_.snapshot())); });
  if (storage_.save_failures().first_failure(kSaveKind, saved, kNotStored))
    support::log_error(kLog, "[engine] Queue save failed: {}", saved.error());
  return saved;
}

db::WriteResult PlayQueue::write_to(db::VelkoDb& db) const {
  auto saved = db.queue_save_all(queue_rows(list_.snapshot()));
  if (storage_.save_failures().first_failure(kSaveKind, saved, kNotStored))
    support::log_error(kLog, "[flush] Queue save failed: {}", saved.error());
  return saved;
}

db::WriteResult PlayQueue::push(library::playlists::PlaylistEntry entry) {
  list_.push(std::move(entry));
  emit_changed();
  return save();
}

db::WriteResult PlayQueue::push_urgent(library::playlists::PlaylistEntry entry) {
  list_.push_urgent(std::move(entry));
  emit_changed();
  return save();
}

void PlayQueue::push_all(std::vector<library::playlists::PlaylistEntry> entries, QueuePriority priority) {
  if (entries.empty()) return;
  list_.push_all(std::move(entries), priority);
  emit_changed();
  db::ignore_failure(save());  // logged and announced by save
}

std::optional<db::WriteResult> PlayQueue::remove(std::size_t index) {
  if (!list_.remove(index)) return std::nullopt;
  emit_changed();
  return save();
}

std::optional<db::WriteResult> PlayQueue::reorder(std::size_t from, std::size_t to) {
  if (!list_.reorder(from, to)) return std::nullopt;
  emit_changed();
  return save();
}

db::WriteResult PlayQueue::clear() {
  list_.clear();
  emit_changed();
  return save();
}

std::optional<QueueEntry> PlayQueue::take_head() {
  auto head = list_.pop_front();
  if (!head) return std::nullopt;
  emit_changed();
  // What left for a deck is saved too, so a restart does not bring it back.
  db::ignore_failure(save());  // logged and announced by save
  return head;
}

void PlayQueue::put_back(QueueEntry entry) {
  list_.put_back(std::move(entry));
  emit_changed();
  db::ignore_failure(save());  // logged and announced by save
}

std::optional<QueueEntry> PlayQueue::exchange_head(QueueEntry& cued) {
  auto head = list_.exchange_head(cued);
  if (!head) return std::nullopt;
  emit_changed();
  db::ignore_failure(save());  // logged and announced by save
  return head;
}

std::optional<library::playlists::PlaylistEntry> PlayQueue::peek_next() const {
  return list_.peek_next();
}

std::vector<QueueEntry> PlayQueue::snapshot() const {
  return list_.snapshot();
}

void PlayQueue::restore() {
  // The rows are read under the slot; the files are looked for after it is released.
  auto rows = storage_.with_db([](db::VelkoDb* db) { return db ? std::optional(db->queue_load_all()) : std::nullopt; });
  if (!rows) return;
  std::vector<QueueEntry> kept;
  for (const auto& row : *rows) {
    std::error_code ec;
    if (!std::filesystem::exists(row.path, ec) || ec) {
      support::log_warn(kLog, "[restore] Queue entry missing: {}", row.path);
      continue;
    }
    kept.push_back(from_row(row));
  }
  std::size_t count = kept.size();
  list_.load_from_snapshot(std::move(kept));
  support::log_info(kLog, "[restore] Loaded {} queue entries from DB", count);
}

}  // namespace app_lib::app
