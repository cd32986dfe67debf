/*
 * Sends the MIDI commands through the dispatcher and compares their answers as text, a refusal
 * being a text that starts with "err: ". After a change the tests also read the midi_state setting
 * straight from the database, since a mapping counts as added or removed only once it is stored
 * there. Two tests build a dispatcher of their own, for a context without an engine and for an
 * engine without a database.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/automation.h"
#include "engine_commands.h"
#include "support/json_record.h"

namespace app_lib {
namespace {

using support::Json;

// Connects the engine's automation to the test database, which mappings need before they can be
// saved. A fatal failure in the base SetUp returns here instead of ending the test, hence the
// check for an engine.
struct MidiCommands : EngineCommands {
  void SetUp() override {
    EngineCommands::SetUp();
    if (engine) engine->seams().automation->restore_midi(temp.db);
  }
};

// An empty context has no engine, and listing the ports must still answer an empty list, not an
// error.
TEST(MidiCommandsWithoutEngine, PortListIsEmpty) {
  lib::Dispatcher d(lib::CommandContext{}, lib::build_command_registry());
  auto a = d.call("list_midi_ports");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->dump(), "[]");
}

TEST_F(MidiCommands, PortsAreNamesOnly) {
  EXPECT_EQ(call("open_midi_port", R"({"name":"Launchpad"})"), "null");
  // Opening the same name again succeeds and adds no second entry.
  EXPECT_EQ(call("open_midi_port", R"({"name":"Launchpad"})"), "null");
  EXPECT_EQ(call("get_open_midi_ports"), R"(["Launchpad"])");
  // The open ports are remembered by name alone: Launchpad counts as open although no such port is
  // present.
  EXPECT_EQ(call("list_midi_ports"), "[]");
  EXPECT_EQ(call("close_midi_port", R"({"name":"other"})"), "null");
  EXPECT_EQ(call("get_open_midi_ports"), R"(["Launchpad"])");
  EXPECT_FALSE(temp.db->get_setting("midi_state"));  // opening alone saves nothing
}

TEST_F(MidiCommands, MappingsAreStoredInMidiState) {
  auto added = Json::parse(call("add_midi_mapping", R"({"source":{"channel":1,"msg_type":"cc","number":7},
                                                       "target":{"type":"master_volume"}})"));
  ASSERT_TRUE(added.is_object()) << added;
  EXPECT_EQ(added["source"].dump(), R"({"channel":1,"msg_type":"cc","number":7})");
  EXPECT_EQ(added["target"].dump(), R"({"type":"master_volume"})");
  // 36 characters is the length of a UUID in its usual text form.
  EXPECT_EQ(added["id"].get<std::string>().size(), 36u);
  auto listed = Json::parse(call("get_midi_mappings"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], added);
  // The setting must hold exactly the text built from the listing, so what is stored and what is
  // answered cannot drift apart.
  EXPECT_EQ(*temp.db->get_setting("midi_state"),
            support::dump_json_text(Json{{"mappings", listed}, {"open_ports", Json::array()}}));

  // Removing an unknown id is answered like a success and leaves the mapping in place.
  EXPECT_EQ(call("remove_midi_mapping", R"({"id":"unknown"})"), "null");
  EXPECT_EQ(Json::parse(call("get_midi_mappings")).size(), 1u);
  EXPECT_EQ(call("remove_midi_mapping", Json{{"id", added["id"]}}.dump().c_str()), "null");
  EXPECT_EQ(*temp.db->get_setting("midi_state"), R"({"mappings":[],"open_ports":[]})");
}

TEST_F(MidiCommands, RefuseBadMappingsWithTheBridgeText) {
  // The names are case-sensitive in both parts, a deck_volume target needs its value, and a
  // missing source is reported under the argument's name.
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"source":{"channel":1,"msg_type":"Cc","number":7},"target":{"type":"crossfader"}})",
       "err: invalid args `source` for command `add_midi_mapping`: unknown variant `Cc`, expected one of `note`, `cc`"},
      {R"({"source":{"channel":1,"msg_type":"cc","number":7},"target":{"type":"PadTrigger","value":"p"}})",
       "err: invalid args `target` for command `add_midi_mapping`: unknown variant `PadTrigger`, expected one of "
       "`pad_trigger`, `deck_volume`, `master_volume`, `crossfader`, `mic_gain`, `dsp_param`, `transport_play`, "
       "`transport_stop`"},
      {R"({"source":{"channel":1,"msg_type":"cc","number":7},"target":{"type":"deck_volume"}})",
       "err: invalid args `target` for command `add_midi_mapping`: missing field `value`"},
      {R"({"target":{"type":"crossfader"}})",
       "err: invalid args `source` for command `add_midi_mapping`: command add_midi_mapping missing required key "
       "source"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("add_midi_mapping", c.args), c.error) << c.args;
  EXPECT_EQ(call("get_midi_mappings"), "[]");
  // A refused mapping leaves no trace: not even an empty state is written.
  EXPECT_FALSE(temp.db->get_setting("midi_state"));
}

// Mappings exist to be kept: a change that cannot be stored is refused and undone.
TEST_F(MidiCommands, MappingsThatCannotBeStoredAreRefused) {
  const char* mapping = R"({"source":{"channel":1,"msg_type":"cc","number":7},"target":{"type":"crossfader"}})";
  // Stored while writes still work, so that there is a mapping whose removal can be refused
  // afterwards.
  auto kept = Json::parse(call("add_midi_mapping", mapping));
  ASSERT_TRUE(kept.is_object()) << kept;
  const std::string remove = Json{{"id", kept["id"]}}.dump();

  temp.refuse_writes("settings");
  EXPECT_EQ(call("add_midi_mapping", mapping), "err: Failed to save MIDI mappings: refused");
  EXPECT_EQ(call("remove_midi_mapping", remove.c_str()), "err: Failed to save MIDI mappings: refused");
  // Both changes were undone: the second mapping is gone again and the removed one is back, so the
  // list is exactly what the database still holds.
  EXPECT_EQ(call("get_midi_mappings"), Json::array({kept}).dump());

  // This engine never gets a database, so it refuses mappings with a different text from that of a
  // failed write.
  auto without_db = app::AudioEngine::create();
  ASSERT_TRUE(without_db) << without_db.error().debug();
  lib::Dispatcher bare(lib::CommandContext{*without_db, nullptr}, lib::build_command_registry());
  auto added = bare.call("add_midi_mapping", Json::parse(mapping));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Database is not ready or failed to open");
  EXPECT_EQ(bare.call("get_midi_mappings")->dump(), "[]");
  // The missing database is reported even for an unknown id, which is answered with null when
  // there is a database.
  EXPECT_EQ(bare.call("remove_midi_mapping", {{"id", "x"}}).error(), "Database is not ready or failed to open");
}

TEST_F(MidiCommands, LearnAnswersAtOnce) {
  EXPECT_EQ(call("start_midi_learn"), "null");
  EXPECT_EQ(call("stop_midi_learn"), "null");
  // Stopping when no learning is under way is no error.
  EXPECT_EQ(call("stop_midi_learn"), "null");
}

}  // namespace
}  // namespace app_lib
