#include "shell/origin.h"

#include <fmt/format.h>

#include "shell/app_context.h"
#include "shell/asset_server.h"

namespace app_lib::shell {
namespace {

// `origin` followed by nothing, a path, a query or a fragment.
bool has_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return has_origin(uri, kAppOrigin);
}

bool navigation_allowed(std::string_view uri) {
  return is_app_uri(uri);
}

bool is_page_download(std::string_view uri) {
  constexpr std::string_view blob = "blob:";
  if (!uri.starts_with(blob)) return false;
  std::string_view rest = uri.substr(blob.size());  // our origin, "/" and the blob's id
  return rest.starts_with(kAppOrigin) && rest.size() > kAppOrigin.size() + 1 && rest[kAppOrigin.size()] == '/';
}

std::expected<IpcTarget, std::string> parse_ipc_uri(std::string_view uri) {
  std::string prefix = std::string(kIpcOrigin) + "/";
  if (!uri.starts_with(prefix)) return std::unexpected(fmt::format("not a command channel address: {}", uri));
  std::string_view encoded = uri.substr(prefix.size());
  auto cut = encoded.find_first_of("?#");
  if (cut != std::string_view::npos) encoded = encoded.substr(0, cut);
  auto decoded = percent_decode(encoded);
  if (!decoded || decoded->empty()) return std::unexpected(std::string("the command channel needs a command name"));
  IpcTarget target;
  target.name = *decoded;
  if (decoded->starts_with("plugin:")) {
    auto bar = decoded->find('|');
    if (bar == std::string::npos || bar == 7 || bar + 1 == decoded->size())
      return std::unexpected(fmt::format("malformed shell operation {}", *decoded));
    target.kind = IpcTarget::Kind::ShellOperation;
    target.area = decoded->substr(7, bar - 7);
    target.operation = decoded->substr(bar + 1);
  }
  return target;
}

bool ipc_caller_allowed(std::string_view page_uri, std::optional<std::string_view> origin_header) {
  if (!is_app_uri(page_uri)) return false;
  return !origin_header || *origin_header == kAppOrigin;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
  constexpr std::string_view kLocal = "file://localhost/", kPlain = "file:///";
  std::string_view rest;
  if (uri.starts_with(kPlain))
    rest = uri.substr(kPlain.size() - 1);
  else if (uri.starts_with(kLocal))
    rest = uri.substr(kLocal.size() - 1);
  else
    return std::nullopt;
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto path = percent_decode(rest);
  if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
  return path;
}

}  // namespace app_lib::shell
