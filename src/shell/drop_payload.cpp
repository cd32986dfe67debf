/*
 * Converts dragged URIs into local paths, picks out the folders by asking the file system, and
 * wraps both lists with type and position in one JSON object. The functions share no state.
 */
#include "shell/drop_payload.h"

#include <sys/stat.h>

#include "shell/origin.h"

namespace app_lib::shell {

using support::Json;

Json dropped_paths(const std::vector<std::string_view>& uris) {
  Json paths = Json::array();
  for (auto uri : uris)
    if (auto path = file_uri_to_path(uri)) paths.push_back(*path);
  return paths;
}

Json folders_among(const Json& paths) {
  Json folders = Json::array();
  if (!paths.is_array()) return folders;
  for (const auto& p : paths) {
    if (!p.is_string()) continue;
    struct stat st;
    // A path that stat cannot examine, for instance because it no longer exists, is left out
    // silently.
    if (::stat(p.get<std::string>().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(p);
  }
  return folders;
}

Json drag_drop_payload(std::string_view type, int x, int y, const Json& paths, const Json& folders) {
  Json payload = Json::object();
  payload["type"] = std::string(type);
  payload["position"] = Json::object();
  payload["position"]["x"] = x;
  payload["position"]["y"] = y;
  // Anything but an array becomes an empty list, so both fields are arrays in every payload.
  payload["paths"] = paths.is_array() ? paths : Json::array();
  payload["folders"] = folders.is_array() ? folders : Json::array();
  return payload;
}

}  // namespace app_lib::shell
