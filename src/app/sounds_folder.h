// Where the sixteen built-in sounds are: the resource folder's "sounds" when it is
// there (an installed or built application), else the source tree's copy beside the
// page (a development run).
//
//   auto folder = installed_sounds_dir(app->resource_dir()).value_or(development_sounds_dir());
//
// Thread contract: blocking file-system checks, any non-real-time thread.
#pragma once

#include <filesystem>
#include <optional>

namespace app_lib::app {

std::optional<std::filesystem::path> installed_sounds_dir(const std::optional<std::filesystem::path>& resource_dir);
std::filesystem::path development_sounds_dir();

}  // namespace app_lib::app
