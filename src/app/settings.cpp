/*
 * Turns the settings and session records into JSON and back. Each record has one field list, a
 * generic lambda that read_record and write_record both run, so reading and writing cannot drift
 * apart. Stored settings text passes through read_app_settings_text, which falls back to the
 * defaults, while the read_json functions hand their error to the caller.
 */
#include "app/settings.h"

#include "support/json_record.h"

namespace app_lib::settings {

using support::read_record;
using support::write_record;

// These default functions also initialise the members of AppSettings, so a changed value here
// reaches new records and stored records that lack the key, but not records that already store
// one.
std::string default_theme_mode() {
  return "system";
}
std::string default_color_theme() {
  return "default";
}
std::string default_custom_color_hex() {
  return "#6366f1";
}
// Shared by the program recording and compliance logger formats; changing it moves both defaults.
std::string default_program_recording_format() {
  return "mp3";
}

namespace {

// One list of keys in written order serves both the reader and the writer.
constexpr auto kAppSettingsFields = [](auto& s, auto& f) {
  // The order here is part of the stored format, because a record may also be read from an array
  // of values by position: the second value is themeMode. A field inserted in the middle shifts
  // the ones after it. A renamed key makes the old one unknown, so its stored value is skipped and
  // the default is used.
  f.field("theme", s.theme);
  f.field("themeMode", s.theme_mode);
  f.field("colorTheme", s.color_theme);
  f.field("customColorHex", s.custom_color_hex);
  f.field("outputDevice", s.output_device);
  f.field("monDevice", s.mon_device);
  f.field("pflDevice", s.pfl_device);
  f.field("masterVolume", s.master_volume);
  f.field("pflVolume", s.pfl_volume);
  f.field("pflSplitCue", s.pfl_split_cue);
  f.field("talkbackDevice", s.talkback_device);
  f.field("talkbackGain", s.talkback_gain);
  f.field("crossfadeEnabled", s.crossfade_enabled);
  f.field("crossfadePreset", s.crossfade_preset);
  f.field("crossfadeCurve", s.crossfade_curve);
  f.field("crossfadeDurationMs", s.crossfade_duration_ms);
  // This key and the next end in a lower-case "ms", unlike what the member names would suggest.
  // Stored records use this exact spelling, so it has to stay.
  f.field("crossfadeDurationToAms", s.crossfade_duration_to_a_ms);
  f.field("crossfadeDurationToBms", s.crossfade_duration_to_b_ms);
  f.field("crossfadeMinTrackSecs", s.crossfade_min_track_secs);
  f.field("gapKillerEnabled", s.gap_killer_enabled);
  f.field("gapKillerThresholdDb", s.gap_killer_threshold_db);
  f.field("gapKillerIgnoreSpikesMs", s.gap_killer_ignore_spikes_ms);
  f.field("nowPlayingWebhookUrl", s.now_playing_webhook_url);
  f.field("preventSleepDuringBroadcast", s.prevent_sleep_during_broadcast);
  f.field("programRecordingEnabled", s.program_recording_enabled);
  f.field("programRecordingDir", s.program_recording_dir);
  f.field("programRecordingFormat", s.program_recording_format);
  f.field("programRecordingBitrate", s.program_recording_bitrate);
  f.field("complianceLoggerEnabled", s.compliance_logger_enabled);
  f.field("complianceLoggerDir", s.compliance_logger_dir);
  f.field("complianceLoggerFormat", s.compliance_logger_format);
  f.field("complianceLoggerBitrate", s.compliance_logger_bitrate);
  f.field("complianceLoggerSegmentMins", s.compliance_logger_segment_mins);
  f.field("complianceLoggerRetentionDays", s.compliance_logger_retention_days);
  f.field("minDiskFreeMb", s.min_disk_free_mb);
};

constexpr auto kDeckFields = [](auto& s, auto& f) {
  f.field("trackPath", s.track_path);
  f.field("positionSecs", s.position_secs);
  f.field("gain", s.gain);
};

// deckA and deckB are whole deck records, each with the keys of kDeckFields, so a key added there
// appears twice in a session.
constexpr auto kSessionFields = [](auto& s, auto& f) {
  f.field("deckA", s.deck_a);
  f.field("deckB", s.deck_b);
  f.field("crossfaderPos", s.crossfader_pos);
  f.field("crossfaderCurve", s.crossfader_curve);
  f.field("masterGain", s.master_gain);
};

}  // namespace

std::expected<AppSettings, std::string> AppSettings::read_json(const Json& j) {
  return read_record<AppSettings>(j, "struct AppSettings", kAppSettingsFields);
}
Json AppSettings::to_json() const {
  return write_record(*this, kAppSettingsFields);
}

std::expected<DeckSessionState, std::string> DeckSessionState::read_json(const Json& j) {
  return read_record<DeckSessionState>(j, "struct DeckSessionState", kDeckFields);
}
Json DeckSessionState::to_json() const {
  return write_record(*this, kDeckFields);
}

std::expected<SessionState, std::string> SessionState::read_json(const Json& j) {
  return read_record<SessionState>(j, "struct SessionState", kSessionFields);
}
Json SessionState::to_json() const {
  return write_record(*this, kSessionFields);
}

// The parse error is dropped here, so a caller cannot tell absent text from broken text. A record
// that parses but lacks some keys is kept, with defaults for those keys alone.
AppSettings read_app_settings_text(const std::optional<std::string>& text) {
  if (!text) return AppSettings{};
  auto s = support::read_json_text<AppSettings>(*text);
  return s ? std::move(*s) : AppSettings{};
}

std::string write_app_settings_text(const AppSettings& s) {
  return support::dump_json_text(s.to_json());
}

}  // namespace app_lib::settings
