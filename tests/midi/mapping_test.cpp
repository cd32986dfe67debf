/*
 * Checks the exact JSON text of the MIDI mapping records, the messages given when bad JSON is
 * refused, and the form of new mapping ids. Most tests walk a table of cases: a JSON literal is
 * parsed, handed to a record's read_json, and the result is compared with an expected value or
 * error text. Output is compared as dumped strings, so a change in key order or spelling fails
 * here even if it would still read back.
 */
#include <gtest/gtest.h>

#include <regex>

#include "midi/mapping.h"

namespace app_lib::midi {
namespace {

// Each row is checked in both directions, written and then read back. The kinds without data, such
// as Crossfader, must leave out the "value" key altogether rather than write null.
TEST(MidiTargetJson, EveryKindSurvivesARoundTrip) {
  struct Case {
    MidiTarget target;
    const char* json;
  } cases[] = {
      {{PadTrigger{"pad-3"}}, R"({"type":"pad_trigger","value":"pad-3"})"},
      {{DeckVolume{"A"}}, R"({"type":"deck_volume","value":"A"})"},
      {{MasterVolume{}}, R"({"type":"master_volume"})"},
      {{Crossfader{}}, R"({"type":"crossfader"})"},
      {{MicGain{"mic2"}}, R"({"type":"mic_gain","value":"mic2"})"},
      {{DspParam{{3, "threshold"}}}, R"({"type":"dsp_param","value":{"index":3,"key":"threshold"}})"},
      {{TransportPlay{"B"}}, R"({"type":"transport_play","value":"B"})"},
      {{TransportStop{"A"}}, R"({"type":"transport_stop","value":"A"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.target.to_json().dump(), c.json);
    auto back = MidiTarget::read_json(Json::parse(c.json));
    // The assertion stops the test here because the next line dereferences the result, which must
    // not be done when it holds an error.
    ASSERT_TRUE(back) << c.json << ": " << back.error();
    EXPECT_EQ(*back, c.target) << c.json;
  }
}

// Reading accepts more than writing produces: an explicit null for a kind without data, keys in
// either order, and unknown keys both beside "type" and inside "value".
TEST(MidiTargetJson, ReadsLenientFormsOfTheSameTarget) {
  struct Case {
    const char* json;
    MidiTarget want;
  } cases[] = {
      {R"({"type":"master_volume","value":null})", {MasterVolume{}}},
      {R"({"value":"A","type":"deck_volume"})", {DeckVolume{"A"}}},
      {R"({"type":"dsp_param","value":{"key":"gain","index":0,"extra":1},"other":true})", {DspParam{{0, "gain"}}}},
  };
  for (const auto& c : cases) {
    auto t = MidiTarget::read_json(Json::parse(c.json));
    ASSERT_TRUE(t) << c.json << ": " << t.error();
    EXPECT_EQ(*t, c.want) << c.json;
  }
}

TEST(MidiRecordsJson, RefuseBadInput) {
  struct Case {
    const char* what;
    const char* json;
    // A callable per row lets one table cover three record types. Each row must hold input that is
    // refused, since the callable takes error() without testing the result first.
    std::function<std::string(const Json&)> read;
    const char* error;
  } cases[] = {
      {"target", R"({"type":"dsp_param","value":{"index":1}})",
       [](const Json& j) { return MidiTarget::read_json(j).error(); }, "missing field `key`"},
      {"target", R"({"type":"pad_trigger"})", [](const Json& j) { return MidiTarget::read_json(j).error(); },
       "missing field `value`"},
      {"target", R"({"value":"A"})", [](const Json& j) { return MidiTarget::read_json(j).error(); },
       "missing field `type`"},
      {"target", R"({"type":"PadTrigger","value":"p"})", [](const Json& j) { return MidiTarget::read_json(j).error(); },
       "unknown variant `PadTrigger`, expected one of `pad_trigger`, `deck_volume`, `master_volume`, `crossfader`, "
       "`mic_gain`, `dsp_param`, `transport_play`, `transport_stop`"},
      {"target", R"({"type":"crossfader","value":0.5})", [](const Json& j) { return MidiTarget::read_json(j).error(); },
       "invalid type: floating point `0.5`, expected unit variant"},
      {"target", R"({"type":"deck_volume","value":1})", [](const Json& j) { return MidiTarget::read_json(j).error(); },
       "invalid type: integer `1`, expected a string"},
      {"source", R"({"channel":1,"msg_type":"Cc","number":7})",
       [](const Json& j) { return MidiSource::read_json(j).error(); },
       "unknown variant `Cc`, expected one of `note`, `cc`"},
      {"source", R"({"channel":1,"msg_type":"note","number":256})",
       [](const Json& j) { return MidiSource::read_json(j).error(); }, "invalid value: integer `256`, expected u8"},
      {"source", R"({"channel":1,"number":2})", [](const Json& j) { return MidiSource::read_json(j).error(); },
       "missing field `msg_type`"},
      {"state", R"({"mappings":[]})", [](const Json& j) { return MidiState::read_json(j).error(); },
       "missing field `open_ports`"},
  };
  // Messages are compared whole, so the list of variants and its order count too. The number 256
  // is refused because a u8 ends at 255.
  for (const auto& c : cases) EXPECT_EQ(c.read(Json::parse(c.json)), c.error) << c.what << " " << c.json;
}

TEST(MidiRecordsJson, SourceAndStateRoundTrip) {
  auto source = MidiSource::read_json(Json::parse(R"({"channel":1,"msg_type":"cc","number":7,"extra":0})"));
  ASSERT_TRUE(source);
  // The unknown "extra" key was accepted on reading and is not carried into the output.
  EXPECT_EQ(source->to_json().dump(), R"({"channel":1,"msg_type":"cc","number":7})");

  MidiState empty;
  // Empty lists are still written as [], which matters because a state lacking `open_ports` is
  // refused on reading.
  EXPECT_EQ(empty.to_json().dump(), R"({"mappings":[],"open_ports":[]})");
  auto back = MidiState::read_json(empty.to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, empty);

  MidiState full{{MidiMapping::make(*source, {MasterVolume{}})}, {"Launchpad", "nanoKONTROL"}};
  // This goes through dumped text, while the empty state above was read from the Json value
  // directly.
  auto again = MidiState::read_json(Json::parse(full.to_json().dump()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, full);

  MidiEvent ev{2, MidiMsgType::Note, 60, 127};
  EXPECT_EQ(ev.to_json().dump(), R"({"channel":2,"msg_type":"note","number":60,"value":127})");
}

TEST(MidiMapping, IdsAreFreshVersion4Uuids) {
  // The fixed 4 is the UUID version digit, and [89ab] covers the values whose top two bits are the
  // variant bits 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = MidiMapping::make({}, {Crossfader{}}).id;
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 200 means that no id came twice.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace app_lib::midi
