/*
 * Claims a data folder by a non-blocking flock on a file inside it and records the holder there.
 * take() prepares the folder, opens the file and tries the lock; the winner then writes its pid
 * and role, and the loser reads them back through read_folder_holder() for the message text()
 * builds. The flock alone decides who owns the folder, and the record only explains a refusal.
 */
#include "lib/data_folder_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "support/log.h"
#include "support/private_folder.h"
#include "support/system_error_text.h"

namespace app_lib::lib {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr const char* kLockName = "velko.lock";

// These words are written into the record and matched again in read_folder_holder(), so both
// places must change together.
const char* role_name(StudioRole role) {
  return role == StudioRole::Window ? "window" : "velko-cmd";
}

}  // namespace

// Copes with a partial record: pid 4242 with the window role gives "the velko window (pid 4242)",
// and with neither known it says "another velko".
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
  auto record = support::read_regular_file((folder / kLockName).string());
  // A record is a pid, a space, a role of at most nine characters and a newline, so anything over
  // 64 bytes was not written by take().
  if (!record || record->size() > 64) return in_use;
  std::string_view text = *record;
  pid_t pid = 0;
  // For "4242 window\n" this yields 4242 and leaves " window\n", which is why the roles below are
  // matched with a leading space and by prefix.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || pid <= 0) return in_use;
  in_use.pid = pid;
  std::string_view role = text.substr(static_cast<std::size_t>(end - text.data()));
  if (role.starts_with(" window")) in_use.holder = StudioRole::Window;
  if (role.starts_with(" velko-cmd")) in_use.holder = StudioRole::Harness;
  return in_use;
}

std::expected<DataFolderLock, FolderInUse> DataFolderLock::take(const std::filesystem::path& folder, StudioRole role) {
  if (auto err = support::make_private_folder(folder)) {
    support::log_warn(kLog, "[studio] Cannot make the data folder, so it is not locked: {}", *err);
    return DataFolderLock(support::FileDescriptor());
  }
  // Opened close-on-exec: a program the studio starts (xdg-open) must not keep the lock,
  // and a restart takes it anew. A read-only folder may still hold the file.
  const std::string file = (folder / kLockName).string();
  auto fd = support::open_regular_file(file, support::FileMode::OpenOrCreate);
  // flock needs no write access, so the lock still excludes others when the record cannot be
  // written.
  if (!fd) fd = support::open_regular_file(file, support::FileMode::Read);
  if (!fd) {
    support::log_warn(kLog, "[studio] Cannot open {}, so the data folder is not locked: {}", file, fd.error());
    return DataFolderLock(support::FileDescriptor());
  }
  // An interrupted call is retried. Only EWOULDBLOCK means another holder; other errors give an
  // object without a lock.
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected(read_folder_holder(folder));
    support::log_warn(kLog, "[studio] Cannot lock {}: {}", file, support::system_error_text(errno));
    return DataFolderLock(support::FileDescriptor());
  }
  std::string record = fmt::format("{} {}\n", ::getpid(), role_name(role));
  ::fchmod(fd->get(), 0600);
  // Truncating first keeps the tail of a longer old record from surviving behind a shorter one. A
  // failure here does not give up the lock.
  if (::ftruncate(fd->get(), 0) != 0 || ::pwrite(fd->get(), record.data(), record.size(), 0) != ssize_t(record.size()))
    support::log_debug(kLog, "[studio] Cannot write the holder into {}: {}", file, support::system_error_text(errno));
  return DataFolderLock(std::move(*fd));
}

}  // namespace app_lib::lib
