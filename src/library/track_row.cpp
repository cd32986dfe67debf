#include "library/track_row.h"

#include <array>

#include <fmt/format.h>
#include <sqlite3.h>

namespace app_lib::library {

namespace {

constexpr std::array<const char*, 19> kColumns = {
    "id",          "path",          "title",        "artist",        "album",          "genres_json", "year",
    "duration_secs", "sample_rate", "channels",     "added_at",      "bpm",            "musical_key",
    "loudness_lufs", "energy",      "mood_tags_json", "explicit",    "custom_tags_json", "waveform_peaks_json"};

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

std::unexpected<std::string> conversion_error(const Statement& st, int col) {
  return std::unexpected(
      fmt::format("Invalid column type {} at index: {}, name: {}", type_name(st.type(col)), col, kColumns[col]));
}

// Each getter accepts exactly the storage classes the column's type can hold.
struct Row {
  const Statement& st;

  std::expected<std::int64_t, std::string> integer(int col) const {
    if (st.type(col) != SQLITE_INTEGER) return conversion_error(st, col);
    return st.int64(col);
  }
  std::expected<std::optional<std::int64_t>, std::string> opt_integer(int col) const {
    if (st.is_null(col)) return std::optional<std::int64_t>{};
    auto v = integer(col);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>{*v};
  }
  std::expected<double, std::string> real(int col) const {
    int t = st.type(col);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return conversion_error(st, col);
    return st.real(col);
  }
  std::expected<std::optional<double>, std::string> opt_real(int col) const {
    if (st.is_null(col)) return std::optional<double>{};
    auto v = real(col);
    if (!v) return std::unexpected(v.error());
    return std::optional<double>{*v};
  }
  std::expected<std::string, std::string> text(int col) const {
    if (st.type(col) != SQLITE_TEXT) return conversion_error(st, col);
    return st.text(col);
  }
  std::expected<std::optional<std::string>, std::string> opt_text(int col) const {
    if (st.is_null(col)) return std::optional<std::string>{};
    auto v = text(col);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::string>{*v};
  }
  // The JSON-array columns read NULL as "[]".
  std::expected<std::string, std::string> json_text(int col) const {
    if (st.is_null(col)) return std::string("[]");
    return text(col);
  }
};

#define VELKO_TAKE(target, expr)                  \
  {                                               \
    auto v_ = (expr);                             \
    if (!v_) return std::unexpected(v_.error()); \
    target = *v_;                                 \
  }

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

std::expected<LibraryTrack, std::string> read_track_row(const Statement& st) {
  Row r{st};
  LibraryTrack t;
  VELKO_TAKE(t.id, r.integer(0))
  VELKO_TAKE(t.path, r.text(1))
  VELKO_TAKE(t.title, r.text(2))
  VELKO_TAKE(t.artist, r.opt_text(3))
  VELKO_TAKE(t.album, r.opt_text(4))
  VELKO_TAKE(t.genres_json, r.json_text(5))
  std::optional<std::int64_t> year;
  VELKO_TAKE(year, r.opt_integer(6))
  if (year) t.year = static_cast<std::uint32_t>(*year);  // low 32 bits kept
  VELKO_TAKE(t.duration_secs, r.real(7))
  std::int64_t rate = 0, channels = 0;
  VELKO_TAKE(rate, r.integer(8))
  VELKO_TAKE(channels, r.integer(9))
  t.sample_rate = static_cast<std::uint32_t>(rate);
  t.channels = static_cast<std::uint32_t>(channels);
  VELKO_TAKE(t.added_at, r.integer(10))
  std::optional<double> bpm;
  VELKO_TAKE(bpm, r.opt_real(11))
  if (bpm) t.bpm = static_cast<float>(*bpm);
  VELKO_TAKE(t.musical_key, r.opt_text(12))
  VELKO_TAKE(t.loudness_lufs, r.opt_real(13))
  VELKO_TAKE(t.energy, r.opt_integer(14))
  VELKO_TAKE(t.mood_tags_json, r.json_text(15))
  std::int64_t explicit_flag = 0;
  VELKO_TAKE(explicit_flag, r.integer(16))
  t.explicit_ = explicit_flag != 0;
  VELKO_TAKE(t.custom_tags_json, r.json_text(17))
  VELKO_TAKE(t.waveform_peaks_json, r.json_text(18))
  return t;
}

#undef VELKO_TAKE

std::string json_string_array(const std::vector<std::string>& items) {
  try {
    return Json(items).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    return "[]";  // invalid UTF-8 cannot be written as JSON text
  }
}

}  // namespace app_lib::library
