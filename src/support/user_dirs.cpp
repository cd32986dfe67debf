/*
 * Picks a folder by falling through a list of sources, each tried only when the one before gave
 * nothing. The desktop's settings file comes first, then the home variables, then the caller's
 * relative path. Lines of the settings file that do not fit the expected form are skipped, not
 * reported.
 */
#include "support/user_dirs.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>

#include "support/environment.h"
#include "support/regular_file.h"

namespace app_lib::support {

namespace fs = std::filesystem;

namespace {
// An empty variable counts as unset, so the next source gets its turn.
std::optional<std::string> env(const char* name) {
  const char* v = support::environment_value(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::optional<fs::path> user_music_dir() {
  auto home = env("HOME");
  fs::path config;
  if (auto xdg = env("XDG_CONFIG_HOME"))
    config = *xdg;
  else if (home)
    config = fs::path(*home) / ".config";
  else
    return std::nullopt;

  // An unreadable file becomes an empty text, so the loop finds nothing and the answer is nullopt.
  std::istringstream in(read_regular_file((config / "user-dirs.dirs").string()).value_or(""));
  std::string line;
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_MUSIC_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      if (!home) continue;
      std::string rest = value.substr(5);
      // "$HOME/Music" leaves "/Music" and passes; "$HOMEX/Music" leaves "X/Music" and is skipped.
      if (!rest.empty() && rest.front() != '/') continue;
      value = *home + rest;
    } else if (value.empty() || value.front() != '/') {
      continue;
    }
    // No break here: the last usable entry wins.
    found = fs::path(value);
  }
  if (!found) return std::nullopt;
  auto same_folder = [](const fs::path& a, const fs::path& b) {
    // Appending an empty component adds a trailing slash where there is none, so "/home/u" equals
    // "/home/u/".
    return (a.lexically_normal() / "").native() == (b.lexically_normal() / "").native();
  };
  if (home && same_folder(*found, *home)) return std::nullopt;
  return found;
}

fs::path studio_folder(std::string_view leaf, std::string_view relative_fallback, bool ask_music_dir) {
  fs::path folder;
  if (auto music = ask_music_dir ? user_music_dir() : std::nullopt)
    folder = *music / "Velko" / leaf;
  else if (auto home = env("HOME"))
    folder = fs::path(*home) / "Music" / "Velko" / leaf;
  else if (auto profile = env("USERPROFILE"))
    folder = fs::path(*profile) / "Music" / "Velko" / leaf;
  else
    folder = fs::path(relative_fallback);
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

}  // namespace app_lib::support
