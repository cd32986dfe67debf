// Play-queue commands: the play queue, and taking its head onto a deck.
#include "app/deck_feed.h"
#include "app/play_queue.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

// The argument records, one per command (shared where commands take the same keys).
struct EntryArgs {
  library::playlists::PlaylistEntry entry;
  void read(ArgsReader& r) { r.required("entry", entry); }
};

struct QueueIndexArgs {
  std::uint64_t index = 0;
  void read(ArgsReader& r) { r.required("index", index); }
};

struct QueueReorderArgs {
  std::uint64_t from = 0, to = 0;
  void read(ArgsReader& r) { r.required("from", from).required("to", to); }
};

// The deck, and whether the entry plays at once (else it waits on the deck, paused).
struct LoadNextArgs {
  support::Deck deck = support::Deck::A;
  std::optional<bool> auto_play;
  void read(ArgsReader& r) { r.required("deck", deck).optional("autoPlay", auto_play); }
};

// The entry is in the queue either way: a save that failed says so, so that the
// operator knows a restart would lose it.
Answer queued(const db::WriteResult& stored) {
  if (!stored) return std::unexpected(fmt::format("Queued, but not stored: {}", stored.error()));
  return nullptr;
}

// A change of the queue answers whether it was made; one the database did not store
// says so like a push ("Removed, but not stored: …"), the change holding in memory.
Answer changed(std::string_view what, const std::optional<db::WriteResult>& stored) {
  if (!stored) return false;
  if (!*stored) return std::unexpected(fmt::format("{}, but not stored: {}", what, stored->error()));
  return true;
}

}  // namespace

void register_queue_commands(CommandRegistry& registry) {
  registry.add("queue_push", with_args<EntryArgs>([](CommandContext& ctx, EntryArgs a) -> Answer {
                 return queued(ctx.queue->push(std::move(a.entry)));
               }));
  registry.add("queue_push_urgent", with_args<EntryArgs>([](CommandContext& ctx, EntryArgs a) -> Answer {
                 return queued(ctx.deck_feed->push_urgent(std::move(a.entry)));
               }));
  registry.add("queue_remove", with_args<QueueIndexArgs>([](CommandContext& ctx, QueueIndexArgs a) -> Answer {
                 return changed("Removed", ctx.queue->remove(a.index));
               }));
  registry.add("queue_reorder", with_args<QueueReorderArgs>([](CommandContext& ctx, QueueReorderArgs a) -> Answer {
                 return changed("Moved", ctx.queue->reorder(a.from, a.to));
               }));
  registry.add("queue_clear", [](CommandContext& ctx, const Args&) -> Answer {
    auto stored = ctx.queue->clear();
    if (!stored) return std::unexpected(fmt::format("Cleared, but not stored: {}", stored.error()));
    return nullptr;
  });
  registry.add("queue_peek_next", [](CommandContext& ctx, const Args&) -> Answer {
    auto next = ctx.queue->peek_next();
    return next ? next->to_json() : Json(nullptr);
  });
  registry.add("queue_load_next", with_args<LoadNextArgs>([](CommandContext& ctx, LoadNextArgs a) -> Answer {
                 auto taken = ctx.deck_feed->load_next_from_queue(a.deck, a.auto_play.value_or(false));
                 return taken ? taken->to_json() : Json(nullptr);
               }));
  registry.add("queue_snapshot",
               [](CommandContext& ctx, const Args&) -> Answer { return app::queue_to_json(ctx.queue->snapshot()); });
}

}  // namespace app_lib::lib::commands
