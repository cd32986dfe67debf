// Library and file-metadata commands: scanning, listing and searching tracks,
// edits and relocation through the engine's library, and the three file commands
// (tags, metadata, cover) through the engine's file operations.
#include "app/engine.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"

namespace app_lib::lib::commands {
namespace {

using library::LibraryTrack;

Json tracks_json(const std::vector<LibraryTrack>& tracks) {
  Json out = Json::array();
  for (const auto& t : tracks) out.push_back(library::to_json(t));
  return out;
}

template <class T> Answer answer(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return Json(*r);
}

// Reads a text argument and runs the path check on it.
std::expected<std::string, std::string> checked_path(const Args& args, std::string_view key) {
  auto path = args.required<std::string>(key);
  if (!path) return path;
  return validate_path(*path);
}

Answer scan_folder(CommandContext& ctx, const Args& args) {
  auto folder = checked_path(args, "folderPath");
  if (!folder) return fail(folder);
  ctx.engine->scan_paths({*folder});
  return nullptr;
}

Answer scan_paths(CommandContext& ctx, const Args& args) {
  auto paths = args.required<std::vector<std::string>>("paths");
  if (!paths) return fail(paths);
  for (const auto& p : *paths)
    if (auto ok = validate_path(p); !ok) return fail(ok);  // nothing is scanned
  ctx.engine->scan_paths(std::move(*paths));
  return nullptr;
}

Answer get_library_tracks(CommandContext& ctx, const Args& args) {
  auto filter = args.required<library::TrackFilter>("filter");
  if (!filter) return fail(filter);
  auto r = ctx.engine->get_library_tracks(*filter);
  if (!r) return fail(r);
  return tracks_json(*r);
}

Answer search_library(CommandContext& ctx, const Args& args) {
  auto query = args.required<std::string>("query");
  if (!query) return fail(query);
  auto r = ctx.engine->search_library(*query);
  if (!r) return fail(r);
  return tracks_json(*r);
}

Answer get_track_by_path(CommandContext& ctx, const Args& args) {
  auto path = checked_path(args, "path");
  if (!path) return fail(path);
  auto r = ctx.engine->get_track_by_path(*path);
  if (!r) return fail(r);
  if (!*r) return nullptr;
  return library::to_json(**r);
}

Answer delete_track(CommandContext& ctx, const Args& args) {
  auto path = checked_path(args, "path");
  if (!path) return fail(path);
  return answer(ctx.engine->delete_track_from_library(*path));
}

// Both texts are read before either is checked.
std::expected<std::pair<std::string, std::string>, std::string> path_pair(const Args& args, std::string_view a,
                                                                           std::string_view b) {
  auto first = args.required<std::string>(a);
  if (!first) return std::unexpected(first.error());
  auto second = args.required<std::string>(b);
  if (!second) return std::unexpected(second.error());
  auto first_ok = validate_path(*first);
  if (!first_ok) return std::unexpected(first_ok.error());
  auto second_ok = validate_path(*second);
  if (!second_ok) return std::unexpected(second_ok.error());
  return std::pair{*first_ok, *second_ok};
}

Answer relocate_track(CommandContext& ctx, const Args& args) {
  auto paths = path_pair(args, "oldPath", "newPath");
  if (!paths) return fail(paths);
  return answer(ctx.engine->relocate_library_track(paths->first, paths->second));
}

Answer relocate_folder(CommandContext& ctx, const Args& args) {
  auto paths = path_pair(args, "oldFolder", "newFolder");
  if (!paths) return fail(paths);
  return answer(ctx.engine->relocate_library_folder(paths->first, paths->second));
}

Answer set_waveform(CommandContext& ctx, const Args& args) {
  auto path = args.required<std::string>("path");
  if (!path) return fail(path);
  auto peaks = args.required<std::vector<float>>("peaks");
  if (!peaks) return fail(peaks);
  auto checked = validate_path(*path);
  if (!checked) return fail(checked);
  return answer(ctx.engine->set_library_track_waveform(*checked, *peaks));
}

Answer update_track(CommandContext& ctx, const Args& args) {
  auto id = args.required<std::int64_t>("id");
  if (!id) return fail(id);
  auto update = args.required<library::TrackMetadataUpdate>("update");
  if (!update) return fail(update);
  return answer(ctx.engine->update_library_track(*id, *update));
}

Answer bulk_update(CommandContext& ctx, const Args& args) {
  auto ids = args.required<std::vector<std::int64_t>>("ids");
  if (!ids) return fail(ids);
  auto update = args.required<library::TrackMetadataUpdate>("update");
  if (!update) return fail(update);
  return answer(ctx.engine->bulk_update_library_tracks(*ids, *update));
}

Answer stats(CommandContext& ctx, const Args&) {
  auto r = ctx.engine->library_stats();
  if (!r) return fail(r);
  return library::to_json(*r);
}

Answer tag_audio_file(CommandContext& ctx, const Args& args) {
  auto path = args.required<std::string>("path");
  if (!path) return fail(path);
  media::TagValues values;
  auto title = args.optional<std::string>("title");
  if (!title) return fail(title);
  auto artist = args.optional<std::string>("artist");
  if (!artist) return fail(artist);
  auto album = args.optional<std::string>("album");
  if (!album) return fail(album);
  auto genre = args.optional<std::string>("genre");
  if (!genre) return fail(genre);
  auto year = args.optional<std::uint32_t>("year");
  if (!year) return fail(year);
  auto cover = args.optional<std::string>("coverArtBase64");
  if (!cover) return fail(cover);
  auto checked = validate_path(*path);
  if (!checked) return fail(checked);
  values.title = *title;
  values.artist = *artist;
  values.album = *album;
  values.genre = *genre;
  values.year = *year;
  if (*cover) values.cover = media::cover_from_text(**cover);  // a cover that does not decode is left out
  if (auto ok = ctx.engine->tag_audio_file(*checked, values); !ok) return fail(ok);
  return nullptr;
}

Answer get_file_metadata(CommandContext& ctx, const Args& args) {
  auto path = checked_path(args, "path");
  if (!path) return fail(path);
  auto meta = ctx.engine->file_metadata(*path);
  if (!meta) return nullptr;
  return media::to_json(*meta);
}

Answer get_cover_art(CommandContext& ctx, const Args& args) {
  auto path = checked_path(args, "path");
  if (!path) return fail(path);
  auto url = ctx.engine->cover_art(*path);
  if (!url) return nullptr;
  return *url;
}

}  // namespace

void register_library_commands(CommandRegistry& registry) {
  registry.add("scan_folder", scan_folder);
  registry.add("scan_paths", scan_paths);
  registry.add("get_library_tracks", get_library_tracks);
  registry.add("search_library", search_library);
  registry.add("get_track_by_path", get_track_by_path);
  registry.add("delete_track_from_library", delete_track);
  registry.add("relocate_library_track", relocate_track);
  registry.add("get_missing_library_tracks",
               [](CommandContext& ctx, const Args&) { return answer(ctx.engine->get_missing_library_tracks()); });
  registry.add("relocate_library_folder", relocate_folder);
  registry.add("set_library_track_waveform", set_waveform);
  registry.add("update_library_track", update_track);
  registry.add("bulk_update_library_tracks", bulk_update);
  registry.add("get_library_stats", stats);
  registry.add("get_library_genres",
               [](CommandContext& ctx, const Args&) { return answer(ctx.engine->get_library_genres()); });
  registry.add("tag_audio_file", tag_audio_file);
  registry.add("get_file_metadata", get_file_metadata);
  registry.add("get_cover_art", get_cover_art);
}

}  // namespace app_lib::lib::commands
