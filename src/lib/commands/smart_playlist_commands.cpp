// Smart playlist commands: the definitions (list, read, create, replace, delete),
// their evaluation against the library (plain, and with the repeat windows applied),
// and the harmonic choice of a next track from a pool (no engine state).
#include "app/smart_playlists.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "library/smart/harmonic.h"

namespace app_lib::lib::commands {
namespace {

using library::playlists::PlaylistEntry;

// Both keys are required, so a caller without a description still has to send the key.
struct SmartCreateArgs {
  std::string name, description;
  void read(ArgsReader& r) { r.required("name", name).required("description", description); }
};

struct SmartUpdateArgs {
  std::string id;
  library::smart::SmartPlaylistUpdate payload;
  void read(ArgsReader& r) { r.required("id", id).required("payload", payload); }
};

// The whole pool travels in the call, so the choice depends on what the caller sends and not on
// the stored library.
struct HarmonicArgs {
  std::string current_key;
  std::vector<PlaylistEntry> pool;
  void read(ArgsReader& r) { r.required("currentKey", current_key).required("pool", pool); }
};

// Shared by both evaluate commands. Starting from Json::array() makes an empty result answer []
// and not null, so the caller can loop over it without a check.
Json entries_json(const std::vector<PlaylistEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(e.to_json());
  return out;
}

// There is no error branch here: with no definitions to list, the answer is an empty array.
Answer list_smart_playlists(CommandContext& ctx, const Args&) {
  Json out = Json::array();
  for (const auto& s : ctx.smart_playlists->list()) out.push_back(s.to_json());
  return out;
}

// A lookup that finds nothing answers null rather than an error, so the caller tells a missing
// playlist by the value.
Answer get_smart_playlist(CommandContext& ctx, IdArgs a) {
  auto sp = ctx.smart_playlists->get(a.id);
  if (!sp) return nullptr;
  return sp->to_json();
}

// Answers the created record and not just success, which saves the caller a second read to learn
// what was stored.
Answer create_smart_playlist(CommandContext& ctx, SmartCreateArgs a) {
  auto sp = ctx.smart_playlists->create(std::move(a.name), std::move(a.description));
  if (!sp) return fail(sp);
  return sp->to_json();
}

// The result is answered as update() gives it, without the to_json() step that create needs.
Answer update_smart_playlist(CommandContext& ctx, SmartUpdateArgs a) {
  auto updated = ctx.smart_playlists->update(a.id, a.payload);
  if (!updated) return fail(updated);
  return *updated;
}

// Null means the removal went through; a failure carries its text as the error.
Answer delete_smart_playlist(CommandContext& ctx, IdArgs a) {
  auto deleted = ctx.smart_playlists->remove(a.id);
  if (!deleted) return fail(deleted);
  return nullptr;
}

// Keeps two outcomes apart: an evaluation that fails is an error, while one that matches no track
// is a success with an empty array.
Answer evaluate_smart_playlist(CommandContext& ctx, IdArgs a) {
  auto entries = ctx.smart_playlists->evaluate(a.id);
  if (!entries) return fail(entries);
  return entries_json(*entries);
}

Answer evaluate_smart_playlist_filtered(CommandContext& ctx, IdArgs a) {
  auto entries = ctx.smart_playlists->evaluate_filtered(a.id);
  if (!entries) return fail(entries);
  return entries_json(*entries);
}

// The context parameter is unnamed because the key and the pool are the only inputs. Null means
// that no track was chosen, which is not an error.
Answer get_next_harmonic_track(CommandContext&, HarmonicArgs a) {
  auto next = library::smart::get_next_harmonic_track(a.current_key, a.pool);
  if (!next) return nullptr;
  return next->to_json();
}

}  // namespace

// IdArgs serves the four commands that need only an id. The list command takes no arguments and is
// therefore registered without with_args.
void register_smart_playlist_commands(CommandRegistry& registry) {
  registry.add("list_smart_playlists", list_smart_playlists);
  registry.add("get_smart_playlist", with_args<IdArgs>(get_smart_playlist));
  registry.add("create_smart_playlist", with_args<SmartCreateArgs>(create_smart_playlist));
  registry.add("update_smart_playlist", with_args<SmartUpdateArgs>(update_smart_playlist));
  registry.add("delete_smart_playlist", with_args<IdArgs>(delete_smart_playlist));
  registry.add("evaluate_smart_playlist", with_args<IdArgs>(evaluate_smart_playlist));
  registry.add("evaluate_smart_playlist_filtered", with_args<IdArgs>(evaluate_smart_playlist_filtered));
  registry.add("get_next_harmonic_track", with_args<HarmonicArgs>(get_next_harmonic_track));
}

}  // namespace app_lib::lib::commands
