#include "shell/drop_payload.h"

#include "shell/origin.h"

namespace app_lib::shell {

using support::Json;

Json dropped_paths(const std::vector<std::string_view>& uris) {
  Json paths = Json::array();
  for (auto uri : uris)
    if (auto path = file_uri_to_path(uri)) paths.push_back(*path);
  return paths;
}

Json drag_drop_payload(std::string_view type, int x, int y, const Json& paths) {
  Json payload = Json::object();
  payload["type"] = std::string(type);
  payload["position"] = Json::object();
  payload["position"]["x"] = x;
  payload["position"]["y"] = y;
  payload["paths"] = paths.is_array() ? paths : Json::array();
  return payload;
}

}  // namespace app_lib::shell
