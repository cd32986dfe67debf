// The play queue's list: an ordered list of tracks waiting to play, urgent
// entries ahead of normal ones. The play-queue subsystem (play_queue.h) owns it.
//
//   queue.push(entry);             // back, normal
//   queue.push_urgent(entry);      // after the urgent run at the head
//   auto all = queue.snapshot();   // copies, in order
//
// Thread contract: every operation locks the list for its whole duration;
// any thread except the render callback.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/playlists/entry.h"

namespace app_lib::app {

enum class QueuePriority { Normal, Urgent };

std::string_view priority_text(QueuePriority p);

struct QueueEntry {
  std::string slot_id;  // UUID v4, made when the entry enters the queue
  library::playlists::PlaylistEntry entry;
  QueuePriority priority = QueuePriority::Normal;

  support::Json to_json() const;  // "slotId", "entry", "priority"
  bool operator==(const QueueEntry&) const = default;
};

support::Json queue_to_json(const std::vector<QueueEntry>& entries);

// What one change did, so that it can be stored as that change: the list's version after
// it (every change counts one), where it happened (`to` for a move), the length after it
// and the entry added or taken.
struct QueueChange {
  std::uint64_t version = 0;
  std::size_t at = 0;
  std::size_t to = 0;
  std::size_t size = 0;
  QueueEntry entry;
};

class BroadcastQueue {
 public:
  void push(library::playlists::PlaylistEntry entry, QueueChange* change = nullptr);
  void push_urgent(library::playlists::PlaylistEntry entry, QueueChange* change = nullptr);
  bool remove(std::size_t index, QueueChange* change = nullptr);
  bool reorder(std::size_t from, std::size_t to, QueueChange* change = nullptr);
  void clear();
  // With `version`, the list's version the copy shows.
  std::vector<QueueEntry> snapshot(std::uint64_t* version = nullptr) const;
  std::optional<library::playlists::PlaylistEntry> peek_next() const;
  // Takes the head entry off the queue; empty when there is none.
  std::optional<QueueEntry> pop_front(QueueChange* change = nullptr);
  // Each entry pushed as push() or push_urgent() would, in the given order, under one lock.
  void push_all(std::vector<library::playlists::PlaylistEntry> entries, QueuePriority priority);
  // Puts entries at the head, in the given order, ahead of everything queued.
  void push_front_all(std::vector<QueueEntry> entries);
  // An entry taken off earlier goes back to where its priority puts it among the
  // entries queued now: urgent at the head, normal behind the urgent run.
  void put_back(QueueEntry entry);
  // When the head would air before `cued` (an urgent head, a normal cued entry): `cued`
  // goes back behind the urgent run and the head is taken off and answered; else nothing
  // changes and nothing is answered.
  std::optional<QueueEntry> exchange_head(QueueEntry& cued);
  // Replaces the whole queue, keeping slot ids and priorities (an empty id gets a new one).
  void load_from_snapshot(std::vector<QueueEntry> entries);
  std::size_t size() const;

 private:
  std::size_t urgent_run() const;  // with the lock held
  // With the lock held: counts the change and describes it.
  void note(QueueChange* change, std::size_t at, std::size_t to, const QueueEntry* entry);

  mutable std::mutex mutex_;
  std::deque<QueueEntry> entries_;
  std::uint64_t version_ = 0;
};

}  // namespace app_lib::app
