// One studio per data folder: the window or velko-cmd that holds a folder's lock is the
// only process that opens its databases. The lock is an flock on "velko.lock" in the
// folder, so it goes with the process however that ends (kill -9 included); the file
// names the holder ("<pid> window" or "<pid> velko-cmd") for the one that is refused.
//
//   auto lock = DataFolderLock::take(folder, StudioRole::Harness);
//   if (!lock) { std::cerr << lock.error().text() << '\n'; return 101; }
//   ... the engine runs while `lock` lives ...
//
// A folder that cannot be made or a lock file that cannot be opened takes nothing and
// refuses nothing (the engine then reports its database); only another holder refuses.
// Thread contract: take() and the record on any one thread; the object is only held.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::lib {

enum class StudioRole {
  Window,   // velko-desktop: a second window raises this one
  Harness,  // velko-cmd
};

// Why a folder's lock was refused: who holds it, as its lock file says.
struct FolderInUse {
  std::filesystem::path folder;
  std::optional<pid_t> pid;  // absent while the holder has not written its record yet
  std::optional<StudioRole> holder;
  std::string text() const;  // the error the refused front door answers
};

class DataFolderLock {
 public:
  static std::expected<DataFolderLock, FolderInUse> take(const std::filesystem::path& folder, StudioRole role);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  ~DataFolderLock();

  bool held() const { return fd_ >= 0; }

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads the holder's record ("<pid> window"); what it says, absent parts when it does not.
FolderInUse read_folder_holder(const std::filesystem::path& folder);

}  // namespace app_lib::lib
