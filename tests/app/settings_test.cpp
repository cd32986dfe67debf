/*
 * Pins the stored JSON form of the application settings and of the session state, down to key
 * order, number spelling and error text. Settings are read in two ways: read_app_settings_text
 * turns a text that cannot be read into a complete default record, while support::read_json_text
 * hands back the reader's error. A settings key that is absent takes its default, but an absent
 * session key becomes zero or empty. The table-driven cases stream their input on failure, so the
 * failing row can be found.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/settings.h"
#include "support/json_record.h"

using namespace app_lib;
using settings::AppSettings;
using settings::SessionState;
using support::Json;

namespace {
// The adjacent raw literals join into one line without spaces, so each comma between keys has to
// sit inside a literal. It serves both as the expected output and as input, so a new key or a
// changed default must be edited here too, in writing order, along with the key count of 35.
const char* kDefaultText =
    R"({"theme":"dark","themeMode":"system","colorTheme":"default","customColorHex":"#6366f1",)"
    R"("outputDevice":null,"monDevice":null,"pflDevice":null,"masterVolume":1.0,"pflVolume":1.0,)"
    R"("pflSplitCue":false,"talkbackDevice":null,"talkbackGain":0.8,"crossfadeEnabled":true,)"
    R"("crossfadePreset":"smooth-broadcast","crossfadeCurve":"equal-power","crossfadeDurationMs":2500,)"
    R"("crossfadeDurationToAms":2500,"crossfadeDurationToBms":2500,"crossfadeMinTrackSecs":35,)"
    R"("gapKillerEnabled":true,"gapKillerThresholdDb":-28,"gapKillerIgnoreSpikesMs":10,)"
    R"("nowPlayingWebhookUrl":null,"preventSleepDuringBroadcast":true,"programRecordingEnabled":true,)"
    R"("programRecordingDir":null,"programRecordingFormat":"mp3","programRecordingBitrate":192,)"
    R"("complianceLoggerEnabled":false,"complianceLoggerDir":null,"complianceLoggerFormat":"mp3",)"
    R"("complianceLoggerBitrate":128,"complianceLoggerSegmentMins":60,"complianceLoggerRetentionDays":30,)"
    R"("minDiskFreeMb":500})";
}  // namespace

TEST(AppSettings, DefaultsWriteAllKeysInOrder) {
  EXPECT_EQ(settings::write_app_settings_text(AppSettings{}), kDefaultText);
  EXPECT_EQ(AppSettings{}.to_json().size(), 35u);
  auto back = settings::read_app_settings_text(std::string(kDefaultText));
  EXPECT_EQ(back, AppSettings{});
}

// The values set here all differ from the defaults, so a key lost on writing or ignored on reading
// comes back as its default and breaks the final comparison.
TEST(AppSettings, EveryFieldSurvivesARoundTrip) {
  AppSettings s;
  s.theme = "light";
  s.output_device = "velko_a";
  s.master_volume = 0.3f;
  s.talkback_gain = 0.55f;
  s.pfl_split_cue = true;
  s.crossfade_duration_to_b_ms = 4000;
  s.gap_killer_threshold_db = -60;
  s.now_playing_webhook_url = "http://localhost:9/np";
  s.program_recording_dir = "/tmp/rec";
  s.compliance_logger_enabled = true;
  // This is 2^64 - 1, the largest unsigned 64-bit value. A detour through a double would round it
  // to 2^64, and a signed 64-bit integer cannot hold it.
  s.min_disk_free_mb = 18446744073709551615ull;
  std::string text = settings::write_app_settings_text(s);
  // 0.3f widened to double is about 0.3000000119, so the writer has to format the value at float
  // precision to get the short form.
  EXPECT_NE(text.find(R"("masterVolume":0.3,)"), std::string::npos) << text;
  EXPECT_EQ(settings::read_app_settings_text(text), s);
}

// One bad value discards the whole text: a valid light theme beside a fractional duration or a
// negative disk size still gives the dark default. Unknown keys and surrounding white space are
// accepted, and an array is read by position, so ["light"] sets the first field, theme, and leaves
// the rest at their defaults.
TEST(AppSettings, StoredTextThatDoesNotReadGivesTheWholeDefault) {
  AppSettings light;
  light.theme = "light";
  struct {
    std::optional<std::string> text;
    AppSettings expect;
  } cases[] = {
      {std::nullopt, AppSettings{}},
      {"{}", AppSettings{}},
      {" {\"theme\":\"light\"}\n", light},
      {R"({"theme":"light","mic1Device":"x","mic1Gain":0.5})", light},
      {R"(["light"])", light},
      {R"({"theme":"light","theme":"dark"})", AppSettings{}},
      {R"({"theme":"light","crossfadeDurationMs":2500.5})", AppSettings{}},
      {R"({"theme":"light","gapKillerThresholdDb":"-28"})", AppSettings{}},
      {R"({"theme":"light","minDiskFreeMb":-1})", AppSettings{}},
      {R"({"theme":null})", AppSettings{}},
      {R"({"theme":"light"} x)", AppSettings{}},
      {R"({"theme":"light")", AppSettings{}},
      {"", AppSettings{}},
      {R"("dark")", AppSettings{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(settings::read_app_settings_text(c.text), c.expect) << c.text.value_or("(none)");
}

// The column is that of the last character of the offending value, counted from 1. In the first
// row the key with its quotes fills columns 2 to 23, the colon is 24 and "-28" with its quotes
// ends at 29.
TEST(AppSettings, ReaderErrorsNameTheFault) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"gapKillerThresholdDb":"-28"})", "invalid type: string \"-28\", expected i32 at line 1 column 29"},
      {R"({"gapKillerThresholdDb":-2147483649})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 35"},
      {R"({"outputDevice":5})", "invalid type: integer `5`, expected a string at line 1 column 17"},
      {R"("x")", "invalid type: string \"x\", expected struct AppSettings at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = support::read_json_text<AppSettings>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.expect) << c.text;
  }
  // A longer array than the record fails; the full-length array reads.
  Json full = AppSettings{}.to_json();
  // The array form carries no keys, so the values must be pushed in the order in which the record
  // writes its fields.
  Json values = Json::array();
  for (const auto& [k, v] : full.items()) values.push_back(v);
  auto same = AppSettings::read_json(values);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(*same, AppSettings{});
  values.push_back(1);
  EXPECT_EQ(AppSettings::read_json(values).error(), "invalid length 36, expected struct AppSettings with 35 elements");
}

TEST(SessionState, WritesBothDecksAndReadsAbsentKeysAsZero) {
  SessionState s;
  s.deck_a = {"/music/a.mp3", 12.5, 0.5f};
  s.crossfader_pos = 0.25f;
  s.crossfader_curve = 1;
  s.master_gain = 0.8f;
  std::string text = support::dump_json_text(s.to_json());
  EXPECT_EQ(text, R"({"deckA":{"trackPath":"/music/a.mp3","positionSecs":12.5,"gain":0.5},)"
                  R"("deckB":{"trackPath":null,"positionSecs":0.0,"gain":0.0},"crossfaderPos":0.25,)"
                  R"("crossfaderCurve":1,"masterGain":0.8})");
  EXPECT_EQ(support::read_json_text<SessionState>(text).value(), s);

  auto only_a = support::read_json_text<SessionState>(R"({"deckA":{"trackPath":"/gone.mp3","gain":0.5}})");
  ASSERT_TRUE(only_a) << only_a.error();
  EXPECT_EQ(only_a->deck_a.gain, 0.5f);
  EXPECT_EQ(only_a->deck_a.position_secs, 0.0);
  EXPECT_EQ(only_a->deck_b, settings::DeckSessionState{});
  EXPECT_EQ(only_a->crossfader_pos, 0.0f);
  EXPECT_EQ(only_a->master_gain, 0.0f);
}

// Unlike the settings text, a bad session text yields an error and no fallback record. A repeated
// key is reported at the end of its second name, column 38 here, before its value is read.
TEST(SessionState, RefusesWhatItCannotRead) {
  struct {
    std::string text;
    std::string expect;
  } cases[] = {
      {R"({"crossfaderCurve":256})", "invalid value: integer `256`, expected u8 at line 1 column 22"},
      {R"({"deckA":5})", "invalid type: integer `5`, expected struct DeckSessionState at line 1 column 10"},
      {R"({"deckA":{"trackPath":null,"trackPath":"/a"}})", "duplicate field `trackPath` at line 1 column 38"},
      {R"({"masterGain":null})", "invalid type: null, expected f32 at line 1 column 18"},
      {R"({} {})", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto r = support::read_json_text<SessionState>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.expect) << c.text;
  }
}
