/*
 * Builds the two candidate folders for the built-in sounds; just the installed one is checked on
 * disk.
 */
#include "app/sounds_folder.h"

#include <system_error>

namespace app_lib::app {

std::optional<std::filesystem::path> installed_sounds_dir(const std::optional<std::filesystem::path>& resource_dir) {
  if (!resource_dir) return std::nullopt;
  std::filesystem::path sounds = *resource_dir / "sounds";
  // With an error code, a failed check counts as absent instead of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(sounds, ec)) return std::nullopt;
  return sounds;
}

std::filesystem::path development_sounds_dir() {
  return std::filesystem::path(VELKO_SOURCE_DIR) / "web" / "static" / "sounds";
}

}  // namespace app_lib::app
