#include "app/settings.h"

#include "support/json_record.h"

namespace app_lib::settings {

using support::RecordReader;
using support::RecordWriter;

std::string default_theme_mode() { return "system"; }
std::string default_color_theme() { return "default"; }
std::string default_custom_color_hex() { return "#6366f1"; }
std::string default_program_recording_format() { return "mp3"; }

namespace {

// One list of keys in written order serves both the reader and the writer.
template <class S, class F> void app_settings_fields(S& s, F&& f) {
  f("theme", s.theme);
  f("themeMode", s.theme_mode);
  f("colorTheme", s.color_theme);
  f("customColorHex", s.custom_color_hex);
  f("outputDevice", s.output_device);
  f("monDevice", s.mon_device);
  f("pflDevice", s.pfl_device);
  f("masterVolume", s.master_volume);
  f("pflVolume", s.pfl_volume);
  f("pflSplitCue", s.pfl_split_cue);
  f("talkbackDevice", s.talkback_device);
  f("talkbackGain", s.talkback_gain);
  f("crossfadeEnabled", s.crossfade_enabled);
  f("crossfadePreset", s.crossfade_preset);
  f("crossfadeCurve", s.crossfade_curve);
  f("crossfadeDurationMs", s.crossfade_duration_ms);
  f("crossfadeDurationToAms", s.crossfade_duration_to_a_ms);
  f("crossfadeDurationToBms", s.crossfade_duration_to_b_ms);
  f("crossfadeMinTrackSecs", s.crossfade_min_track_secs);
  f("gapKillerEnabled", s.gap_killer_enabled);
  f("gapKillerThresholdDb", s.gap_killer_threshold_db);
  f("gapKillerIgnoreSpikesMs", s.gap_killer_ignore_spikes_ms);
  f("nowPlayingWebhookUrl", s.now_playing_webhook_url);
  f("preventSleepDuringBroadcast", s.prevent_sleep_during_broadcast);
  f("programRecordingEnabled", s.program_recording_enabled);
  f("programRecordingDir", s.program_recording_dir);
  f("programRecordingFormat", s.program_recording_format);
  f("programRecordingBitrate", s.program_recording_bitrate);
  f("complianceLoggerEnabled", s.compliance_logger_enabled);
  f("complianceLoggerDir", s.compliance_logger_dir);
  f("complianceLoggerFormat", s.compliance_logger_format);
  f("complianceLoggerBitrate", s.compliance_logger_bitrate);
  f("complianceLoggerSegmentMins", s.compliance_logger_segment_mins);
  f("complianceLoggerRetentionDays", s.compliance_logger_retention_days);
  f("minDiskFreeMb", s.min_disk_free_mb);
}

template <class S, class F> void deck_fields(S& s, F&& f) {
  f("trackPath", s.track_path);
  f("positionSecs", s.position_secs);
  f("gain", s.gain);
}

template <class S, class F> void session_fields(S& s, F&& f) {
  f("deckA", s.deck_a);
  f("deckB", s.deck_b);
  f("crossfaderPos", s.crossfader_pos);
  f("crossfaderCurve", s.crossfader_curve);
  f("masterGain", s.master_gain);
}

template <class R, class Fields> std::expected<R, std::string> read_record(const Json& j, const char* name, Fields fields) {
  R out;
  RecordReader r(j, name);
  fields(out, [&](const char* key, auto& member) { r.field(key, member); });
  return r.finish(std::move(out));
}

template <class R, class Fields> Json write_record(const R& in, Fields fields) {
  RecordWriter w;
  fields(in, [&](const char* key, const auto& member) { w.field(key, member); });
  return w.done();
}

}  // namespace

std::expected<AppSettings, std::string> AppSettings::read_json(const Json& j) {
  return read_record<AppSettings>(j, "struct AppSettings", [](auto& s, auto&& f) { app_settings_fields(s, f); });
}
Json AppSettings::to_json() const {
  return write_record(*this, [](auto& s, auto&& f) { app_settings_fields(s, f); });
}

std::expected<DeckSessionState, std::string> DeckSessionState::read_json(const Json& j) {
  return read_record<DeckSessionState>(j, "struct DeckSessionState", [](auto& s, auto&& f) { deck_fields(s, f); });
}
Json DeckSessionState::to_json() const {
  return write_record(*this, [](auto& s, auto&& f) { deck_fields(s, f); });
}

std::expected<SessionState, std::string> SessionState::read_json(const Json& j) {
  return read_record<SessionState>(j, "struct SessionState", [](auto& s, auto&& f) { session_fields(s, f); });
}
Json SessionState::to_json() const {
  return write_record(*this, [](auto& s, auto&& f) { session_fields(s, f); });
}

AppSettings read_app_settings_text(const std::optional<std::string>& text) {
  if (!text) return AppSettings{};
  auto s = support::read_json_text<AppSettings>(*text);
  return s ? std::move(*s) : AppSettings{};
}

std::string write_app_settings_text(const AppSettings& s) { return support::dump_json_text(s.to_json()); }

}  // namespace app_lib::settings
