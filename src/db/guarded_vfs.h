// A layer over SQLite's own unix file system layer for the studio's databases, so that
// other programs may read and back them up (normal locking, the write-ahead index shared
// through its memory-mapped -shm file) while a file that stops being writable never ends
// the process.
//
// Touching a page of the mapped -shm file that the kernel cannot back (the file made
// immutable, a read-only or full file system) raises SIGBUS. The layer notes every region
// SQLite maps; a SIGBUS inside one swaps every region of that database for private
// zeroed memory and marks the database lost: from then on the layer refuses every write
// and truncation of its files (SQLite answers "disk I/O error"), while reads go on from
// what SQLite rebuilds in that private memory. A SIGBUS anywhere else goes to the handler
// that was there before.
//
// It also notes which -wal file SQLite opened for a database, so that a -wal removed or
// replaced under the studio can be found (db/file_watch.h).
//
//   sqlite3_open_v2(path, &conn, flags, guarded_vfs());
//   auto state = guarded_state(sqlite3_db_filename(conn, "main"));
//   if (state->index_lost()) ...
//
// Thread contract: any thread; the signal handler reads only atomics.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app_lib::db {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
};

// What the layer knows of one database file (the name SQLite gives it, a full path).
class GuardedFileState {
 public:
  // True once a region of its write-ahead index failed and was swapped.
  bool index_lost() const { return lost_.load(std::memory_order_acquire); }
  // The -wal file SQLite opened for it, once one was opened.
  std::optional<FileIdentity> wal_opened() const;

  // For the layer itself.
  void mark_lost() { lost_.store(true, std::memory_order_release); }
  void note_wal(FileIdentity id);

 private:
  std::atomic<bool> lost_{false};
  mutable std::mutex mutex_;
  std::optional<FileIdentity> wal_;
};

// The layer's name for sqlite3_open_v2; registered (and the SIGBUS handler installed)
// on the first call. Null when SQLite has no unix layer to build on.
const char* guarded_vfs();

// The one state of the database of that name, shared by every connection to it.
std::shared_ptr<GuardedFileState> guarded_state(const std::string& db_name);

}  // namespace app_lib::db
