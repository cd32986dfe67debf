// The one way the program opens a file: only a regular file is opened, and a path
// holding a NUL is refused. A FIFO would block the opener (and every command behind
// it) until some writer came; a device such as /dev/zero or /dev/urandom would feed
// bytes without end; a NUL would make the system act on the file named by the text
// before it.
//
//   auto fd = open_regular_file(path, FileMode::Read);      // expected<FileDescriptor, string>
//   if (!fd) return fail(fd.error());                       // "Not a regular file", "No such file or directory"
//   int raw = fd->release();                                // hand it to a library that closes it
//   auto f = open_regular_stream(path, FileMode::Create);   // expected<std::FILE*, string>; fclose it
//   auto text = read_regular_file(config);                  // expected<string, string>
//   if (auto ok = refuse_nul_in_path(text); !ok) ...        // "File path must not contain a NUL character"
//
// The file is opened without blocking, checked with fstat and only then switched to
// blocking reads and writes; it is looked at before the open as well, so that no device
// or FIFO is opened at all (opening one may itself have effects). Create and
// CreateUpdate empty the file only after the check.
// Thread contract: any thread except a real-time callback; blocking file-system calls.
#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace app_lib::support {

enum class FileMode {
  Read,          // read only ("rb")
  Update,        // read and write an existing file ("r+b")
  Create,        // write, created when missing, emptied ("wb")
  Append,        // write at the end, created when missing ("ab")
  CreateUpdate,  // read and write, created when missing, emptied ("w+b")
};

// Owns one open file descriptor; closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Gives the descriptor up: the caller (or the library it is handed to) closes it.
  int release();

 private:
  int fd_ = -1;
};

inline constexpr std::string_view kNulInPathText = "File path must not contain a NUL character";

std::expected<void, std::string> refuse_nul_in_path(std::string_view path);

// Errors: the NUL text, "Not a regular file", or the system's text for the failed call
// ("No such file or directory", "Is a directory", "Permission denied", ...).
std::expected<FileDescriptor, std::string> open_regular_file(const std::string& path, FileMode mode);

// The same as a C stream in the mode's fopen form.
std::expected<std::FILE*, std::string> open_regular_stream(const std::string& path, FileMode mode);

// The whole content of a regular file.
std::expected<std::string, std::string> read_regular_file(const std::string& path);

}  // namespace app_lib::support
