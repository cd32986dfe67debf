// A folder readable by its owner only (the studio's data folder holds stream passwords).
//
//   if (auto err = support::make_private_folder(dir)) log_error(kLog, "[db] {}", *err);
//
// Creates the folder and every missing parent with mode 0700; an existing folder is left
// as it is. The error names the part that could not be made.
// Thread contract: any thread; blocking file-system calls, never from a callback.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::support {

std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

}  // namespace app_lib::support
