// The facade's media library operations (forwarded to the library subsystem) and the
// file operations that need no engine state.
#include "app/engine.h"
#include "media/cover_art.h"
#include "media/waveform.h"

namespace app_lib::app {

// Serves library queries and edits from library_, and reads or tags single audio files through the
// media functions. The two groups do not meet here: generated peaks reach the library only when a
// caller passes them to set_library_track_waveform, and tagging a file updates no library row from
// this layer. The file functions use no engine member, so they do not depend on open_library
// having been called.
bool AudioEngine::open_library(const std::string& db_path) {
  return library_.open(db_path, storage_.sharing());
}
// The list is owned and moved on, so the scan does not need the caller's vector to stay alive.
void AudioEngine::scan_paths(std::vector<std::string> paths) {
  library_.scan_paths(std::move(paths));
}

std::expected<library::LibraryStats, std::string> AudioEngine::library_stats() {
  return library_.stats();
}

std::expected<std::vector<library::LibraryTrack>, std::string> AudioEngine::get_library_tracks(
    const library::TrackFilter& filter) {
  return library_.tracks(filter);
}

std::expected<std::vector<library::LibraryTrack>, std::string> AudioEngine::search_library(const std::string& query) {
  return library_.search(query);
}

// There are three outcomes: an error, a success with an empty optional, and a success with a
// track. Testing the result alone does not prove a track is there; test result && *result before
// reading it.
std::expected<std::optional<library::LibraryTrack>, std::string> AudioEngine::get_track_by_path(
    const std::string& path) {
  return library_.track_by_path(path);
}

std::expected<std::vector<std::string>, std::string> AudioEngine::get_library_genres() {
  return library_.genres();
}

// A plain false is not an error; the error text is a separate outcome. The relocate-track, delete
// and waveform calls answer in the same form.
std::expected<bool, std::string> AudioEngine::update_library_track(std::int64_t id,
                                                                   const library::TrackMetadataUpdate& update) {
  return library_.update_track(id, update);
}

// One update goes to the whole id list and one number comes back, so with five ids the answer
// cannot say which of them fell short.
std::expected<std::uint64_t, std::string> AudioEngine::bulk_update_library_tracks(
    const std::vector<std::int64_t>& ids, const library::TrackMetadataUpdate& update) {
  return library_.bulk_update(ids, update);
}

// Old comes before new, and both have the same type, so an exchanged pair still compiles.
std::expected<bool, std::string> AudioEngine::relocate_library_track(const std::string& old_path,
                                                                     const std::string& new_path) {
  return library_.relocate_track(old_path, new_path);
}

std::expected<std::uint64_t, std::string> AudioEngine::relocate_library_folder(const std::string& old_folder,
                                                                               const std::string& new_folder) {
  return library_.relocate_folder(old_folder, new_folder);
}

std::expected<bool, std::string> AudioEngine::delete_track_from_library(const std::string& path) {
  return library_.delete_track(path);
}

std::expected<std::vector<std::string>, std::string> AudioEngine::get_missing_library_tracks() {
  return library_.missing_tracks();
}

std::expected<bool, std::string> AudioEngine::set_library_track_waveform(const std::string& path,
                                                                         const std::vector<float>& peaks) {
  return library_.set_waveform(path, peaks);
}

// Nothing is cached here: each call goes back to the file's path, so a caller that needs the peaks
// again should keep them.
std::expected<std::vector<float>, std::string> AudioEngine::generate_waveform(const std::string& path,
                                                                              std::size_t buckets) {
  return media::generate_waveform(path, buckets);
}

std::expected<media::TrackMetadata, std::string> AudioEngine::file_metadata(const std::string& path) {
  return media::metadata::extract_metadata(path);
}

// An empty optional carries no reason, so the caller cannot tell a file without a picture from one
// that could not be read.
std::optional<std::string> AudioEngine::cover_art(const std::string& path) {
  return media::metadata::extract_cover_art(path);
}

std::expected<void, std::string> AudioEngine::tag_audio_file(const std::string& path, const media::TagValues& values) {
  return media::metadata::tag_audio_file(path, values);
}

}  // namespace app_lib::app
