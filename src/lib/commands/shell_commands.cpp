// Shell commands: the sounds folder, showing folders to the operator, restarting.
#include <filesystem>
#include <system_error>

#include "app/sounds_folder.h"
#include "app/studio_settings.h"
#include "lib/commands/families.h"
#include "lib/system_open.h"
#include "support/regular_file.h"
#include "support/utf8.h"

namespace app_lib::lib::commands {
namespace {

namespace fs = std::filesystem;

Answer opened(const fs::path& target) {
  if (auto ok = open_path_in_system(target); !ok) return std::unexpected(ok.error());
  return nullptr;
}

Answer get_sounds_dir(CommandContext& ctx, const Args&) {
  if (ctx.app)
    if (auto sounds = app::installed_sounds_dir(ctx.app->resource_dir())) return support::utf8_lossy(sounds->native());
  // Running from the source tree: the page's own copy of the sounds.
  std::error_code ec;
  fs::path dev = fs::canonical(app::development_sounds_dir(), ec);
  if (ec) return std::unexpected("Sounds directory not found: " + ec.message());
  return support::utf8_lossy(dev.native());
}

Answer open_recordings_folder(CommandContext& ctx, const Args&) {
  auto s = ctx.settings->current();
  fs::path folder =
      s.program_recording_dir ? fs::path(*s.program_recording_dir) : ctx.settings->default_recording_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);  // a failure shows up in the opener, not here
  return opened(folder);
}

struct RevealArgs {
  std::optional<std::string> path;
  void read(ArgsReader& r) { r.optional("path", path); }
};

Answer reveal_library_folder(CommandContext& ctx, RevealArgs a) {
  if (a.path)
    if (auto ok = support::refuse_nul_in_path(*a.path); !ok) return fail(ok);
  std::error_code ec;
  if (a.path && fs::exists(fs::path(*a.path), ec)) return opened(fs::path(*a.path));
  fs::path folder = ctx.settings->default_recording_dir().parent_path();
  if (folder.empty()) folder = ".";
  fs::create_directories(folder, ec);
  return opened(folder);
}

}  // namespace

void register_shell_commands(CommandRegistry& registry) {
  registry.add("get_sounds_dir", get_sounds_dir);
  registry.add("open_recordings_folder", open_recordings_folder);
  registry.add("reveal_library_folder", with_args<RevealArgs>(reveal_library_folder));
  registry.add("restart_app", [](CommandContext& ctx, const Args&) -> Answer {
    // The window's restart ends this process before the answer could be delivered.
    if (ctx.app) ctx.app->restart();
    return nullptr;
  });
}

}  // namespace app_lib::lib::commands
