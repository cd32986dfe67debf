/*
 * Stores microphone slots through the database handle and reads them back with both the list call
 * and the sqlite3 tool, then checks the JSON form of the record without a database.
 */
#include "db_fixture.h"

using app_lib::db::DbMicSlotConfig;
using app_lib::support::Json;
using namespace dbtest;

using MicSlotsTest = DbTest;

TEST_F(MicSlotsTest, UpsertUpdatesInPlaceAndListsBySortOrder) {
  expect_held(db->mic_slot_upsert({"mic2", "Guest", "microphone", "USB Mic", std::nullopt, 0.5f, 1}));
  expect_held(db->mic_slot_upsert({"mic1", "Host", "microphone", std::nullopt, std::nullopt, 0.8f, 0}));
  // The rowid tells an update from a delete and insert. mic2 was saved first and holds rowid 1,
  // mic1 holds 2, so a replacing write would move mic2 to 3.
  std::string rowid_before = sqlite_cli(file(), "SELECT rowid FROM mic_slot_configs WHERE slot_key='mic2';");
  // The null device name overwrites the stored USB Mic: an upsert writes absent values too.
  expect_held(db->mic_slot_upsert({"mic2", "Remote", "stream", std::nullopt, "https://example.org/live", 1.25f, 2}));

  auto slots = db->mic_slots_list();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0], (DbMicSlotConfig{"mic1", "Host", "microphone", std::nullopt, std::nullopt, 0.8f, 0}));
  EXPECT_EQ(slots[1],
            (DbMicSlotConfig{"mic2", "Remote", "stream", std::nullopt, "https://example.org/live", 1.25f, 2}));
  EXPECT_EQ(sqlite_cli(file(), "SELECT rowid FROM mic_slot_configs WHERE slot_key='mic2';"), rowid_before);
  // The stored REAL is the f32 nearest to 0.8, and it reads back as that f32.
  EXPECT_EQ(sqlite_cli(file(), "SELECT gain FROM mic_slot_configs WHERE slot_key='mic1';"), "0.800000011920929\n");

  // Deleting an unknown key counts as success and leaves both slots.
  expect_held(db->mic_slot_delete("never-saved"));
  expect_held(db->mic_slot_delete("mic1"));
  ASSERT_EQ(db->mic_slots_list().size(), 1u);
}

TEST(MicSlotJson, ReadsAndWritesTheRecord) {
  // The two optional keys are absent from the input, read as nullopt, and are written back as
  // explicit nulls.
  auto r = DbMicSlotConfig::read_json(
      Json::parse(R"({"slotKey":"mic1","label":"Host","slotType":"microphone","gain":0.8,"sortOrder":0})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->device_name.has_value());
  EXPECT_EQ(
      r->to_json().dump(),
      R"({"slotKey":"mic1","label":"Host","slotType":"microphone","deviceName":null,"url":null,"gain":0.8,"sortOrder":0})");

  // The record may also be an array, its values in the order of the written keys; the integer 1 is
  // accepted as a gain.
  auto arr = DbMicSlotConfig::read_json(Json::parse(R"(["mic3","L","stream",null,"http://x",1,2])"));
  ASSERT_TRUE(arr.has_value()) << arr.error();
  EXPECT_EQ(arr->url, "http://x");

  // 2147483648 is one past the largest signed 32-bit value and must be refused, not wrapped.
  struct {
    const char* text;
    const char* error;
  } bad[] = {
      {R"({"slotKey":"m","label":"","slotType":"x","gain":1,"sortOrder":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"slotKey":"m","label":"","slotType":"x","gain":1,"sortOrder":1.5})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"slotKey":"m","label":"","slotType":"x","sortOrder":1})", "missing field `gain`"},
  };
  for (const auto& b : bad) {
    auto e = DbMicSlotConfig::read_json(Json::parse(b.text));
    ASSERT_FALSE(e.has_value()) << b.text;
    EXPECT_EQ(e.error(), b.error);
  }
}
