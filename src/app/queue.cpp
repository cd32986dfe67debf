/*
 * Holds the waiting tracks in a deque behind one mutex and turns them into JSON for the callers.
 * Each operation that changes the list locks, edits the deque and then calls note, which raises
 * the version; a refused one returns before that, so its version stays. The length of the urgent
 * run is not stored but counted afresh from the head, so it stays right after a reorder has moved
 * entries across it. Slot ids are made on entry, and entries that come back without one get a new
 * one.
 */
#include "app/queue.h"

#include "support/json_record.h"
#include "support/uuid.h"

namespace app_lib::app {

std::string_view priority_text(QueuePriority p) {
  return p == QueuePriority::Urgent ? "urgent" : "normal";
}

support::Json QueueEntry::to_json() const {
  return support::RecordWriter()
      .field("slotId", slot_id)
      .field("entry", entry)
      .field("priority", priority_text(priority))
      .done();
}

support::Json queue_to_json(const std::vector<QueueEntry>& entries) {
  return support::write_json(entries);
}

// Must run with the edit already made, because the size it reports is read from the deque here.
// The version rises even when the caller passes no change record.
void BroadcastQueue::note(QueueChange* change, std::size_t at, std::size_t to, const QueueEntry* entry) {
  ++version_;
  if (!change) return;
  change->version = version_;
  change->at = at;
  change->to = to;
  change->size = entries_.size();
  if (entry) change->entry = *entry;
}

void BroadcastQueue::push(library::playlists::PlaylistEntry entry, QueueChange* change) {
  std::lock_guard lock(mutex_);
  entries_.push_back(QueueEntry{support::uuid_v4(), std::move(entry), QueuePriority::Normal});
  // The pointer into the deque stays valid because the lock is still held and nothing is inserted
  // before note copies the entry.
  note(change, entries_.size() - 1, 0, &entries_.back());
}

void BroadcastQueue::push_urgent(library::playlists::PlaylistEntry entry, QueueChange* change) {
  std::lock_guard lock(mutex_);
  // Only the unbroken run of urgent entries at the head counts: urgent entries
  // added one after another keep their order, all ahead of every normal one.
  std::size_t k = urgent_run();
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(k),
                  QueueEntry{support::uuid_v4(), std::move(entry), QueuePriority::Urgent});
  // With [U1, N1, N2] the run is 1, so the new entry lands at index 1, behind U1. With [N1, U1]
  // the run is 0 and it goes to the head.
  note(change, k, 0, &entries_[k]);
}

void BroadcastQueue::push_all(std::vector<library::playlists::PlaylistEntry> entries, QueuePriority priority) {
  std::lock_guard lock(mutex_);
  if (priority == QueuePriority::Normal) {
    // The whole batch counts as one version step, however many entries it holds.
    for (auto& e : entries) entries_.push_back(QueueEntry{support::uuid_v4(), std::move(e), QueuePriority::Normal});
    note(nullptr, 0, 0, nullptr);
    return;
  }
  // One after another after the urgent run, so the first given ends up nearest the head.
  std::size_t k = 0;
  while (k < entries_.size() && entries_[k].priority == QueuePriority::Urgent) ++k;
  // Collected first and inserted in one go: inserting them singly at the same index k would
  // reverse their order.
  std::vector<QueueEntry> urgent;
  urgent.reserve(entries.size());
  for (auto& e : entries) urgent.push_back(QueueEntry{support::uuid_v4(), std::move(e), QueuePriority::Urgent});
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(k), std::make_move_iterator(urgent.begin()),
                  std::make_move_iterator(urgent.end()));
  note(nullptr, 0, 0, nullptr);
}

bool BroadcastQueue::remove(std::size_t index, QueueChange* change) {
  std::lock_guard lock(mutex_);
  // The index is unsigned, so this one test also covers the empty queue.
  if (index >= entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  note(change, index, 0, nullptr);
  return true;
}

bool BroadcastQueue::reorder(std::size_t from, std::size_t to, QueueChange* change) {
  std::lock_guard lock(mutex_);
  if (from >= entries_.size() || to >= entries_.size()) return false;
  // The target is the index after the removal: moving 0 to 2 in [A, B, C, D] leaves [B, C, D] and
  // then gives [B, C, A, D]. The entry keeps its priority, so a normal one moved to the head makes
  // the urgent run 0.
  QueueEntry moved = std::move(entries_[from]);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(from));
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  note(change, from, to, nullptr);
  return true;
}

void BroadcastQueue::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  note(nullptr, 0, 0, nullptr);
}

std::vector<QueueEntry> BroadcastQueue::snapshot(std::uint64_t* version) const {
  std::lock_guard lock(mutex_);
  // Read under the same lock as the copy, so the number and the entries belong together.
  if (version) *version = version_;
  return {entries_.begin(), entries_.end()};
}

std::optional<library::playlists::PlaylistEntry> BroadcastQueue::peek_next() const {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  // A copy, since another thread may take the head as soon as the lock is released; a later
  // pop_front may therefore answer a different entry.
  return entries_.front().entry;
}

std::optional<QueueEntry> BroadcastQueue::pop_front(QueueChange* change) {
  std::lock_guard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  QueueEntry head = std::move(entries_.front());
  entries_.pop_front();
  note(change, 0, 0, nullptr);
  return head;
}

void BroadcastQueue::push_front_all(std::vector<QueueEntry> entries) {
  std::lock_guard lock(mutex_);
  for (auto& e : entries)
    if (e.slot_id.empty()) e.slot_id = support::uuid_v4();
  // Priorities are not looked at here: normal entries placed at the head end the urgent run before
  // it starts, and the next urgent push then goes ahead of them.
  entries_.insert(entries_.begin(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  note(nullptr, 0, 0, nullptr);
}

// Counts up to the first normal entry; urgent ones behind it are not part of the run. It takes no
// lock itself, because the mutex is not recursive and its callers already hold it.
std::size_t BroadcastQueue::urgent_run() const {
  std::size_t k = 0;
  while (k < entries_.size() && entries_[k].priority == QueuePriority::Urgent) ++k;
  return k;
}

void BroadcastQueue::put_back(QueueEntry entry) {
  std::lock_guard lock(mutex_);
  if (entry.slot_id.empty()) entry.slot_id = support::uuid_v4();
  const std::size_t at = entry.priority == QueuePriority::Urgent ? 0 : urgent_run();
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  note(nullptr, 0, 0, nullptr);
}

std::optional<QueueEntry> BroadcastQueue::exchange_head(QueueEntry& cued) {
  std::lock_guard lock(mutex_);
  // The emptiness test comes first because front() on an empty deque is undefined. On refusal the
  // cued entry has not been moved from, so the caller still has it whole.
  if (entries_.empty() || entries_.front().priority != QueuePriority::Urgent || cued.priority == QueuePriority::Urgent)
    return std::nullopt;
  QueueEntry head = std::move(entries_.front());
  entries_.pop_front();
  // The run is counted after the head has gone: with [U1, U2, N1] and a cued C, U1 is answered and
  // the queue becomes [U2, C, N1].
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(urgent_run()), std::move(cued));
  note(nullptr, 0, 0, nullptr);
  return head;
}

void BroadcastQueue::load_from_snapshot(std::vector<QueueEntry> entries) {
  std::lock_guard lock(mutex_);
  entries_.clear();
  for (auto& e : entries) {
    if (e.slot_id.empty()) e.slot_id = support::uuid_v4();
    entries_.push_back(std::move(e));
  }
  // The version goes on counting from its old value instead of restarting with the loaded list.
  note(nullptr, 0, 0, nullptr);
}

std::size_t BroadcastQueue::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace app_lib::app
