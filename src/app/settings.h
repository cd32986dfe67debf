// The operator's application settings and the saved mixer and deck state, with
// their JSON readers and writers.
//
//   auto s = settings::read_app_settings_text(db.get_setting("app_settings"));  // defaults when absent or broken
//   s.compliance_logger_enabled = true;
//   db.set_setting(settings::kAppSettingsKey, settings::write_app_settings_text(s));
//
//   auto session = support::read_json_text<settings::SessionState>(text);   // expected<SessionState, std::string>
//
// Both records are written compactly with every key in the documented order, f32
// values through their shortest text. Reading takes an object (unknown keys skipped,
// a key twice refused, null only for the optional texts) or an array of values in
// key order. Absent keys take the defaults below.
// Thread contract: plain values and pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::settings {

using support::Json;

inline constexpr std::string_view kAppSettingsKey = "app_settings";
inline constexpr std::string_view kSessionStateKey = "session_state";

std::string default_theme_mode();
std::string default_color_theme();
std::string default_custom_color_hex();
std::string default_program_recording_format();  // also the compliance logger's format

struct AppSettings {
  std::string theme = "dark";
  std::string theme_mode = default_theme_mode();
  std::string color_theme = default_color_theme();
  std::string custom_color_hex = default_custom_color_hex();
  std::optional<std::string> output_device;
  std::optional<std::string> mon_device;
  std::optional<std::string> pfl_device;
  float master_volume = 1.0f;
  float pfl_volume = 1.0f;
  bool pfl_split_cue = false;
  std::optional<std::string> talkback_device;
  float talkback_gain = 0.8f;
  bool crossfade_enabled = true;
  std::string crossfade_preset = "smooth-broadcast";
  std::string crossfade_curve = "equal-power";
  std::uint32_t crossfade_duration_ms = 2500;
  std::uint32_t crossfade_duration_to_a_ms = 2500;
  std::uint32_t crossfade_duration_to_b_ms = 2500;
  std::uint32_t crossfade_min_track_secs = 35;
  bool gap_killer_enabled = true;
  std::int32_t gap_killer_threshold_db = -28;
  std::uint32_t gap_killer_ignore_spikes_ms = 10;
  std::optional<std::string> now_playing_webhook_url;
  bool prevent_sleep_during_broadcast = true;
  bool program_recording_enabled = true;
  std::optional<std::string> program_recording_dir;
  std::string program_recording_format = default_program_recording_format();
  std::uint32_t program_recording_bitrate = 192;
  bool compliance_logger_enabled = false;
  std::optional<std::string> compliance_logger_dir;
  std::string compliance_logger_format = default_program_recording_format();
  std::uint32_t compliance_logger_bitrate = 128;
  std::uint32_t compliance_logger_segment_mins = 60;
  std::uint32_t compliance_logger_retention_days = 30;
  std::uint64_t min_disk_free_mb = 500;

  static std::expected<AppSettings, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const AppSettings&) const = default;
};

struct DeckSessionState {
  std::optional<std::string> track_path;  // absolute path; none while the deck is empty
  double position_secs = 0.0;
  float gain = 0.0f;

  static std::expected<DeckSessionState, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const DeckSessionState&) const = default;
};

struct SessionState {
  DeckSessionState deck_a;
  DeckSessionState deck_b;
  float crossfader_pos = 0.0f;        // 0 = deck A, 1 = deck B
  std::uint8_t crossfader_curve = 0;  // 1 equal-power, 0 linear
  float master_gain = 0.0f;

  static std::expected<SessionState, std::string> read_json(const Json& j);
  Json to_json() const;
  bool operator==(const SessionState&) const = default;
};

// Stored text to settings: absent text, text that does not parse, a key given twice or
// a value of the wrong type all give the whole default record (never a partial one).
AppSettings read_app_settings_text(const std::optional<std::string>& text);
std::string write_app_settings_text(const AppSettings& s);

}  // namespace app_lib::settings
