// What the app's own scheme answers for a request path: the embedded file with
// its content type, the single-page fallback for unknown paths, and for the page
// the content-security policy extended with the script hashes.
//
//   auto served = serve_asset(embedded_assets(), "/settings");   // -> the page
//   respond(served.body, served.content_type, served.policy);
//
// Thread contract: pure functions over an immutable table; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace app_lib::shell {

struct ServedAsset {
  std::string key;  // the record that answered
  std::string body;
  std::string content_type;
  std::string policy;     // set for HTML answers only
  bool fallback = false;  // the page answered for a path that has no file
};

// Percent-decodes a URL path; none when an escape is malformed or decodes to a NUL byte.
std::optional<std::string> percent_decode(std::string_view text);

// The content type of a path by its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

// The page policy with a script-src that admits the app's own files and the given hashes.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// Puts the policy into the page as a meta element, before any of its scripts.
std::string insert_policy_meta(std::string_view html, std::string_view policy);

// The lookup: decoded path without trailing "/", then +".html", then +"/index.html",
// else "/index.html". None only when the table has no page at all.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace app_lib::shell
