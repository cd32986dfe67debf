// Which addresses belong to the app: the page's own origin (velko://localhost),
// the command channel (ipc://localhost/<name>), and what a channel request names.
//
//   auto target = parse_ipc_uri("ipc://localhost/plugin%3Awindow%7Cmaximize");
//   // -> ShellOperation{area "window", operation "maximize"}
//
// Thread contract: pure; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::shell {

// True for the page's own origin and nothing else (no other host, port or user part).
bool is_app_uri(std::string_view uri);

// Where the window may navigate: only to the app's own pages.
bool navigation_allowed(std::string_view uri);

// A file the page itself offers for download: a blob it made ("blob:velko://localhost/<id>").
// Such a navigation becomes a download, never a page.
bool is_page_download(std::string_view uri);

struct IpcTarget {
  enum class Kind { Command, ShellOperation };
  Kind kind = Kind::Command;
  std::string name;       // the command name, or "plugin:area|operation"
  std::string area;       // shell operations only
  std::string operation;  // shell operations only
};

// The target of a request to the command channel; an error for any other address.
std::expected<IpcTarget, std::string> parse_ipc_uri(std::string_view uri);

// A channel request is served only when it comes from our page: the view shows the
// app's own origin and the request's Origin header, when present, is that origin.
bool ipc_caller_allowed(std::string_view page_uri, std::optional<std::string_view> origin_header);

// A local file dropped on the window: "file:///a%20b.mp3" -> "/a b.mp3"; none for any
// other kind of address (other hosts, other schemes, relative or malformed paths).
std::optional<std::string> file_uri_to_path(std::string_view uri);

}  // namespace app_lib::shell
