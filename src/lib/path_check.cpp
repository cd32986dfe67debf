#include "lib/path_check.h"

#include "support/regular_file.h"

namespace app_lib::lib {

std::expected<std::string, std::string> validate_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::unexpected(std::string("File path must be absolute"));
  // The system would act on the file named by the text before a NUL.
  if (auto ok = support::refuse_nul_in_path(path); !ok) return std::unexpected(ok.error());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return std::unexpected(std::string("Path traversal not allowed"));
    start = end + 1;
  }
  return std::string(path);
}

}  // namespace app_lib::lib
