// Whether a database's files are still the files a connection opened and can write. A
// database whose file or -wal was removed (its data folder deleted, a tidy-up script) or
// replaced while it is open goes on writing into the old, unlinked file: every write
// would answer success and be lost with the process. A database whose write-ahead index
// failed (db/guarded_vfs.h) can no longer write at all. The connection asks this before
// every commit and refuses the commit with fault().
//
//   FileWatch watch("/home/u/.local/share/velko/velko.db", state);  // notes the file there now
//   if (auto gone = watch.check()) ... *gone ...   // "The database file … was removed …"
//
// Once a check has found a fault, every later check answers the same text: a file put
// back at the path is not the file this connection writes into.
// Thread contract: any thread; the identity is fixed at construction and the fault is
// set once under a short mutex of its own.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/guarded_vfs.h"

namespace app_lib::db {

class FileWatch {
 public:
  // `state` is what the file layer knows of the database (its -wal, its index); may be null.
  explicit FileWatch(std::string path, std::shared_ptr<GuardedFileState> state = nullptr);
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Looks at the files now: the fault text when the file or its -wal there is not the
  // one opened, or its index failed, else nothing. A database file that could not be
  // looked at when the watch was made is never reported.
  std::optional<std::string> check();
  // The fault found by an earlier check, without looking again.
  std::optional<std::string> fault() const;
  // Whether the write-ahead index failed; cheap enough for every statement.
  bool index_lost() const { return state_ && state_->index_lost(); }
  // Whether the fault found is the -wal's: the database file and the index are still
  // sound, so what the old -wal holds can still be copied into the file.
  bool log_lost() const;

 private:
  struct Found {
    std::string text;
    bool log = false;
  };
  std::optional<Found> look() const;

  std::string path_;
  std::shared_ptr<GuardedFileState> state_;
  bool known_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  mutable std::mutex mutex_;
  std::optional<std::string> fault_;
  bool log_lost_ = false;
};

}  // namespace app_lib::db
