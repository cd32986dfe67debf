#include "lib/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/log.h"
#include "support/private_folder.h"

namespace app_lib::lib {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr const char* kLockName = "velko.lock";

const char* role_name(StudioRole role) {
  return role == StudioRole::Window ? "window" : "velko-cmd";
}

}  // namespace

std::string FolderInUse::text() const {
  std::string who = !holder                         ? std::string("another velko")
                    : *holder == StudioRole::Window ? std::string("the velko window")
                                                    : std::string("velko-cmd");
  if (pid) who += fmt::format(" (pid {})", *pid);
  return fmt::format("The data folder {} is in use by {}; only one studio may use a data folder at a time",
                     folder.string(), who);
}

FolderInUse read_folder_holder(const std::filesystem::path& folder) {
  FolderInUse in_use{folder, std::nullopt, std::nullopt};
  int fd = ::open((folder / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return in_use;
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return in_use;
  std::string_view record(buf, static_cast<std::size_t>(n));
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(record.data(), record.data() + record.size(), pid);
  if (ec != std::errc() || pid <= 0) return in_use;
  in_use.pid = pid;
  std::string_view role = record.substr(static_cast<std::size_t>(end - record.data()));
  if (role.starts_with(" window")) in_use.holder = StudioRole::Window;
  if (role.starts_with(" velko-cmd")) in_use.holder = StudioRole::Harness;
  return in_use;
}

std::expected<DataFolderLock, FolderInUse> DataFolderLock::take(const std::filesystem::path& folder, StudioRole role) {
  if (auto err = support::make_private_folder(folder)) {
    support::log_warn(kLog, "[studio] Cannot make the data folder, so it is not locked: {}", *err);
    return DataFolderLock(-1);
  }
  // Close-on-exec: a program the studio starts (xdg-open) must not keep the lock, and a
  // restart takes it anew.
  const auto file = folder / kLockName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // a read-only folder
  if (fd < 0) {
    support::log_warn(kLog, "[studio] Cannot open {}, so the data folder is not locked: {}", file.string(),
                      std::strerror(errno));
    return DataFolderLock(-1);
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unexpected(read_folder_holder(folder));
    support::log_warn(kLog, "[studio] Cannot lock {}: {}", file.string(), std::strerror(err));
    return DataFolderLock(-1);
  }
  std::string record = fmt::format("{} {}\n", ::getpid(), role_name(role));
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, record.data(), record.size(), 0) != ssize_t(record.size()))
    support::log_debug(kLog, "[studio] Cannot write the holder into {}: {}", file.string(), std::strerror(errno));
  return DataFolderLock(fd);
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace app_lib::lib
