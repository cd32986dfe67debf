/*
 * Builds a folder path one component at a time, then checks with stat that the result is a folder.
 */
#include "support/private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace app_lib::support {
namespace {

constexpr mode_t kFolderMode = 0700;

std::string os_error(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace

std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    // EEXIST also covers a plain file of that name: in mid-path the next mkdir fails with ENOTDIR,
    // at the end the S_ISDIR check below catches it.
    if (::mkdir(prefix.c_str(), kFolderMode) == 0 || errno == EEXIST) continue;
    return fmt::format("{}: {}", prefix.string(), os_error(errno));
  }
  struct stat st {};
  // An empty path skips the loop and fails here.
  if (::stat(folder.c_str(), &st) != 0) return fmt::format("{}: {}", folder.string(), os_error(errno));
  if (!S_ISDIR(st.st_mode)) return fmt::format("{}: {}", folder.string(), os_error(ENOTDIR));
  return std::nullopt;
}

}  // namespace app_lib::support
