// Application settings commands: get_settings, save_settings, set_compliance_logger,
// and get_session_state (the mixer levels a restarted page starts from).
//
// The settings live only in the engine database under "app_settings"; nothing is
// cached here.
#include "app/deck_mixer.h"
#include "app/settings.h"
#include "app/studio_settings.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

using settings::AppSettings;

// The argument records, one per command.
struct SaveArgs {
  AppSettings s;
  void read(ArgsReader& r) { r.required("s", s); }
};

struct ComplianceEnabledArgs {
  bool enabled = false;
  void read(ArgsReader& r) { r.required("enabled", enabled); }
};

}  // namespace

void register_settings_commands(CommandRegistry& registry) {
  registry.add("get_settings",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.settings->current().to_json(); });
  registry.add("save_settings", with_args<SaveArgs>([](CommandContext& ctx, SaveArgs a) -> Answer {
                 if (auto saved = ctx.settings->save(a.s); !saved) return fail(saved);
                 return nullptr;
               }));
  // The saved mixer state as the engine holds it now, or null before any session exists
  // (nothing restored at start-up, no level set since).
  registry.add("get_session_state", [](CommandContext& ctx, const Args&) -> Answer {
    auto levels = ctx.mixer->session_levels();
    if (!levels) return Json(nullptr);
    return levels->to_json();
  });
  registry.add("set_compliance_logger",
               with_args<ComplianceEnabledArgs>([](CommandContext& ctx, ComplianceEnabledArgs a) -> Answer {
                 AppSettings s = ctx.settings->current();
                 s.compliance_logger_enabled = a.enabled;
                 if (auto saved = ctx.settings->save(s); !saved) return fail(saved);
                 return nullptr;
               }));
}

}  // namespace app_lib::lib::commands
