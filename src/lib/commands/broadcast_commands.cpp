// Broadcast commands: the streaming configuration, run control, status, profiles and
// the manual now-playing update.
#include "broadcast/config.h"
#include "app/engine.h"
#include "db/broadcast_config.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

Answer done(const std::expected<void, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return nullptr;
}

}  // namespace

void register_broadcast_commands(CommandRegistry& registry) {
  registry.add("configure_broadcast", [](CommandContext& ctx, const Args& args) -> Answer {
    auto cfg = args.required<broadcast::BroadcastCfg>("config");
    if (!cfg) return fail(cfg);
    ctx.engine->configure_broadcast(std::move(*cfg));
    return nullptr;
  });
  registry.add("get_broadcast_config", [](CommandContext& ctx, const Args&) -> Answer {
    return ctx.engine->get_broadcast_cfg().to_json();
  });
  registry.add("start_broadcast", [](CommandContext& ctx, const Args&) -> Answer {
    return done(ctx.engine->start_broadcast());
  });
  registry.add("stop_broadcast", [](CommandContext& ctx, const Args&) -> Answer {
    ctx.engine->stop_broadcast();
    return nullptr;
  });
  registry.add("start_broadcast_output", [](CommandContext& ctx, const Args& args) -> Answer {
    auto id = args.required<std::string>("outputId");
    if (!id) return fail(id);
    return done(ctx.engine->start_broadcast_output(*id));
  });
  registry.add("stop_broadcast_output", [](CommandContext& ctx, const Args& args) -> Answer {
    auto id = args.required<std::string>("outputId");
    if (!id) return fail(id);
    ctx.engine->stop_broadcast_output(*id);
    return nullptr;
  });
  registry.add("get_broadcast_status", [](CommandContext& ctx, const Args&) -> Answer {
    return ctx.engine->broadcast_status().to_json();
  });
  registry.add("save_broadcast_profile", [](CommandContext& ctx, const Args& args) -> Answer {
    auto name = args.required<std::string>("name");
    if (!name) return fail(name);
    auto id = ctx.engine->save_broadcast_profile(*name);
    return id ? Json(*id) : Json(nullptr);
  });
  registry.add("load_broadcast_profile", [](CommandContext& ctx, const Args& args) -> Answer {
    auto id = args.required<std::string>("id");
    if (!id) return fail(id);
    return ctx.engine->load_broadcast_profile(*id);
  });
  registry.add("delete_broadcast_profile", [](CommandContext& ctx, const Args& args) -> Answer {
    auto id = args.required<std::string>("id");
    if (!id) return fail(id);
    return ctx.engine->delete_broadcast_profile(*id);
  });
  registry.add("list_broadcast_profiles", [](CommandContext& ctx, const Args&) -> Answer {
    Json out = Json::array();
    for (const auto& p : ctx.engine->list_broadcast_profiles()) out.push_back(p.to_json());
    return out;
  });
  registry.add("broadcast_update_now_playing", [](CommandContext& ctx, const Args& args) -> Answer {
    auto title = args.required<std::string>("title");
    if (!title) return fail(title);
    auto artist = args.required<std::string>("artist");
    if (!artist) return fail(artist);
    auto album = args.optional<std::string>("album");
    if (!album) return fail(album);
    auto duration = args.optional<double>("durationSecs");
    if (!duration) return fail(duration);
    auto cover = args.optional<std::string>("coverArt");
    if (!cover) return fail(cover);
    auto deck = args.optional<std::string>("deck");
    if (!deck) return fail(deck);
    broadcast::BroadcastNowPlaying record;
    record.title = std::move(*title);
    record.artist = std::move(*artist);
    record.album = std::move(*album);
    record.duration_secs = duration->value_or(0.0);
    record.cover_art = std::move(*cover);
    record.deck = deck->value_or("MANUAL");
    ctx.engine->update_now_playing(std::move(record));
    return nullptr;
  });
}

}  // namespace app_lib::lib::commands
