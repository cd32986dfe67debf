/*
 * Turns the current row of a stepped track query into a LibraryTrack, with a fast pass first and a
 * column-by-column pass when that one fails. track_columns builds the select list from kColumns
 * and fill_track reads by position in the same order, so the two must change together. One
 * template drives both PlainRow and TolerantRow, which keeps their orders from drifting apart. The
 * statement is not stepped between the passes, so both see the same row.
 */
#include "library/track_row.h"

#include <array>

#include <fmt/format.h>

namespace app_lib::library {

namespace {

// TolerantRow picks the name it reports by the position of the failed read, so a column added here
// needs its read at the same place in fill_track.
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
    // NULL peaks already leave the query as '[]'. With prefix "t." the list starts "t.id, t.path"
    // and ends "COALESCE(t.waveform_peaks_json, '[]')".
    if (i + 1 == kColumns.size())
      out += fmt::format("COALESCE({}{}, '[]')", prefix, kColumns[i]);
    else
      out += fmt::format("{}{}", prefix, kColumns[i]);
  }
  return out;
}

template <class F>
auto TolerantRow::read(F&& f) {
  // A fresh reader per column keeps one column's fault from spoiling the next, at the price of
  // skipping col_ columns first: 0 + 1 + ... + 18 = 171 skips for a full row.
  db::RowReader r(st_);
  for (int i = 0; i < col_; ++i) r.lenient_flag();  // never fails: only moves on
  auto value = f(r);
  if (auto fault = r.fault()) unreadable_.push_back(fmt::format("{} ({})", names_[col_], fault->stored));
  // Advances after a failed read too; otherwise the later fields would be taken from the wrong
  // columns.
  ++col_;
  return std::pair{std::move(value), r.ok()};
}

std::string TolerantRow::text() {
  auto [v, ok] = read([](db::RowReader& r) { return r.text(); });
  return ok ? std::move(v) : std::string();
}

std::optional<std::string> TolerantRow::opt_text() {
  auto [v, ok] = read([](db::RowReader& r) { return r.opt_text(); });
  return ok ? std::move(v) : std::nullopt;
}

std::int64_t TolerantRow::i64(std::int64_t absent) {
  auto [v, ok] = read([](db::RowReader& r) { return r.i64(); });
  return ok ? v : absent;
}

double TolerantRow::f64(double absent) {
  auto [v, ok] = read([](db::RowReader& r) { return r.f64(); });
  return ok ? v : absent;
}

std::optional<std::int64_t> TolerantRow::opt_i64() {
  auto [v, ok] = read([](db::RowReader& r) { return r.opt_i64(); });
  return ok ? v : std::nullopt;
}

std::optional<double> TolerantRow::opt_f64() {
  auto [v, ok] = read([](db::RowReader& r) { return r.opt_f64(); });
  return ok ? v : std::nullopt;
}

namespace {

// Both readers fill the record in the same order; a failed plain read is redone column
// by column.
template <class Reader>
void fill_track(Reader& r, LibraryTrack& t) {
  // Source of the fallbacks for wrongly stored numbers, such as 44100 for the sample rate.
  // PlainRow ignores them, since one failed read discards its whole record.
  const LibraryTrack defaults;
  t.id = r.i64(0);
  t.path = r.text();
  t.title = r.text();
  t.artist = r.opt_text();
  t.album = r.opt_text();
  // The JSON-array columns read NULL as "[]".
  t.genres_json = r.opt_text().value_or("[]");
  if (auto year = r.opt_i64()) t.year = static_cast<std::uint32_t>(*year);  // low 32 bits kept
  t.duration_secs = r.f64(defaults.duration_secs);
  t.sample_rate = static_cast<std::uint32_t>(r.i64(defaults.sample_rate));
  t.channels = static_cast<std::uint32_t>(r.i64(defaults.channels));
  t.added_at = r.i64(defaults.added_at);
  if (auto bpm = r.opt_f64()) t.bpm = static_cast<float>(*bpm);
  t.musical_key = r.opt_text();
  t.loudness_lufs = r.opt_f64();
  t.energy = r.opt_i64();
  t.mood_tags_json = r.opt_text().value_or("[]");
  t.explicit_ = r.i64(0) != 0;
  t.custom_tags_json = r.opt_text().value_or("[]");
  t.waveform_peaks_json = r.opt_text().value_or("[]");
}

}  // namespace

// `unreadable` is assigned only when the tolerant pass runs; after a clean first pass it keeps
// whatever the caller had in it.
LibraryTrack read_track_row(const db::Statement& st, UnreadableColumns& unreadable) {
  LibraryTrack t;
  PlainRow plain(st);
  fill_track(plain, t);
  if (plain.ok()) return t;
  // fill_track assigns year and bpm only when they are present, so values left by the failed pass
  // have to be cleared first.
  t = LibraryTrack();
  TolerantRow tolerant(st, kColumns.data());
  fill_track(tolerant, t);
  unreadable = tolerant.take_unreadable();
  return t;
}

// One string with invalid UTF-8 makes the strict dump throw, so the whole list becomes "[]", the
// same text as for an empty list.
std::string json_string_array(const std::vector<std::string>& items) {
  try {
    return Json(items).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    return "[]";  // invalid UTF-8 cannot be written as JSON text
  }
}

}  // namespace app_lib::library
