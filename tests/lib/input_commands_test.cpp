// The input-slot, cue and talkback commands over the real engine: the stored slot
// configurations with and without a database, the slot id rule, argument errors, the
// open errors answered as texts, and the cue and talkback setters.
#include <gtest/gtest.h>

#include "../common/engine_probe.h"
#include "engine_commands.h"

namespace app_lib {
namespace {

using velko_test::probe;

// Adds a switch for the engine's database to the shared fixture, so that one test can send the
// same command without a store and then with one. Detaching is passing a null database.
struct InputCommands : EngineCommands {
  void attach_db(bool attached) { probe(engine).attach_database(attached ? temp.db : nullptr); }
};

TEST_F(InputCommands, SlotConfigurationsAreStoredListedInOrderAndDeleted) {
  // Listing needs no database: it answers an empty array where saving and deleting answer an
  // error.
  EXPECT_EQ(call("list_mic_slots"), "[]");
  // Slot a is saved first and has the smaller key but the larger sortOrder, so the later listing
  // of b before a can come neither from insertion order nor from key order.
  const char* a = R"({"slot":{"slotKey":"a","label":"Host","slotType":"device","deviceName":"Mic","gain":1.5,)"
                  R"("sortOrder":2}})";
  const char* b = R"({"slot":{"slotKey":"b","label":"Caller","slotType":"stream","url":"http://x/y","gain":0.8,)"
                  R"("sortOrder":1}})";
  // No database: nothing is stored, and the answer says so.
  EXPECT_EQ(call("save_mic_slot", a), "err: Database is not ready or failed to open");
  EXPECT_EQ(call("delete_mic_slot", R"({"slotKey":"a"})"), "err: Database is not ready or failed to open");
  EXPECT_EQ(call("list_mic_slots"), "[]");
  attach_db(true);
  EXPECT_EQ(call("save_mic_slot", a), "null");
  EXPECT_EQ(call("save_mic_slot", b), "null");
  // A field the request left out comes back as null instead of being dropped: url for the device
  // slot, deviceName for the stream slot.
  EXPECT_EQ(call("list_mic_slots"),
            R"([{"slotKey":"b","label":"Caller","slotType":"stream","deviceName":null,"url":"http://x/y","gain":0.8,)"
            R"("sortOrder":1},{"slotKey":"a","label":"Host","slotType":"device","deviceName":"Mic","url":null,)"
            R"("gain":1.5,"sortOrder":2}])");
  EXPECT_EQ(call("delete_mic_slot", R"({"slotKey":"b"})"), "null");
  // Deleting a key that was never stored is answered like a successful delete.
  EXPECT_EQ(call("delete_mic_slot", R"({"slotKey":"never"})"), "null");
  EXPECT_EQ(call("list_mic_slots").find("Caller"), std::string::npos);
  // A store the database refuses is told, not swallowed.
  temp.refuse_writes("mic_slot_configs");
  EXPECT_EQ(call("save_mic_slot", b).rfind("err: ", 0), 0u);
  // This request lacks slotType while writes are still refused. The answer must name the field, so
  // the argument error comes before any storage error.
  EXPECT_NE(call("save_mic_slot", R"({"slot":{"slotKey":"c","label":"x","gain":1,"sortOrder":0}})").find("slotType"),
            std::string::npos);
}

TEST_F(InputCommands, SlotIdsOutsideMic1ToMic8AndBadArgumentsAreRefused) {
  // The ids cover a number past the range, wrong case, an empty text, and mic10, which a mere
  // prefix test for mic1 would let through.
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"set_mic_gain", R"({"slotId":"mic9","value":1})"},
      {"set_mic_mute", R"({"slotId":"MIC2","muted":true})"},
      {"set_mic_monitor", R"({"slotId":"","enabled":true})"},
      {"close_mic", R"({"slotId":"mic10"})"},
      {"open_mic", R"({"slotId":"x"})"},
  };
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with the prefix.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.name, c.args).rfind("err: Unknown input slot: ", 0), 0u) << c.name << " " << c.args;
  EXPECT_EQ(call("set_mic_gain", R"({"slotId":"mic2"})").rfind("err: ", 0), 0u);
  EXPECT_EQ(call("set_pfl", R"({"deck":"A"})").rfind("err: ", 0), 0u);
  // The ids count from 1 and the slots from 0, so mic8 is slots[7]. The gain of 3 is accepted and
  // stored as the upper limit, 2.0.
  EXPECT_EQ(call("set_mic_gain", R"({"slotId":"mic8","value":3})"), "null");
  EXPECT_EQ(probe(engine).inputs.slots[7]->gain.load(), 2.0f);
}

TEST_F(InputCommands, OpenErrorsAreAnsweredAndTheSettersStoreTheirValues) {
  EXPECT_EQ(call("open_mic", R"({"slotId":"mic1","deviceName":"No Such Device"})"),
            "err: Device not found: No Such Device");
  // A name with this scheme is looked up as a device name and fails like one.
  EXPECT_EQ(call("open_mic", R"({"slotId":"mic1","deviceName":"ftp://x"})"), "err: Device not found: ftp://x");
  EXPECT_EQ(call("open_talkback", R"({"deviceName":"No Such Device"})"), "err: Device not found: No Such Device");
  EXPECT_EQ(call("select_pfl_device", R"({"deviceId":"No Such Device"})"), "err: PFL device not found: No Such Device");
  // Closing succeeds although the open above failed.
  EXPECT_EQ(call("close_talkback"), "null");
  auto p = probe(engine);
  // A lower-case deck letter is accepted, and only that deck's cue changes.
  EXPECT_EQ(call("set_pfl", R"({"deck":"b","enabled":true})"), "null");
  EXPECT_TRUE(p.inputs.pfl->cue_b.load());
  EXPECT_FALSE(p.inputs.pfl->cue_a.load());
  EXPECT_EQ(call("set_pfl_split_cue", R"({"enabled":true})"), "null");
  EXPECT_TRUE(p.inputs.pfl->split_cue.load());
  // Values out of range are clamped, not refused: -1 becomes 0 here, and the talkback gain of 5
  // below becomes 2.
  EXPECT_EQ(call("set_pfl_volume", R"({"value":-1})"), "null");
  EXPECT_EQ(p.inputs.pfl->volume.load(), 0.0f);
  EXPECT_EQ(call("set_talkback_active", R"({"active":true})"), "null");
  EXPECT_TRUE(p.talkback()->active->load());
  EXPECT_EQ(call("set_talkback_gain", R"({"value":5})"), "null");
  EXPECT_EQ(p.talkback()->gain->load(), 2.0f);
  EXPECT_EQ(call("set_mic_mute", R"({"slotId":"mic3","muted":true})"), "null");
  EXPECT_TRUE(p.inputs.slots[2]->muted.load());
  EXPECT_EQ(call("set_mic_monitor", R"({"slotId":"mic3","enabled":true})"), "null");
  EXPECT_TRUE(p.inputs.slots[2]->monitor.load());
  // The input devices are listed as inputs only.
  auto devices = dispatcher->call("list_input_devices", support::Json::object());
  ASSERT_TRUE(devices);
  // With no devices on the machine the list is empty and this loop checks nothing.
  for (const auto& d : *devices) EXPECT_EQ(d["kind"], "Input") << d.dump();
}

}  // namespace
}  // namespace app_lib
