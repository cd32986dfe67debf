/*
 * Picks the per-user data folder from the environment: XDG_DATA_HOME first, then HOME, else
 * nothing.
 */
#include "support/app_handle.h"

#include <cstdlib>

#include "support/environment.h"

namespace app_lib::support {

std::optional<std::filesystem::path> default_app_data_dir() {
  // A relative XDG path is skipped, as the XDG specification asks.
  if (const char* xdg = support::environment_value("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "velko";
  if (const char* home = support::environment_value("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "velko";
  return std::nullopt;
}

}  // namespace app_lib::support
