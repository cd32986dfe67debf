// Playlist, deck-playlist, gapless and standby-source commands: the playlist subsystem,
// and the deck feed for what moves a deck (a delete included: it may detach one).
#include "app/deck_feed.h"
#include "app/playlists.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"
#include "media/cover_art.h"
#include "support/json_record.h"

namespace app_lib::lib::commands {
namespace {

namespace pl = library::playlists;

// Routes playlist requests to two owners: edits of stored playlists, gapless settings and the
// standby source go to the playlist subsystem, while loading, stepping, seeking, unloading and
// deleting go to the deck feed. Most edits return an expected, which one helper turns into null, a
// JSON value or an error; most reads are written through support::write_json. Registration is
// split into a part for the stored playlists and a part for decks, and the public function at the
// end runs both.
template <class T>
Answer answer_edit(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  // Has to be decided at compile time: for an expected<void> there is no value to build JSON from,
  // so the other branch must not be compiled. A void success answers null, while a success holding
  // the number 3 answers 3.
  if constexpr (std::is_void_v<T>)
    return nullptr;
  else
    return Json(*r);
}

// The description is required too, so a client that has none sends an empty string.
struct CreateArgs {
  std::string name, description;
  pl::PlaylistScope scope = pl::PlaylistScope::Local;
  void read(ArgsReader& r) { r.required("name", name).required("description", description).required("scope", scope); }
};

struct MetaArgs {
  std::string id, name, description;
  void read(ArgsReader& r) { r.required("id", id).required("name", name).required("description", description); }
};

struct ModeArgs {
  std::string id;
  pl::PlaybackMode mode = pl::PlaybackMode::Ordered;
  void read(ArgsReader& r) { r.required("id", id).required("mode", mode); }
};

// Separate from ModeArgs although the keys are the same: "mode" is read as a LoopMode here and as
// a PlaybackMode there.
struct LoopArgs {
  std::string id;
  pl::LoopMode mode = pl::LoopMode::None;
  void read(ArgsReader& r) { r.required("id", id).required("mode", mode); }
};

struct ScopeArgs {
  std::string id;
  pl::PlaylistScope scope = pl::PlaylistScope::Local;
  void read(ArgsReader& r) { r.required("id", id).required("scope", scope); }
};

struct EntriesArgs {
  std::string id;
  std::vector<pl::PlaylistEntry> entries;
  void read(ArgsReader& r) { r.required("id", id).required("entries", entries); }
};

// The index is a position in the playlist at the time of the call. Removing an entry shifts the
// later ones, so a client that removes several by position should work from the highest down.
struct IdIndexArgs {
  std::string id;
  std::uint64_t index = 0;
  void read(ArgsReader& r) { r.required("id", id).required("index", index); }
};

struct ReorderArgs {
  std::string id;
  std::uint64_t from = 0, to = 0;
  void read(ArgsReader& r) { r.required("id", id).required("from", from).required("to", to); }
};

struct CrossfadeArgs {
  std::string playlist_id;
  std::uint64_t index = 0;
  // A request without this key is accepted, and set_entry_crossfade then receives an empty
  // optional.
  std::optional<pl::CrossfadeEntryConfig> config;
  void read(ArgsReader& r) {
    r.required("playlistId", playlist_id).required("index", index).optional("config", config);
  }
};

struct CoverArgs {
  std::string id, path;
  void read(ArgsReader& r) { r.required("id", id).required("path", path); }
};

struct GaplessArgs {
  pl::GaplessConfig config;
  void read(ArgsReader& r) { r.required("config", config); }
};

// The start index is required, so a client sends it even when it wants the beginning of the list.
struct LoadArgs {
  support::Deck deck = support::Deck::A;
  std::string playlist_id;
  std::uint64_t start_index = 0;
  void read(ArgsReader& r) {
    r.required("deck", deck).required("playlistId", playlist_id).required("startIndex", start_index);
  }
};

struct PlaylistSeekArgs {
  support::Deck deck = support::Deck::A;
  std::uint64_t index = 0;
  void read(ArgsReader& r) { r.required("deck", deck).required("index", index); }
};

// The kind is plain text and not an enum, so reading the arguments does not limit it to known
// values.
struct StandbyArgs {
  std::string id, kind;
  void read(ArgsReader& r) { r.required("id", id).required("kind", kind); }
};

struct SegueArgs {
  std::string playlist_id;
  std::uint64_t from_index = 0;
  void read(ArgsReader& r) { r.required("playlistId", playlist_id).required("fromIndex", from_index); }
};

// The deck-stepping commands: the move, then the answered entry loads paused; null always.
template <void (app::DeckFeed::*Move)(support::Deck)>
Handler deck_move() {
  // The member function is a template argument and not a capture, so each use of deck_move gives a
  // handler tied to one DeckFeed call. Functions taking just a deck and returning nothing fit;
  // load_playlist and seek_to need more arguments and have handlers of their own.
  return with_args<DeckArgs>([](CommandContext& ctx, DeckArgs a) -> Answer {
    (ctx.deck_feed->*Move)(a.deck);
    return nullptr;
  });
}

void register_playlist_records(CommandRegistry& registry) {
  registry.add("list_playlists", [](CommandContext& ctx, const Args&) -> Answer {
    return support::write_json(ctx.playlists->list_marked());
  });
  registry.add("get_playlist", with_args<IdArgs>([](CommandContext& ctx, IdArgs a) -> Answer {
                 return support::write_json(ctx.playlists->get_marked(a.id));
               }));
  // Answers with the new playlist itself, where most edits go through answer_edit, so the client
  // does not have to ask for the record again. The texts can be moved because the handler owns its
  // argument record.
  registry.add("create_playlist", with_args<CreateArgs>([](CommandContext& ctx, CreateArgs a) -> Answer {
                 auto p = ctx.playlists->create(std::move(a.name), std::move(a.description), a.scope);
                 if (!p) return fail(p);
                 return p->to_json();
               }));
  // Calls the deck feed where the other edits call ctx.playlists. Deleting straight from the
  // playlist subsystem would leave out the deck side.
  registry.add("delete_playlist", with_args<IdArgs>([](CommandContext& ctx, IdArgs a) -> Answer {
                 return answer_edit(ctx.deck_feed->delete_playlist(a.id));
               }));
  registry.add("update_playlist_meta", with_args<MetaArgs>([](CommandContext& ctx, MetaArgs a) -> Answer {
                 return answer_edit(ctx.playlists->update_meta(a.id, std::move(a.name), std::move(a.description)));
               }));
  registry.add("set_playlist_mode", with_args<ModeArgs>([](CommandContext& ctx, ModeArgs a) -> Answer {
                 return answer_edit(ctx.playlists->set_mode(a.id, a.mode));
               }));
  registry.add("set_playlist_loop_mode", with_args<LoopArgs>([](CommandContext& ctx, LoopArgs a) -> Answer {
                 return answer_edit(ctx.playlists->set_loop_mode(a.id, a.mode));
               }));
  registry.add("set_playlist_scope", with_args<ScopeArgs>([](CommandContext& ctx, ScopeArgs a) -> Answer {
                 return answer_edit(ctx.playlists->set_scope(a.id, a.scope));
               }));
  // The entries are moved into the call, so a.entries must not be used after it.
  registry.add("add_tracks_to_playlist", with_args<EntriesArgs>([](CommandContext& ctx, EntriesArgs a) -> Answer {
                 return answer_edit(ctx.playlists->add_tracks(a.id, std::move(a.entries)));
               }));
  registry.add("remove_track_from_playlist", with_args<IdIndexArgs>([](CommandContext& ctx, IdIndexArgs a) -> Answer {
                 return answer_edit(ctx.playlists->remove_track(a.id, a.index));
               }));
  registry.add("reorder_playlist_tracks", with_args<ReorderArgs>([](CommandContext& ctx, ReorderArgs a) -> Answer {
                 return answer_edit(ctx.playlists->reorder_tracks(a.id, a.from, a.to));
               }));
  registry.add("set_entry_crossfade", with_args<CrossfadeArgs>([](CommandContext& ctx, CrossfadeArgs a) -> Answer {
                 return answer_edit(ctx.playlists->set_entry_crossfade(a.playlist_id, a.index, a.config));
               }));
  registry.add("cache_playlist_track_cover_art", with_args<CoverArgs>([](CommandContext& ctx, CoverArgs a) -> Answer {
                 // The path is checked before the file is opened, and a bad path ends the command
                 // with nothing read or stored.
                 auto path = validate_path(a.path);
                 if (!path) return fail(path);
                 // Runs on the asynchronous pool: the picture is read before any lock is taken.
                 std::optional<std::string> cover = media::metadata::extract_cover_art(*path);
                 // The playlist call gets a.path, the text as the client sent it, while the file
                 // was read through the checked path. A file without a picture is no failure: the
                 // empty cover is still passed on. If storing fails, the client gets that error
                 // and not the picture.
                 if (auto stored = ctx.playlists->set_track_cover_art(a.id, a.path, cover); !stored)
                   return fail(stored);
                 // The cover is still needed here, which is why it was not moved into the call
                 // above.
                 return support::write_json(cover);
               }));
  registry.add("preview_segue", with_args<SegueArgs>([](CommandContext&, SegueArgs) -> Answer {
                 return std::unexpected(std::string("Segue preview not yet fully implemented"));
               }));
}

// Mixes both owners: gapless and standby settings belong to ctx.playlists, and what acts on a deck
// goes to ctx.deck_feed.
void register_deck_playlists(CommandRegistry& registry) {
  registry.add("set_gapless_config", with_args<GaplessArgs>([](CommandContext& ctx, GaplessArgs a) -> Answer {
                 ctx.playlists->set_gapless(a.config);
                 return nullptr;
               }));
  registry.add("get_gapless_config",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.playlists->gapless().to_json(); });
  // Loading reports no result, so null does not confirm that the playlist or the start index was
  // usable. A client can follow up with get_active_playlist_state for the same deck.
  registry.add("load_playlist_to_deck", with_args<LoadArgs>([](CommandContext& ctx, LoadArgs a) -> Answer {
                 ctx.deck_feed->load_playlist(a.deck, a.playlist_id, a.start_index);
                 return nullptr;
               }));
  registry.add("playlist_next", deck_move<&app::DeckFeed::next>());
  registry.add("playlist_prev", deck_move<&app::DeckFeed::prev>());
  // Jumps to a given index, so it cannot use deck_move, which passes a deck alone.
  registry.add("playlist_seek_to", with_args<PlaylistSeekArgs>([](CommandContext& ctx, PlaylistSeekArgs a) -> Answer {
                 ctx.deck_feed->seek_to(a.deck, a.index);
                 return nullptr;
               }));
  registry.add("unload_playlist_from_deck", deck_move<&app::DeckFeed::unload_playlist>());
  registry.add("get_active_playlist_state", with_args<DeckArgs>([](CommandContext& ctx, DeckArgs a) -> Answer {
                 return support::write_json(ctx.deck_feed->playlist_state(a.deck));
               }));
  // The result is returned as it is, without answer_edit, so the return type of set_standby_source
  // must itself convert to an Answer. The same holds for clear_standby_source.
  registry.add("set_standby_source", with_args<StandbyArgs>([](CommandContext& ctx, StandbyArgs a) -> Answer {
                 return ctx.playlists->set_standby_source(a.id, a.kind);
               }));
  registry.add("clear_standby_source",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.playlists->clear_standby_source(); });
  registry.add("get_standby_source", [](CommandContext& ctx, const Args&) -> Answer {
    return support::write_json(ctx.playlists->get_standby_source());
  });
}

}  // namespace

// The two parts register different names, so neither depends on the other having run first.
void register_playlist_commands(CommandRegistry& registry) {
  register_playlist_records(registry);
  register_deck_playlists(registry);
}

}  // namespace app_lib::lib::commands
