// Whether a database file is still the file a connection opened. A database whose file
// was removed (its data folder deleted) or replaced (another file put at its path) while
// it is open goes on writing into the old, unlinked file: every write would answer
// success and be lost with the process. The connection asks this before every commit
// and refuses the commit with fault().
//
//   FileWatch watch("/home/u/.local/share/velko/velko.db");   // notes the file there now
//   if (auto gone = watch.check()) ... *gone ...   // "The database file … was removed …"
//
// Once a check has found the file gone or replaced, every later check answers the same
// text: a file put back at the path is not the file this connection writes into.
// Thread contract: any thread; the identity is fixed at construction and the fault is
// set once under a short mutex of its own.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>

namespace app_lib::db {

class FileWatch {
 public:
  explicit FileWatch(std::string path);
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Looks at the path now: the fault text when the file there is not the one first
  // seen, else nothing. A file that could not be looked at when the watch was made is
  // never reported.
  std::optional<std::string> check();
  // The fault found by an earlier check, without looking again.
  std::optional<std::string> fault() const;

 private:
  std::string path_;
  bool known_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  mutable std::mutex mutex_;
  std::optional<std::string> fault_;
};

}  // namespace app_lib::db
