#include "broadcast/outputs/file_recorder/output.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "broadcast/file_append.h"
#include "support/log.h"

namespace app_lib::broadcast::outputs::file_recorder {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

broadcast::Status create_parent_folders(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

broadcast::Status FileRecorder::start() {
  if (auto r = create_parent_folders(path_); !r) return r;
  close_file();
  // The first start of a broadcast begins the file; a start after a failed write
  // continues it from its last whole packet.
  auto opened = support::open_regular_file(
      path_.string(), opened_before_ ? support::FileMode::OpenOrCreate : support::FileMode::CreateUpdate);
  if (!opened) return std::unexpected(opened.error());
  struct stat st {};
  if (::fstat(opened->get(), &st) != 0) return std::unexpected(std::string("cannot read the file's size"));
  file_ = std::move(*opened);
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (size_ == 0) first_packet_.clear();
  first_again_ = opened_before_ && !first_packet_.empty();
  opened_before_ = true;
  support::log_info(kLog, "[file_recorder] opened '{}'", id_);
  return {};
}

broadcast::Status FileRecorder::send_encoded(std::span<const std::uint8_t> bytes) {
  if (file_.get() < 0 || bytes.empty()) return {};
  // After a restart the worker sends the stream's first packet again (a server needs
  // it); this file begins with it already.
  if (std::exchange(first_again_, false) && std::ranges::equal(bytes, first_packet_)) return {};
  if (size_ == 0) {
    if (auto r = append_whole(file_.get(), 0, bytes); !r) return r;
    first_packet_.assign(bytes.begin(), bytes.end());
    stream_.begin(bytes);
    size_ = bytes.size();
    return {};
  }
  const auto out = stream_.prepare(bytes);
  if (auto r = append_whole(file_.get(), size_, out); !r) return r;
  size_ += out.size();
  stream_.written(file_.get(), size_);
  return {};
}

void FileRecorder::close_file() {
  if (file_.get() < 0) return;
  stream_.finish(file_.get(), size_);
  file_ = support::FileDescriptor();
}

void FileRecorder::stop() {
  close_file();
  support::log_info(kLog, "[file_recorder] closed '{}'", id_);
}

}  // namespace app_lib::broadcast::outputs::file_recorder
