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
db::WriteResult PlayQueue::reported(db::WriteResult saved, std::string_view where) const {
  if (storage_.save_failures().first_failure(kSaveKind, saved, kNotStored))
    support::log_error(kLog, "[{}] Queue save failed: {}", where, saved.error());
  return saved;
}

db::WriteResult PlayQueue::rewrite(db::VelkoDb& db) const {
  std::uint64_t version = 0;
  auto saved = db.queue_save_all(queue_rows(list_.snapshot(&version)));
  stored_version_ = saved ? std::optional(version) : std::nullopt;
  return saved;
}

template <class Edit>
db::WriteResult PlayQueue::store_change(std::uint64_t version, Edit edit) const {
  return reported(storage_.store([&](db::VelkoDb& db) -> db::WriteResult {
    // A rewrite since (another thread's change, the flush) holds this change already.
    if (stored_version_ && *stored_version_ >= version) return {};
    if (!stored_version_ || *stored_version_ + 1 != version) return rewrite(db);
    auto saved = edit(db);
    stored_version_ = saved ? std::optional(version) : std::nullopt;
    return saved;
  }),
                  "engine");
}

db::WriteResult PlayQueue::save() const {
  return reported(storage_.store([&](db::VelkoDb& db) { return rewrite(db); }), "engine");
}

db::WriteResult PlayQueue::write_to(db::VelkoDb& db) const {
  return reported(rewrite(db), "flush");
}

db::WriteResult PlayQueue::push(library::playlists::PlaylistEntry entry) {
  QueueChange c;
  list_.push(std::move(entry), &c);
  emit_changed();
  return store_change(c.version, [&](db::VelkoDb& db) { return db.queue_insert(to_row(c.entry, c.at), true); });
}

db::WriteResult PlayQueue::push_urgent(library::playlists::PlaylistEntry entry) {
  QueueChange c;
  list_.push_urgent(std::move(entry), &c);
  emit_changed();
  return store_change(c.version,
                      [&](db::VelkoDb& db) { return db.queue_insert(to_row(c.entry, c.at), c.at + 1 == c.size); });
}

void PlayQueue::push_all(std::vector<library::playlists::PlaylistEntry> entries, QueuePriority priority) {
  if (entries.empty()) return;
  list_.push_all(std::move(entries), priority);
  emit_changed();
  db::ignore_failure(save());  // logged and announced by save
}

std::optional<db::WriteResult> PlayQueue::remove(std::size_t index) {
  QueueChange c;
  if (!list_.remove(index, &c)) return std::nullopt;
  emit_changed();
  return store_change(
      c.version, [&](db::VelkoDb& db) { return db.queue_delete(static_cast<std::int64_t>(c.at), c.at == c.size); });
}

std::optional<db::WriteResult> PlayQueue::reorder(std::size_t from, std::size_t to) {
  QueueChange c;
  if (!list_.reorder(from, to, &c)) return std::nullopt;
  emit_changed();
  return store_change(c.version, [&](db::VelkoDb& db) {
    return db.queue_move(static_cast<std::int64_t>(c.at), static_cast<std::int64_t>(c.to));
  });
}

db::WriteResult PlayQueue::clear() {
  list_.clear();
  emit_changed();
  return save();
}

std::optional<QueueEntry> PlayQueue::take_head() {
  QueueChange c;
  auto head = list_.pop_front(&c);
  if (!head) return std::nullopt;
  emit_changed();
  // What left for a deck is stored too, so a restart does not bring it back.
  db::ignore_failure(store_change(c.version, [&](db::VelkoDb& db) {
    return db.queue_delete(0, c.size == 0);
  }));  // logged and announced by store_change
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
