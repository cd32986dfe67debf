#include "broadcast/file_append.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/system_error_text.h"

namespace app_lib::broadcast {

namespace {

// The system's text for a write that failed; a write that made no progress counts as
// a full disk, which is the one way a regular file refuses more bytes without an error.
std::string failure_text(ssize_t written) {
  return written < 0 ? support::system_error_text(errno) : support::system_error_text(ENOSPC);
}

std::expected<void, std::string> write_at(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t w = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return std::unexpected(failure_text(w));
    done += static_cast<std::size_t>(w);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> append_whole(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  auto r = write_at(fd, at, bytes);
  if (!r) {
    // Shrinking needs no space: the part that got in goes again.
    while (::ftruncate(fd, static_cast<off_t>(at)) != 0 && errno == EINTR) {
    }
  }
  return r;
}

std::expected<void, std::string> write_over(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  return write_at(fd, at, bytes);
}

}  // namespace app_lib::broadcast
