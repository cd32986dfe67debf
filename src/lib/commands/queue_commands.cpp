// Play-queue commands.
#include "app/engine.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {

void register_queue_commands(CommandRegistry& registry) {
  using library::playlists::PlaylistEntry;

  registry.add("queue_push", [](CommandContext& ctx, const Args& args) -> Answer {
    auto entry = args.required<PlaylistEntry>("entry");
    if (!entry) return fail(entry);
    ctx.engine->queue_push(std::move(*entry));
    return nullptr;
  });
  registry.add("queue_push_urgent", [](CommandContext& ctx, const Args& args) -> Answer {
    auto entry = args.required<PlaylistEntry>("entry");
    if (!entry) return fail(entry);
    ctx.engine->queue_push_urgent(std::move(*entry));
    return nullptr;
  });
  registry.add("queue_remove", [](CommandContext& ctx, const Args& args) -> Answer {
    auto index = args.required<std::uint64_t>("index");
    if (!index) return fail(index);
    return ctx.engine->queue_remove(*index);
  });
  registry.add("queue_reorder", [](CommandContext& ctx, const Args& args) -> Answer {
    auto from = args.required<std::uint64_t>("from");
    if (!from) return fail(from);
    auto to = args.required<std::uint64_t>("to");
    if (!to) return fail(to);
    return ctx.engine->queue_reorder(*from, *to);
  });
  registry.add("queue_clear", [](CommandContext& ctx, const Args&) -> Answer {
    ctx.engine->queue_clear();
    return nullptr;
  });
  registry.add("queue_peek_next", [](CommandContext& ctx, const Args&) -> Answer {
    auto next = ctx.engine->queue_peek_next();
    return next ? next->to_json() : Json(nullptr);
  });
  registry.add("queue_load_next", [](CommandContext& ctx, const Args& args) -> Answer {
    auto deck = args.required<std::string>("deck");
    if (!deck) return fail(deck);
    ctx.engine->queue_load_next(*deck);
    return nullptr;
  });
  registry.add("queue_snapshot", [](CommandContext& ctx, const Args&) -> Answer {
    return app::queue_to_json(ctx.engine->queue_snapshot());
  });
}

}  // namespace app_lib::lib::commands
