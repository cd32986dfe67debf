/*
 * Turns the mixer's on-air deck into one announcement per track change. A periodic check compares
 * the track path with the last one announced, fills a record and hands it to the same announce
 * step that manual callers use. That step updates the broadcast first, then posts to the webhook
 * if an address is found.
 */
#include "app/now_playing.h"

#include <filesystem>

#include "app/settings.h"
#include "db/velko_db.h"
#include "media/cover_art.h"
#include "support/text.h"
#include "support/timestamps.h"
#include "support/utf8.h"

namespace app_lib::app {
namespace {

// "/music/Intro.mp3" without a title tag gives "Intro"; a stem that is not valid UTF-8 is not
// used.
std::string announced_title(const audio::DeckMeta& m) {
  if (!m.title.empty()) return m.title;
  std::string stem = std::filesystem::path(m.track_path).stem().string();
  if (!stem.empty() && support::is_valid_utf8(stem)) return stem;
  return "Unknown Title";
}

}  // namespace

void NowPlaying::check_on_air() {
  auto on_air = mixer_.on_air();
  if (!on_air) {
    last_announced_path_.clear();  // a track that starts again is announced again
    return;
  }
  auto& [deck, meta] = *on_air;
  if (meta.track_path.empty() || meta.track_path == last_announced_path_) return;
  // Noted before the record is built, so later ticks with this path return early.
  last_announced_path_ = meta.track_path;
  broadcast::BroadcastNowPlaying record;
  record.title = announced_title(meta);
  record.artist = meta.artist;
  if (!meta.album.empty()) record.album = meta.album;
  record.duration_secs = meta.duration;
  record.track_path = meta.track_path;
  record.cover_art = media::metadata::extract_cover_art(meta.track_path);
  record.deck = std::string(support::deck_name(deck));
  record.timestamp_ms = static_cast<std::uint64_t>(support::unix_millis_now());
  announce(std::move(record));
}

void NowPlaying::announce(broadcast::BroadcastNowPlaying record) {
  // Zero counts as not set; a time the caller gave is kept.
  if (record.timestamp_ms == 0) record.timestamp_ms = static_cast<std::uint64_t>(support::unix_millis_now());
  broadcast_.update_now_playing(record);  // the outputs' metadata and the page's event
  auto url = webhook_url();
  // A blank configured address therefore stops the post, without falling back to the stored
  // setting.
  if (url && !support::is_blank(*url)) webhook_.post(*url, record.to_json());
}

std::optional<std::string> NowPlaying::webhook_url() const {
  if (auto configured = broadcast_.config().webhook_url) return configured;
  auto stored = storage_.with_db([](db::VelkoDb* db) -> std::optional<std::string> {
    return db ? db->get_setting(settings::kAppSettingsKey) : std::nullopt;
  });
  return settings::read_app_settings_text(stored).now_playing_webhook_url;
}

}  // namespace app_lib::app
