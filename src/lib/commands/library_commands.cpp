// Library and file-metadata commands: scanning, listing and searching tracks, edits
// and relocation through the library subsystem, and the three file commands (tags,
// metadata, cover), which read or write the file itself and need no engine state.
#include "app/library_service.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"
#include "media/cover_art.h"
#include "media/metadata.h"
#include "media/tag_writer.h"

namespace app_lib::lib::commands {
namespace {

using library::LibraryTrack;

// Answers library requests in three steps: check the paths, make one call to the library service
// or the media functions, and turn the result into JSON. The handlers are free functions, most of
// them taking a filled argument record, and the table at the end ties them to command names. Track
// lists pass through a shared converter that moves each track into the output. The tag, metadata
// and cover commands work on the file and ignore the context, so they do not update the library's
// own records.
Json tracks_json(std::vector<LibraryTrack> tracks) {
  Json out = Json::array();
  // Reserves room in the array beneath the JSON value, so a long track list does not make it grow
  // again and again. The value must already be an array, because get_ref throws when the stored
  // type differs.
  out.get_ref<Json::array_t&>().reserve(tracks.size());
  // The loop variable is a non-const reference so that the track can be moved out of the vector,
  // which this function owns.
  for (auto& t : tracks) out.push_back(library::to_json(std::move(t)));
  return out;
}

// For results whose value converts straight to JSON. There is no branch for an expected<void>,
// which would not compile here; handlers of such calls test the result themselves and return
// nullptr. The value and the error are copied because r is const.
template <class T>
Answer answer(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return Json(*r);
}

// The argument records, one per command (shared where commands take the same keys).
// Paths are checked after every key has been read.
struct PathArgs {
  std::string path;
  void read(ArgsReader& r) { r.required("path", path); }
};

struct FolderArgs {
  std::string folder_path;
  void read(ArgsReader& r) { r.required("folderPath", folder_path); }
};

struct PathsArgs {
  std::vector<std::string> paths;
  void read(ArgsReader& r) { r.required("paths", paths); }
};

// The filter is one nested object under a single key and is passed to the service whole.
struct FilterArgs {
  library::TrackFilter filter;
  void read(ArgsReader& r) { r.required("filter", filter); }
};

struct QueryArgs {
  std::string query;
  void read(ArgsReader& r) { r.required("query", query); }
};

struct RelocateTrackArgs {
  std::string old_path, new_path;
  void read(ArgsReader& r) { r.required("oldPath", old_path).required("newPath", new_path); }
};

struct RelocateFolderArgs {
  std::string old_folder, new_folder;
  void read(ArgsReader& r) { r.required("oldFolder", old_folder).required("newFolder", new_folder); }
};

// The number of peaks is not checked here, so an empty list is passed on as well.
struct LibraryWaveformArgs {
  std::string path;
  std::vector<float> peaks;
  void read(ArgsReader& r) { r.required("path", path).required("peaks", peaks); }
};

struct UpdateArgs {
  std::int64_t id = 0;
  library::TrackMetadataUpdate update;
  void read(ArgsReader& r) { r.required("id", id).required("update", update); }
};

// One update for many tracks: with ids 4, 7 and 9 the same field values go to all three.
struct BulkUpdateArgs {
  std::vector<std::int64_t> ids;
  library::TrackMetadataUpdate update;
  void read(ArgsReader& r) { r.required("ids", ids).required("update", update); }
};

// Just the path is required. The other fields are optionals, so a title left out and a title sent
// as an empty string remain different when they reach the tag writer.
struct TagArgs {
  std::string path;
  std::optional<std::string> title, artist, album, genre;
  std::optional<std::uint32_t> year;
  std::optional<std::string> cover_art_base64;
  void read(ArgsReader& r) {
    r.required("path", path)
        .optional("title", title)
        .optional("artist", artist)
        .optional("album", album)
        .optional("genre", genre)
        .optional("year", year)
        .optional("coverArtBase64", cover_art_base64);
  }
};

// Uses the same service call as scan_paths, with a list of one. Null means that the call returned
// without an error; the tracks found are not part of the answer.
Answer scan_folder(CommandContext& ctx, FolderArgs a) {
  auto folder = validate_path(a.folder_path);
  if (!folder) return fail(folder);
  if (auto started = ctx.library->scan_paths({*folder}); !started) return fail(started);
  return nullptr;
}

Answer scan_paths(CommandContext& ctx, PathsArgs a) {
  // The checks run in their own loop ahead of the scan. If the second of three paths is bad, its
  // error is the answer and the third is not looked at. An empty list passes the loop and goes to
  // the service as it is.
  for (const auto& p : a.paths)
    if (auto ok = validate_path(p); !ok) return fail(ok);  // nothing is scanned
  if (auto started = ctx.library->scan_paths(std::move(a.paths)); !started) return fail(started);
  return nullptr;
}

Answer get_library_tracks(CommandContext& ctx, FilterArgs a) {
  auto r = ctx.library->tracks(a.filter);
  if (!r) return fail(r);
  // The vector is moved out of the local result, so the list is not copied on its way into JSON.
  return tracks_json(std::move(*r));
}

Answer search_library(CommandContext& ctx, QueryArgs a) {
  auto r = ctx.library->search(a.query);
  if (!r) return fail(r);
  return tracks_json(std::move(*r));
}

// Has three outcomes: an error for a bad path or a failed lookup, null for a path the library does
// not hold, and otherwise the track.
Answer get_track_by_path(CommandContext& ctx, PathArgs a) {
  auto path = validate_path(a.path);
  if (!path) return fail(path);
  auto r = ctx.library->track_by_path(*path);
  if (!r) return fail(r);
  // The result is an optional inside an expected. The test above rules out a failed lookup and
  // this one a missing track; the double dereference below relies on both.
  if (!*r) return nullptr;
  return library::to_json(**r);
}

Answer delete_track(CommandContext& ctx, PathArgs a) {
  auto path = validate_path(a.path);
  if (!path) return fail(path);
  return answer(ctx.library->delete_track(*path));
}

// Both paths are checked, the first one first.
std::expected<std::pair<std::string, std::string>, std::string> checked_pair(const std::string& first,
                                                                             const std::string& second) {
  auto first_ok = validate_path(first);
  if (!first_ok) return std::unexpected(first_ok.error());
  auto second_ok = validate_path(second);
  if (!second_ok) return std::unexpected(second_ok.error());
  // Returns the values that validate_path gave back, so callers should use this pair and not their
  // own arguments.
  return std::pair{*first_ok, *second_ok};
}

Answer relocate_track(CommandContext& ctx, RelocateTrackArgs a) {
  auto paths = checked_pair(a.old_path, a.new_path);
  if (!paths) return fail(paths);
  // The old path goes first and the new one second. Both are strings, so the compiler would not
  // notice a swap.
  return answer(ctx.library->relocate_track(paths->first, paths->second));
}

Answer relocate_folder(CommandContext& ctx, RelocateFolderArgs a) {
  auto paths = checked_pair(a.old_folder, a.new_folder);
  if (!paths) return fail(paths);
  return answer(ctx.library->relocate_folder(paths->first, paths->second));
}

Answer set_waveform(CommandContext& ctx, LibraryWaveformArgs a) {
  auto checked = validate_path(a.path);
  if (!checked) return fail(checked);
  return answer(ctx.library->set_waveform(*checked, a.peaks));
}

// Tracks are addressed by id here, so there is no path to check.
Answer update_track(CommandContext& ctx, UpdateArgs a) {
  return answer(ctx.library->update_track(a.id, a.update));
}

// Hands the whole id list over in one call instead of looping over update_track, so the client
// gets one answer for the batch.
Answer bulk_update(CommandContext& ctx, BulkUpdateArgs a) {
  return answer(ctx.library->bulk_update(a.ids, a.update));
}

// Takes the raw Args, unlike its neighbours, so it is registered without with_args.
Answer stats(CommandContext& ctx, const Args&) {
  auto r = ctx.library->stats();
  if (!r) return fail(r);
  return library::to_json(*r);
}

Answer tag_audio_file(CommandContext&, TagArgs a) {
  auto checked = validate_path(a.path);
  if (!checked) return fail(checked);
  media::TagValues values;
  values.title = std::move(a.title);
  values.artist = std::move(a.artist);
  values.album = std::move(a.album);
  values.genre = std::move(a.genre);
  values.year = a.year;
  // Without the key, values.cover keeps its initial state. The tags are written in either case, so
  // a null answer does not tell the client that a cover was stored.
  if (a.cover_art_base64)
    values.cover = media::cover_from_text(*a.cover_art_base64);  // a cover that does not decode is left out
  // The qualified name matters: this handler is also called tag_audio_file, and the media function
  // is the one that writes the file.
  if (auto ok = media::metadata::tag_audio_file(*checked, values); !ok) return fail(ok);
  return nullptr;
}

// A file that yields no metadata answers null, not an error; a path that fails its check answers
// an error. Clients have to handle both.
Answer get_file_metadata(CommandContext&, PathArgs a) {
  auto path = validate_path(a.path);
  if (!path) return fail(path);
  auto meta = media::metadata::extract_metadata(*path);
  if (!meta) return nullptr;
  return media::to_json(*meta);
}

Answer get_cover_art(CommandContext&, PathArgs a) {
  auto path = validate_path(a.path);
  if (!path) return fail(path);
  auto url = media::metadata::extract_cover_art(*path);
  // No cover found is a normal outcome and answers null.
  if (!url) return nullptr;
  return *url;
}

}  // namespace

// The strings are what clients send and can differ from the function names:
// delete_track_from_library runs delete_track. A function can be renamed freely, but a changed
// string breaks its callers.
void register_library_commands(CommandRegistry& registry) {
  registry.add("scan_folder", with_args<FolderArgs>(scan_folder));
  registry.add("scan_paths", with_args<PathsArgs>(scan_paths));
  registry.add("get_library_tracks", with_args<FilterArgs>(get_library_tracks));
  registry.add("search_library", with_args<QueryArgs>(search_library));
  registry.add("get_track_by_path", with_args<PathArgs>(get_track_by_path));
  registry.add("delete_track_from_library", with_args<PathArgs>(delete_track));
  registry.add("relocate_library_track", with_args<RelocateTrackArgs>(relocate_track));
  registry.add("get_missing_library_tracks",
               [](CommandContext& ctx, const Args&) { return answer(ctx.library->missing_tracks()); });
  registry.add("relocate_library_folder", with_args<RelocateFolderArgs>(relocate_folder));
  registry.add("set_library_track_waveform", with_args<LibraryWaveformArgs>(set_waveform));
  registry.add("update_library_track", with_args<UpdateArgs>(update_track));
  registry.add("bulk_update_library_tracks", with_args<BulkUpdateArgs>(bulk_update));
  registry.add("get_library_stats", stats);
  registry.add("get_library_genres", [](CommandContext& ctx, const Args&) { return answer(ctx.library->genres()); });
  registry.add("tag_audio_file", with_args<TagArgs>(tag_audio_file));
  registry.add("get_file_metadata", with_args<PathArgs>(get_file_metadata));
  registry.add("get_cover_art", with_args<PathArgs>(get_cover_art));
}

}  // namespace app_lib::lib::commands
