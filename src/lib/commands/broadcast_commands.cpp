// Broadcast commands: the streaming configuration, run control, status, profiles and
// the manual now-playing update.
#include "app/broadcast_control.h"
#include "app/now_playing.h"
#include "broadcast/config.h"
#include "db/broadcast_config.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

// Maps an operation without a value to the bridge's convention: null when it succeeded, its text
// as the command's error when not.
Answer done(const std::expected<void, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return nullptr;
}

// The argument records, one per command (shared where commands take the same keys).
struct ConfigArgs {
  // The configuration arrives as one complete record under a single key, not as a patch, so a
  // command that changes one setting still sends them all in this argument.
  broadcast::BroadcastCfg config;
  void read(ArgsReader& r) { r.required("config", config); }
};

struct OutputArgs {
  std::string output_id;
  void read(ArgsReader& r) { r.required("outputId", output_id); }
};

struct NameArgs {
  std::string name;
  void read(ArgsReader& r) { r.required("name", name); }
};

// Only title and artist must be given. They are read first, so when several arguments are at
// fault, one of these two is reported before any of the optional ones.
struct NowPlayingArgs {
  std::string title, artist;
  std::optional<std::string> album;
  std::optional<double> duration_secs;
  // The deck is kept as plain text here and not read as support::Deck, which knows only A and B
  // and could not carry the "MANUAL" used below.
  std::optional<std::string> cover_art, deck;
  void read(ArgsReader& r) {
    r.required("title", title)
        .required("artist", artist)
        .optional("album", album)
        .optional("durationSecs", duration_secs)
        .optional("coverArt", cover_art)
        .optional("deck", deck);
  }
};

}  // namespace

// The handlers call through ctx.broadcast and ctx.now_playing directly, so they expect a context
// built from an engine. Those that can fail answer the error text; the others answer null or the
// value's JSON.
void register_broadcast_commands(CommandRegistry& registry) {
  registry.add("configure_broadcast", with_args<ConfigArgs>([](CommandContext& ctx, ConfigArgs a) -> Answer {
                 return done(ctx.broadcast->configure(std::move(a.config)));
               }));
  registry.add("get_broadcast_config",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.broadcast->config().to_json(); });
  registry.add("start_broadcast",
               [](CommandContext& ctx, const Args&) -> Answer { return done(ctx.broadcast->start()); });
  registry.add("stop_broadcast", [](CommandContext& ctx, const Args&) -> Answer {
    // Stopping reports no result to the caller: the answer is null as soon as the call returns.
    ctx.broadcast->stop();
    return nullptr;
  });
  registry.add("start_broadcast_output", with_args<OutputArgs>([](CommandContext& ctx, OutputArgs a) -> Answer {
                 return done(ctx.broadcast->start_output(a.output_id));
               }));
  registry.add("stop_broadcast_output", with_args<OutputArgs>([](CommandContext& ctx, OutputArgs a) -> Answer {
                 ctx.broadcast->stop_output(a.output_id);
                 return nullptr;
               }));
  registry.add("get_broadcast_status",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.broadcast->status().to_json(); });
  registry.add("save_broadcast_profile", with_args<NameArgs>([](CommandContext& ctx, NameArgs a) -> Answer {
                 // The answer is the profile's id, not null, since the load and delete commands
                 // address a profile by id and not by the name given here.
                 auto id = ctx.broadcast->save_profile(a.name);
                 if (!id) return fail(id);
                 return Json(*id);
               }));
  registry.add("load_broadcast_profile", with_args<IdArgs>([](CommandContext& ctx, IdArgs a) -> Answer {
                 // The result is returned as it comes, without the unwrapping done for the delete
                 // command.
                 return ctx.broadcast->load_profile(a.id);
               }));
  registry.add("delete_broadcast_profile", with_args<IdArgs>([](CommandContext& ctx, IdArgs a) -> Answer {
                 // An error becomes the command's error; the value inside is the answer, so the
                 // caller should look at it as well as at the success of the command.
                 auto deleted = ctx.broadcast->delete_profile(a.id);
                 if (!deleted) return fail(deleted);
                 return Json(*deleted);
               }));
  registry.add("list_broadcast_profiles", [](CommandContext& ctx, const Args&) -> Answer {
    // Starts as an array so that a list without profiles answers [] and not null.
    Json out = Json::array();
    for (const auto& p : ctx.broadcast->list_profiles()) out.push_back(p.to_json());
    return out;
  });
  registry.add("broadcast_update_now_playing",
               with_args<NowPlayingArgs>([](CommandContext& ctx, NowPlayingArgs a) -> Answer {
                 broadcast::BroadcastNowPlaying record;
                 record.title = std::move(a.title);
                 record.artist = std::move(a.artist);
                 record.album = std::move(a.album);
                 // A missing duration and an explicit 0 both end as 0.0, so whoever receives the
                 // record cannot tell them apart. Album and cover art get no such default and are
                 // moved over as read.
                 record.duration_secs = a.duration_secs.value_or(0.0);
                 record.cover_art = std::move(a.cover_art);
                 // An update that names no deck is marked "MANUAL"; a deck text that is given is
                 // passed on unchecked against A or B.
                 record.deck = a.deck.value_or("MANUAL");
                 // The update goes through the now-playing seam and not through ctx.broadcast, and
                 // the record is given away with it.
                 ctx.now_playing->announce(std::move(record));
                 return nullptr;
               }));
}

}  // namespace app_lib::lib::commands
