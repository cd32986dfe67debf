// The play queue subsystem: the list of tracks waiting to play, announced with the whole
// queue ("queue-changed") and written to the engine database at once on every change.
//
//   PlayQueue queue(events, storage);
//   queue.push(entry);                      // emits, then saves
//   if (auto head = queue.take_head()) ...  // emits and saves what is left
//
// Thread contract: any non-real-time thread. The list has its own mutex, taken inside
// the application handle (emit: handle, then list) and inside the database slot (save:
// slot, then list, then the connection). Events and storage belong to the engine and
// outlive this object.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/engine_storage.h"
#include "app/events.h"
#include "app/queue.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::app {

class PlayQueue {
 public:
  PlayQueue(const Events& events, const EngineStorage& storage) : events_(events), storage_(storage) {}

  void push(library::playlists::PlaylistEntry entry);
  void push_urgent(library::playlists::PlaylistEntry entry);
  bool remove(std::size_t index);
  bool reorder(std::size_t from, std::size_t to);
  void clear();
  // Takes the head entry off the queue, then emits and saves; nothing at all when empty.
  std::optional<QueueEntry> take_head();
  std::optional<library::playlists::PlaylistEntry> peek_next() const;
  std::vector<QueueEntry> snapshot() const;

  // "queue-changed" with the whole queue, while a handle is attached.
  void emit_changed() const;
  // Rewrites the stored queue at once from a snapshot, while a database is open; a
  // refused write is logged once (the queue goes on in memory).
  void save() const;
  // The close-request flush's write, with the database slot already held.
  db::WriteResult write_to(db::VelkoDb& db) const;
  // Start-up: the stored rows whose file still exists.
  void restore();

 private:
  const Events& events_;
  const EngineStorage& storage_;
  BroadcastQueue list_;
};

}  // namespace app_lib::app
