// The candidate query of smart-playlist evaluation. The filter's text is built only
// from fixed clause forms (library/smart/hard_rules.*); its values are bound here.
#include <array>
#include <variant>

#include <fmt/format.h>

#include "db/statement.h"
#include "library/media_library.h"
#include "library/smart/hard_rules.h"
#include "library/track_row.h"

namespace app_lib::library {

namespace {

constexpr std::array<const char*, 10> kCandidateColumns{
    "path", "title", "artist", "album", "duration_secs", "bpm", "musical_key", "loudness_lufs", "energy", "id"};

}  // namespace

std::expected<std::vector<smart::SmartTrackResult>, std::string> MediaLibrary::query_for_smart_playlist(
    const smart::CandidateFilter& filter, std::size_t limit) {
  std::string sql = fmt::format(
      "SELECT path, title, artist, album, duration_secs, bpm, musical_key, loudness_lufs, energy, id FROM tracks{} "
      "ORDER BY title COLLATE NOCASE ASC LIMIT {}",
      filter.where(), limit);
  std::lock_guard lock(mutex_);
  db::Statement st(db_, sql);
  int index = 0;
  for (const auto& p : filter.params()) std::visit([&](const auto& v) { st.bind(++index, v); }, p);
  if (!st.ok()) return std::unexpected(st.error());
  std::vector<smart::SmartTrackResult> out;
  db::Step step;
  while ((step = st.step()) == db::Step::Row) {
    smart::SmartTrackResult t;
    std::int64_t id = 0;
    auto fill = [&](auto& r) {
      t = smart::SmartTrackResult();
      t.path = r.text();
      t.title = r.text();
      t.artist = r.opt_text();
      t.album = r.opt_text();
      t.duration_secs = r.f64(0);
      if (auto bpm = r.opt_f64()) t.bpm = static_cast<float>(*bpm);
      t.musical_key = r.opt_text();
      t.loudness_lufs = r.opt_f64();
      t.energy = r.opt_i64();
      id = r.i64(0);
    };
    PlainRow plain(st);
    fill(plain);
    if (!plain.ok()) {
      // A value of the wrong storage class reads as absent (the row is logged once).
      TolerantRow tolerant(st, kCandidateColumns.data());
      fill(tolerant);
      report_unreadable(id, t.path, tolerant.take_unreadable());
    }
    out.push_back(std::move(t));
  }
  if (step == db::Step::Error) return std::unexpected(st.error());
  return out;
}

}  // namespace app_lib::library
