// Reading a whole small file that the operator names (a manifest, an import).
//
//   auto text = read_regular_file("/carts/manifest.json");   // expected<string, string>
//   if (!text) return std::unexpected("read manifest: " + text.error());   // "No such file or directory"
//
// Only regular files are read: the open does not wait (a FIFO cannot hang the caller),
// and a folder or device answers an error. Errors are the system's own description.
// Thread contract: blocking file-system calls, any non-real-time thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace app_lib::support {

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace app_lib::support
