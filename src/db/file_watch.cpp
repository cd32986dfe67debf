#include "db/file_watch.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

namespace app_lib::db {

FileWatch::FileWatch(std::string path) : path_(std::move(path)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    known_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

std::optional<std::string> FileWatch::check() {
  {
    std::lock_guard lock(mutex_);
    if (fault_ || !known_) return fault_;
  }
  struct stat st {};
  std::optional<std::string> found;
  if (::stat(path_.c_str(), &st) != 0) {
    // Only a missing file (or folder) is a loss; a look that failed for another reason
    // (a full kernel table, an interrupted call) says nothing about the file.
    if (errno == ENOENT || errno == ENOTDIR)
      found = fmt::format(
          "The database file {} was removed while the studio runs (its data folder was deleted or moved): "
          "nothing more can be stored until the studio is restarted",
          path_);
  } else if (st.st_dev != dev_ || st.st_ino != ino_) {
    found = fmt::format(
        "The database file {} was replaced by another file while the studio runs: "
        "nothing more can be stored until the studio is restarted",
        path_);
  }
  std::lock_guard lock(mutex_);
  if (found && !fault_) fault_ = std::move(found);
  return fault_;
}

std::optional<std::string> FileWatch::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

}  // namespace app_lib::db
