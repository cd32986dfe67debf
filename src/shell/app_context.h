// The fixed configuration the window is built from: identity, window `main`,
// the page's content-security policy and the updater settings. Pure data,
// built once on the context thread at start-up and never changed.
//
//   auto ctx = build_app_context();           // fails only on a build fault
//   if (!ctx) { ... exit 101 ... }
//
// Thread contract: build on any thread; the result is immutable and shareable.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app_lib::shell {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "velko";
  int width = 1440, height = 900;
  int min_width = 1280, min_height = 768;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, visible = true, focus = true, decorations = true;
  bool drag_drop = true, zoom_hotkeys = false;
};

struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;
};

struct AppContext {
  std::string product_name = "velko";
  std::string package_name = "velko";
  std::string version_text;
  SemVer version;
  std::string authors = "velko";
  std::string description;
  std::string identifier;
  WindowConfig window;
  std::string csp;
  UpdaterConfig updater;
  std::string dev_url;
};

inline constexpr std::string_view kAppVersion = "0.21.1";
inline constexpr std::string_view kMainWindowLabel = "main";
// The page's own origin and the command channel's.
inline constexpr std::string_view kAppScheme = "velko";
inline constexpr std::string_view kAppOrigin = "velko://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

std::string_view page_policy();

std::expected<AppContext, std::string> build_app_context();

}  // namespace app_lib::shell
