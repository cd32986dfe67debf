/*
 * Opens files through one checked route. open_regular_file refuses a NUL, looks at the path with
 * stat, opens it non-blocking, checks the descriptor with fstat, and only then restores blocking
 * mode and empties the file if the mode asks for it. The stream and whole-file functions build on
 * it, and FileDescriptor closes the descriptor when a later step fails.
 */
#include "support/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/system_error_text.h"

namespace app_lib::support {

namespace {

constexpr const char* kNotRegular = "Not a regular file";

std::string system_text(int error) {
  return support::system_error_text(error);
}

int open_flags(FileMode mode) {
  switch (mode) {
    case FileMode::Read:
      return O_RDONLY;
    case FileMode::Update:
      return O_RDWR;
    case FileMode::Create:
      // No O_TRUNC: the open comes before the fstat check, so emptying is left to ftruncate once
      // the file is known to be regular.
      return O_WRONLY | O_CREAT;
    case FileMode::Append:
      return O_WRONLY | O_CREAT | O_APPEND;
    case FileMode::CreateUpdate:
    case FileMode::OpenOrCreate:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

const char* stream_mode(FileMode mode) {
  switch (mode) {
    case FileMode::Read:
      return "rb";
    case FileMode::Update:
      return "r+b";
    case FileMode::Create:
      // fdopen does not truncate, so the "w" only sets the direction; open_regular_file has
      // already emptied the file.
      return "wb";
    case FileMode::Append:
      return "ab";
    case FileMode::CreateUpdate:
      return "w+b";
    case FileMode::OpenOrCreate:
      return "r+b";  // the file is there once opened
  }
  return "rb";
}

bool empties(FileMode mode) {
  return mode == FileMode::Create || mode == FileMode::CreateUpdate;
}

// What to say about a file that is not regular: a folder keeps the system's own text.
std::string not_regular_text(mode_t type) {
  return S_ISDIR(type) ? system_text(EISDIR) : std::string(kNotRegular);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::expected<void, std::string> refuse_nul_in_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInPathText));
  return {};
}

std::expected<FileDescriptor, std::string> open_regular_file(const std::string& path, FileMode mode) {
  if (auto ok = refuse_nul_in_path(path); !ok) return std::unexpected(ok.error());
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0) {
    if (!S_ISREG(before.st_mode)) return std::unexpected(not_regular_text(before.st_mode));
  } else if (errno != ENOENT || (open_flags(mode) & O_CREAT) == 0) {
    // Reached when stat failed for a reason other than a missing file, or when the file is missing
    // and the mode does not create one.
    return std::unexpected(system_text(errno));
  }
  // Non-blocking, so that a FIFO put there since the look cannot hang the open either.
  FileDescriptor fd(::open(path.c_str(), open_flags(mode) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  struct stat opened {};
  // fstat looks at what was really opened; the path may have come to name something else since the
  // stat.
  if (::fstat(fd.get(), &opened) != 0) return std::unexpected(system_text(errno));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(not_regular_text(opened.st_mode));
  int flags = ::fcntl(fd.get(), F_GETFL);
  // Clears only O_NONBLOCK; the other status flags, O_APPEND among them, are written back as they
  // were.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(system_text(errno));
  if (empties(mode) && ::ftruncate(fd.get(), 0) != 0) return std::unexpected(system_text(errno));
  return fd;
}

std::expected<std::FILE*, std::string> open_regular_stream(const std::string& path, FileMode mode) {
  auto fd = open_regular_file(path, mode);
  if (!fd) return std::unexpected(fd.error());
  std::FILE* f = ::fdopen(fd->get(), stream_mode(mode));
  // fd still owns the descriptor here, so a failed fdopen closes it on return; releasing it
  // earlier would leak it.
  if (!f) return std::unexpected(system_text(errno));
  fd->release();  // the stream closes it now
  return f;
}

std::expected<std::string, std::string> read_regular_file(const std::string& path) {
  auto fd = open_regular_file(path, FileMode::Read);
  if (!fd) return std::unexpected(fd.error());
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      // EINTR goes round for another read; any other error drops the text gathered so far.
      return std::unexpected(system_text(errno));
    }
  }
}

}  // namespace app_lib::support
