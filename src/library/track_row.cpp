#include "library/track_row.h"

#include <array>

#include <fmt/format.h>

namespace app_lib::library {

namespace {

constexpr std::array<const char*, 19> kColumns = {"id",
                                                  "path",
                                                  "title",
                                                  "artist",
                                                  "album",
                                                  "genres_json",
                                                  "year",
                                                  "duration_secs",
                                                  "sample_rate",
                                                  "channels",
                                                  "added_at",
                                                  "bpm",
                                                  "musical_key",
                                                  "loudness_lufs",
                                                  "energy",
                                                  "mood_tags_json",
                                                  "explicit",
                                                  "custom_tags_json",
                                                  "waveform_peaks_json"};

}  // namespace

std::string track_columns(std::string_view prefix) {
  std::string out;
  for (std::size_t i = 0; i < kColumns.size(); ++i) {
    if (i) out += ", ";
    if (i + 1 == kColumns.size())
      out += fmt::format("COALESCE({}{}, '[]')", prefix, kColumns[i]);
    else
      out += fmt::format("{}{}", prefix, kColumns[i]);
  }
  return out;
}

std::expected<LibraryTrack, std::string> read_track_row(const db::Statement& st) {
  db::RowReader r(st);
  LibraryTrack t;
  t.id = r.i64();
  t.path = r.text();
  t.title = r.text();
  t.artist = r.opt_text();
  t.album = r.opt_text();
  // The JSON-array columns read NULL as "[]".
  t.genres_json = r.opt_text().value_or("[]");
  if (auto year = r.opt_i64()) t.year = static_cast<std::uint32_t>(*year);  // low 32 bits kept
  t.duration_secs = r.f64();
  t.sample_rate = static_cast<std::uint32_t>(r.i64());
  t.channels = static_cast<std::uint32_t>(r.i64());
  t.added_at = r.i64();
  if (auto bpm = r.opt_f64()) t.bpm = static_cast<float>(*bpm);
  t.musical_key = r.opt_text();
  t.loudness_lufs = r.opt_f64();
  t.energy = r.opt_i64();
  t.mood_tags_json = r.opt_text().value_or("[]");
  t.explicit_ = r.i64() != 0;
  t.custom_tags_json = r.opt_text().value_or("[]");
  t.waveform_peaks_json = r.opt_text().value_or("[]");
  // A value of the wrong storage class fails the whole read, naming the first such column.
  if (auto fault = r.fault())
    return std::unexpected(fmt::format("Invalid column type {} at index: {}, name: {}", fault->stored, fault->column,
                                       kColumns[static_cast<std::size_t>(fault->column)]));
  return t;
}

std::string json_string_array(const std::vector<std::string>& items) {
  try {
    return Json(items).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    return "[]";  // invalid UTF-8 cannot be written as JSON text
  }
}

}  // namespace app_lib::library
