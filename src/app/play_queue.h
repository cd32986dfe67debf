// The play queue subsystem: the list of tracks waiting to play, announced with the whole
// queue ("queue-changed") and written to the engine database at once on every change: a
// push, remove, move or take as that one edit of the stored rows (the stored queue is
// then what a whole rewrite would have left), anything else, or an edit whose stored
// queue is not the list just before it, as a whole rewrite.
//
//   PlayQueue queue(events, storage);
//   auto stored = queue.push(entry);        // emits, then saves: queued even when not stored
//   if (auto head = queue.take_head()) ...  // emits and saves what is left
//
// Thread contract: any non-real-time thread. The list has its own mutex, taken inside
// the application handle (emit: handle, then list) and inside the database slot (save:
// slot, then list, then the connection). Events and storage belong to the engine and
// outlive this object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/engine_storage.h"
#include "app/events.h"
#include "app/queue.h"
#include "db/write_result.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::app {

class PlayQueue {
 public:
  PlayQueue(const Events& events, const EngineStorage& storage) : events_(events), storage_(storage) {}

  // The entry is queued whatever the database does; the answer is the save's outcome
  // ("Database is not ready or failed to open" without a database).
  [[nodiscard]] db::WriteResult push(library::playlists::PlaylistEntry entry);
  [[nodiscard]] db::WriteResult push_urgent(library::playlists::PlaylistEntry entry);
  // The whole list in one change: one announcement and one stored rewrite; an empty
  // list changes nothing and announces nothing.
  void push_all(std::vector<library::playlists::PlaylistEntry> entries, QueuePriority priority);
  // Nothing for an index out of range (no change, no announcement); else the save's
  // outcome: the change holds in memory either way.
  std::optional<db::WriteResult> remove(std::size_t index);
  std::optional<db::WriteResult> reorder(std::size_t from, std::size_t to);
  db::WriteResult clear();
  // Takes the head entry off the queue, then emits and saves; nothing at all when empty.
  std::optional<QueueEntry> take_head();
  // A cued entry that did not air goes back (BroadcastQueue::put_back), emitted and saved.
  void put_back(QueueEntry entry);
  // BroadcastQueue::exchange_head, emitted and saved when it answered the head.
  std::optional<QueueEntry> exchange_head(QueueEntry& cued);
  std::optional<library::playlists::PlaylistEntry> peek_next() const;
  std::vector<QueueEntry> snapshot() const;

  // "queue-changed" with the whole queue, while a handle is attached.
  void emit_changed() const;
  // Rewrites the stored queue at once from a snapshot. A refused write, or none for
  // want of a database, is logged and announced once for each run of failures
  // (save_failures.h); the queue goes on in memory.
  db::WriteResult save() const;
  // The close-request flush's write, with the database slot already held.
  db::WriteResult write_to(db::VelkoDb& db) const;
  // Start-up: the stored rows whose file still exists.
  void restore();

 private:
  // With the database slot held: the whole list written, its version noted on success.
  db::WriteResult rewrite(db::VelkoDb& db) const;
  // Stores the change that made the list's `version`: `edit` when the stored queue is
  // the version before it, nothing when it is that version or newer, else a rewrite.
  template <class Edit>
  db::WriteResult store_change(std::uint64_t version, Edit edit) const;
  db::WriteResult reported(db::WriteResult saved, std::string_view where) const;

  const Events& events_;
  const EngineStorage& storage_;
  BroadcastQueue list_;
  // The list's version the stored rows show; none when unknown (before the first write,
  // after a failed one). Read and written only with the database slot held.
  mutable std::optional<std::uint64_t> stored_version_;
};

}  // namespace app_lib::app
