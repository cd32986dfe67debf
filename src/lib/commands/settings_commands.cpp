// Application settings commands: get_settings, save_settings, set_compliance_logger.
//
// The settings live only in the engine database under "app_settings"; nothing is
// cached here.
#include "app/engine.h"
#include "app/settings.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {

void register_settings_commands(CommandRegistry& registry) {
  using settings::AppSettings;
  registry.add("get_settings", [](CommandContext& ctx, const Args&) -> Answer {
    return ctx.engine->app_settings().to_json();
  });
  registry.add("save_settings", [](CommandContext& ctx, const Args& args) -> Answer {
    auto s = args.required<AppSettings>("s");
    if (!s) return fail(s);
    ctx.engine->save_app_settings(*s);
    return nullptr;
  });
  registry.add("set_compliance_logger", [](CommandContext& ctx, const Args& args) -> Answer {
    auto enabled = args.required<bool>("enabled");
    if (!enabled) return fail(enabled);
    AppSettings s = ctx.engine->app_settings();
    s.compliance_logger_enabled = *enabled;
    ctx.engine->save_app_settings(s);
    return nullptr;
  });
}

}  // namespace app_lib::lib::commands
