/*
 * Turns track entries and their crossfade overrides into JSON and back. One key list per record
 * drives both directions: read_json runs it through InOrderReader, which fills a default-built
 * record key by key, and to_json hands the same list to write_record. A read gives either a
 * finished record or the text of its first error, so callers do not see a half-filled entry.
 */
#include "library/playlists/entry.h"

#include <fmt/format.h>

#include "support/json_record.h"

namespace app_lib::library::playlists {
namespace {

// The entry's own reading rule: an object only; the keys in list order, and the first
// missing required key or wrong value ends the reading with its text.
class InOrderReader {
 public:
  explicit InOrderReader(const Json& j) : j_(j) {}

  template <class T>
  InOrderReader& required(std::string_view key, T& out) {
    return take(key, out, true);
  }
  template <class T>
  InOrderReader& field(std::string_view key, T& out) {
    return take(key, out, false);
  }

  template <class R, class Fields>
  static std::expected<R, std::string> read(const Json& j, std::string_view expecting, const Fields& fields) {
    if (!j.is_object()) return std::unexpected(support::invalid_type(j, expecting));
    // Starts from the record's own defaults, which an absent optional key leaves in place.
    R out;
    InOrderReader reader(j);
    fields(out, reader);
    if (reader.error_) return std::unexpected(std::move(*reader.error_));
    return out;
  }

 private:
  template <class T>
  InOrderReader& take(std::string_view key, T& out, bool required) {
    // A key list cannot stop halfway, so once an error is set the remaining calls pass through
    // here unread. With both title and durationSecs missing, the text stays "missing field
    // `title`".
    if (error_) return *this;
    auto it = j_.find(key);
    if (it == j_.end()) {
      if (required) error_ = fmt::format("missing field `{}`", key);
      return *this;
    }
    // A key that is present must read as T even when it is optional; only its absence is forgiven.
    auto v = support::read_json<T>(*it);
    if (!v)
      error_ = std::move(v.error());
    else
      out = std::move(*v);
    return *this;
  }

  const Json& j_;
  std::optional<std::string> error_;
};

// The key lists in written order, for reading and writing alike.
constexpr auto kCrossfadeFields = [](auto& c, auto& f) {
  f.required("overlapMs", c.overlap_ms);
  f.required("curve", c.curve);
};

// The order decides which error is reported first. The auto& parameters let one list bind a
// mutable record with the reader, or a const record with the writer.
constexpr auto kEntryFields = [](auto& e, auto& f) {
  f.required("path", e.path);
  f.required("title", e.title);
  f.field("artist", e.artist);
  f.field("album", e.album);
  f.required("durationSecs", e.duration_secs);
  f.field("bpm", e.bpm);
  f.field("cueInSecs", e.cue_in_secs);
  f.field("cueOutSecs", e.cue_out_secs);
  f.field("crossfadeOverride", e.crossfade_override);
  f.field("coverArt", e.cover_art);
  f.field("musicalKey", e.musical_key);
  f.field("energy", e.energy);
  f.field("loudnessLufs", e.loudness_lufs);
  f.required("softScore", e.soft_score);
  f.field("slotIndex", e.slot_index);
};

}  // namespace

std::expected<CrossfadeEntryConfig, std::string> CrossfadeEntryConfig::read_json(const Json& j) {
  return InOrderReader::read<CrossfadeEntryConfig>(j, "struct CrossfadeEntryConfig", kCrossfadeFields);
}

Json CrossfadeEntryConfig::to_json() const {
  return support::write_record(*this, kCrossfadeFields);
}

std::expected<PlaylistEntry, std::string> PlaylistEntry::read_json(const Json& j) {
  return InOrderReader::read<PlaylistEntry>(j, "struct PlaylistEntry", kEntryFields);
}

Json PlaylistEntry::to_json() const {
  return support::write_record(*this, kEntryFields);
}

}  // namespace app_lib::library::playlists
