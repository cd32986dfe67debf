/*
 * Compares what stat reports at a path with the device and inode numbers recorded earlier, and
 * turns the first mismatch into a message that then sticks. The constructor records the main
 * file's identity, while the -wal identity and the index state are read from the shared
 * GuardedFileState. check() runs look() and stores its result under the mutex; fault() and
 * log_lost() only read what was stored.
 */
#include "db/file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "support/system_error_text.h"

namespace app_lib::db {

namespace {

constexpr const char* kUntilRestart = "nothing more can be stored until the studio is restarted";

// Only a missing file (or folder) is a loss; a look that failed for another reason (a
// full kernel table, an interrupted call) says nothing about the file.
bool missing(int err) {
  // ENOTDIR counts too: it means a parent in the path is no longer a folder, so the file cannot be
  // there either.
  return err == ENOENT || err == ENOTDIR;
}

// Why the -shm file cannot be written, as the system says it ("Operation not permitted"
// for an immutable file, "Read-only file system").
std::string index_reason(const std::string& shm) {
  int fd = ::open(shm.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return support::system_error_text(errno);
  ::close(fd);
  return "the system could not keep a page of it";
}

}  // namespace

FileWatch::FileWatch(std::string path, std::shared_ptr<GuardedFileState> state)
    : path_(std::move(path)), state_(std::move(state)) {
  struct stat st {};
  // If this fails, known_ stays false and look() skips the main file, but it still tests the index
  // and the -wal.
  if (::stat(path_.c_str(), &st) == 0) {
    known_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

std::optional<FileWatch::Found> FileWatch::look() const {
  struct stat st {};
  if (known_) {
    if (::stat(path_.c_str(), &st) != 0) {
      if (missing(errno))
        return Found{fmt::format(
            "The database file {} was removed while the studio runs (its data folder was deleted or moved): {}", path_,
            kUntilRestart)};
    } else if (st.st_dev != dev_ || st.st_ino != ino_) {
      return Found{fmt::format("The database file {} was replaced by another file while the studio runs: {}", path_,
                               kUntilRestart)};
    }
  }
  if (!state_) return std::nullopt;
  // Tested before the -wal, so when both have failed the index is reported and log_lost() stays
  // false.
  if (state_->index_lost()) {
    const std::string shm = path_ + "-shm";
    return Found{
        fmt::format("The database index {} can no longer be written ({}): {}", shm, index_reason(shm), kUntilRestart)};
  }
  if (auto wal = state_->wal_opened()) {
    const std::string file = path_ + "-wal";
    if (::stat(file.c_str(), &st) != 0) {
      if (missing(errno))
        return Found{fmt::format("The database log {} was removed while the studio runs: {}", file, kUntilRestart),
                     true};
    } else if (st.st_dev != wal->dev || st.st_ino != wal->ino) {
      return Found{fmt::format("The database log {} was replaced by another file while the studio runs: {}", file,
                               kUntilRestart),
                   true};
    }
  }
  return std::nullopt;
}

std::optional<std::string> FileWatch::check() {
  {
    std::lock_guard lock(mutex_);
    if (fault_) return fault_;
  }
  // Runs without the mutex, so slow file system calls do not block fault() or log_lost(). Two
  // threads may both look; the second test of fault_ below keeps the first stored result.
  std::optional<Found> found = look();
  std::lock_guard lock(mutex_);
  if (found && !fault_) {
    fault_ = std::move(found->text);
    log_lost_ = found->log;
  }
  return fault_;
}

bool FileWatch::log_lost() const {
  std::lock_guard lock(mutex_);
  return log_lost_;
}

std::optional<std::string> FileWatch::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

}  // namespace app_lib::db
