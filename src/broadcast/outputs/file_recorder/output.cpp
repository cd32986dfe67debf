#include "broadcast/outputs/file_recorder/output.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/log.h"
#include "support/regular_file.h"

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
  // The first start of a broadcast begins the file; a reconnection continues it.
  auto opened = support::open_regular_stream(path_.string(),
                                             opened_before_ ? support::FileMode::Append : support::FileMode::Create);
  if (!opened) return std::unexpected(opened.error());
  std::FILE* f = *opened;
  std::setvbuf(f, buffer_, _IOFBF, sizeof buffer_);
  file_ = f;
  opened_before_ = true;
  support::log_info(kLog, "[file_recorder] opened '{}'", id_);
  return {};
}

broadcast::Status FileRecorder::send_encoded(std::span<const std::uint8_t> bytes) {
  if (!file_) return {};
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

void FileRecorder::close_file() {
  if (!file_) return;
  if (std::fflush(file_) != 0)
    support::log_error(kLog, "[file_recorder] flush error for '{}': {}", id_, std::strerror(errno));
  std::fclose(file_);
  file_ = nullptr;
}

void FileRecorder::stop() {
  close_file();
  support::log_info(kLog, "[file_recorder] closed '{}'", id_);
}

}  // namespace app_lib::broadcast::outputs::file_recorder
