#include "library/track_records.h"

#include <fmt/format.h>

#include "support/json_record.h"

namespace app_lib::library {

namespace {

// The reading rule of the page's filter and edit records: every field optional, an
// object by key or an array holding every value in field order; null and an absent key
// both mean "not given"; the first wrong value ends the reading.
class OptionalFieldReader {
 public:
  explicit OptionalFieldReader(const Json& j) : j_(j) {}

  template <class T>
  OptionalFieldReader& field(const char* key, std::optional<T>& out) {
    const Json* v = nullptr;
    if (j_.is_object()) {
      auto it = j_.find(key);
      if (it != j_.end()) v = &*it;
    } else if (j_.is_array() && index_ < j_.size()) {
      v = &j_[index_];
    }
    ++index_;
    if (error_ || !v || v->is_null()) return *this;
    auto r = support::read_json<T>(*v);
    if (!r)
      error_ = std::move(r.error());
    else
      out = std::move(*r);
    return *this;
  }

  template <class R, class Fields>
  static std::expected<R, std::string> read(const Json& j, std::string_view record, const Fields& fields) {
    R out;
    OptionalFieldReader reader(j);
    fields(out, reader);
    if (!j.is_object() && !j.is_array())
      return std::unexpected(support::invalid_type(j, fmt::format("struct {}", record)));
    if (j.is_array() && j.size() != reader.index_)
      return std::unexpected(
          fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), record, reader.index_));
    if (reader.error_) return std::unexpected(std::move(*reader.error_));
    return out;
  }

 private:
  const Json& j_;
  std::size_t index_ = 0;
  std::optional<std::string> error_;
};

// The key lists, in the order of the array form.
constexpr auto kFilterFields = [](auto& f, auto& r) {
  r.field("query", f.query);
  r.field("genre", f.genre);
  r.field("bpmMin", f.bpm_min);
  r.field("bpmMax", f.bpm_max);
  r.field("durationMin", f.duration_min);
  r.field("durationMax", f.duration_max);
  r.field("sort", f.sort);
  r.field("offset", f.offset);
  r.field("limit", f.limit);
};

constexpr auto kUpdateFields = [](auto& u, auto& r) {
  r.field("title", u.title);
  r.field("artist", u.artist);
  r.field("album", u.album);
  r.field("genres", u.genres);
  r.field("year", u.year);
  r.field("bpm", u.bpm);
  r.field("musicalKey", u.musical_key);
  r.field("energy", u.energy);
  r.field("moodTags", u.mood_tags);
  r.field("explicit", u.explicit_);
  r.field("customTags", u.custom_tags);
};

}  // namespace

// The keys appended in order into room made once, the texts moved in: a search answers
// hundreds of tracks, and the writer's look-up per key cost more than the row's read.
Json to_json(LibraryTrack&& t) {
  using support::write_json;
  Json out = Json::object();
  auto& fields = out.get_ref<Json::object_t&>();
  fields.reserve(19);
  auto add = [&](const char* key, Json value) { fields.emplace_back(key, std::move(value)); };
  add("id", write_json(t.id));
  add("path", Json(std::move(t.path)));
  add("title", Json(std::move(t.title)));
  add("artist", write_json(t.artist));
  add("album", write_json(t.album));
  add("genresJson", Json(std::move(t.genres_json)));
  add("year", write_json(t.year));
  add("durationSecs", write_json(t.duration_secs));
  add("sampleRate", write_json(t.sample_rate));
  add("channels", write_json(t.channels));
  add("addedAt", write_json(t.added_at));
  add("bpm", write_json(t.bpm));
  add("musicalKey", write_json(t.musical_key));
  add("loudnessLufs", write_json(t.loudness_lufs));
  add("energy", write_json(t.energy));
  add("moodTagsJson", Json(std::move(t.mood_tags_json)));
  add("explicit", write_json(t.explicit_));
  add("customTagsJson", Json(std::move(t.custom_tags_json)));
  add("waveformPeaksJson", Json(std::move(t.waveform_peaks_json)));
  return out;
}

Json to_json(const LibraryTrack& t) {
  return to_json(LibraryTrack(t));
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
  return OptionalFieldReader::read<TrackFilter>(j, "TrackFilter", kFilterFields);
}

std::expected<TrackMetadataUpdate, std::string> TrackMetadataUpdate::read_json(const Json& j) {
  return OptionalFieldReader::read<TrackMetadataUpdate>(j, "TrackMetadataUpdate", kUpdateFields);
}

}  // namespace app_lib::library
