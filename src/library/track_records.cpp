#include "library/track_records.h"


#include <fmt/format.h>

#include "support/json_record.h"

namespace app_lib::library {

namespace {

// Reads one optional field of a record given as an object (by key) or as an
// array (by position); null and an absent key both mean "not given".
class FieldReader {
 public:
  FieldReader(const Json& j, std::string_view record, std::size_t field_count)
      : j_(j), record_(record), field_count_(field_count) {}

  std::expected<void, std::string> check_shape() const {
    if (j_.is_object()) return {};
    if (j_.is_array()) {
      if (j_.size() != field_count_)
        return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", j_.size(),
                                           record_, field_count_));
      return {};
    }
    return std::unexpected(support::invalid_type(j_, fmt::format("struct {}", record_)));
  }

  template <class T> std::expected<void, std::string> read(const char* key, std::optional<T>& out) {
    const Json* v = nullptr;
    if (j_.is_object()) {
      auto it = j_.find(key);
      if (it != j_.end()) v = &*it;
    } else {
      v = &j_[index_];
    }
    ++index_;
    if (!v || v->is_null()) return {};
    auto r = support::read_json<T>(*v);
    if (!r) return std::unexpected(r.error());
    out = std::move(*r);
    return {};
  }

 private:
  const Json& j_;
  std::string_view record_;
  std::size_t field_count_;
  std::size_t index_ = 0;
};

#define VELKO_READ(reader, key, field)            \
  if (auto r = (reader).read(key, field); !r) \
    return std::unexpected(r.error());

}  // namespace

Json to_json(const LibraryTrack& t) {
  return support::RecordWriter()
      .field("id", t.id)
      .field("path", t.path)
      .field("title", t.title)
      .field("artist", t.artist)
      .field("album", t.album)
      .field("genresJson", t.genres_json)
      .field("year", t.year)
      .field("durationSecs", t.duration_secs)
      .field("sampleRate", t.sample_rate)
      .field("channels", t.channels)
      .field("addedAt", t.added_at)
      .field("bpm", t.bpm)
      .field("musicalKey", t.musical_key)
      .field("loudnessLufs", t.loudness_lufs)
      .field("energy", t.energy)
      .field("moodTagsJson", t.mood_tags_json)
      .field("explicit", t.explicit_)
      .field("customTagsJson", t.custom_tags_json)
      .field("waveformPeaksJson", t.waveform_peaks_json)
      .done();
}

Json to_json(const LibraryStats& s) {
  return support::RecordWriter()
      .field("trackCount", s.track_count)
      .field("totalDurationSecs", s.total_duration_secs)
      .field("uniqueArtists", s.unique_artists)
      .field("uniqueAlbums", s.unique_albums)
      .done();
}

std::expected<TrackFilter, std::string> TrackFilter::read_json(const Json& j) {
  FieldReader reader(j, "TrackFilter", 9);
  if (auto r = reader.check_shape(); !r) return std::unexpected(r.error());
  TrackFilter f;
  VELKO_READ(reader, "query", f.query)
  VELKO_READ(reader, "genre", f.genre)
  VELKO_READ(reader, "bpmMin", f.bpm_min)
  VELKO_READ(reader, "bpmMax", f.bpm_max)
  VELKO_READ(reader, "durationMin", f.duration_min)
  VELKO_READ(reader, "durationMax", f.duration_max)
  VELKO_READ(reader, "sort", f.sort)
  VELKO_READ(reader, "offset", f.offset)
  VELKO_READ(reader, "limit", f.limit)
  return f;
}

std::expected<TrackMetadataUpdate, std::string> TrackMetadataUpdate::read_json(const Json& j) {
  FieldReader reader(j, "TrackMetadataUpdate", 11);
  if (auto r = reader.check_shape(); !r) return std::unexpected(r.error());
  TrackMetadataUpdate u;
  VELKO_READ(reader, "title", u.title)
  VELKO_READ(reader, "artist", u.artist)
  VELKO_READ(reader, "album", u.album)
  VELKO_READ(reader, "genres", u.genres)
  VELKO_READ(reader, "year", u.year)
  VELKO_READ(reader, "bpm", u.bpm)
  VELKO_READ(reader, "musicalKey", u.musical_key)
  VELKO_READ(reader, "energy", u.energy)
  VELKO_READ(reader, "moodTags", u.mood_tags)
  VELKO_READ(reader, "explicit", u.explicit_)
  VELKO_READ(reader, "customTags", u.custom_tags)
  return u;
}

#undef VELKO_READ

}  // namespace app_lib::library
