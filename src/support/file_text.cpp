/*
 * Reads a file whole through one descriptor, which Fd closes on every return path.
 */
#include "support/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/system_error_text.h"

namespace app_lib::support {
namespace {

// Not copyable, since two owners would close the same descriptor number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(support::system_error_text(errno));
  struct stat st {};
  // Asks the open descriptor rather than the path, so the type checked belongs to the file being
  // read.
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(support::system_error_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(support::system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("Not a regular file"));
  std::string text;
  // The size only saves reallocations; the loop reads to the end even if the file has grown.
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; it is simply repeated.
      if (errno == EINTR) continue;
      return std::unexpected(support::system_error_text(errno));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace app_lib::support
