/*
 * Checks that switching the active broadcast profile is one step that happens whole or not at all,
 * and that profiles are stored and written as JSON without their texts being touched. The
 * switching tests set up profiles, switch, and then look at the flags of the whole list. A trigger
 * added from a second connection makes one switch fail halfway.
 */
#include "db_fixture.h"

using app_lib::db::DbBroadcastProfile;
using namespace dbtest;

namespace {

// Collects every active id instead of stopping at the first, so a test can tell none, one and
// several apart.
std::vector<std::string> active_ids(app_lib::db::VelkoDb& db) {
  std::vector<std::string> out;
  for (const auto& p : db.bcast_profile_list())
    if (p.is_active) out.push_back(p.id);
  return out;
}

}  // namespace

using BroadcastProfilesTest = DbTest;

TEST_F(BroadcastProfilesTest, ActivationLeavesExactlyOneActive) {
  // All three go in with the flag set, so the first switch has to clear b and c as well as keep a.
  for (const char* id : {"a", "b", "c"})
    expect_held(db->bcast_profile_upsert({id, std::string("Profile ") + id, "{}", true}));
  expect_held(db->bcast_profile_set_active("a"));
  EXPECT_EQ(active_ids(*db), std::vector<std::string>{"a"});
  expect_held(db->bcast_profile_set_active("b"));
  EXPECT_EQ(active_ids(*db), std::vector<std::string>{"b"});
  // An unknown id is no error: the switch still clears b, and nothing is active afterwards.
  expect_held(db->bcast_profile_set_active("no-such-profile"));
  EXPECT_TRUE(active_ids(*db).empty());

  expect_held(db->bcast_profile_set_active("c"));
  // Deleting the active profile promotes no other one.
  EXPECT_EQ(db->bcast_profile_delete("c"), true);
  EXPECT_TRUE(active_ids(*db).empty());
  EXPECT_EQ(db->bcast_profile_delete("c"), false);
}

TEST_F(BroadcastProfilesTest, FailedSwitchKeepsThePreviousFlags) {
  expect_held(db->bcast_profile_upsert({"a", "A", "{}", false}));
  expect_held(db->bcast_profile_upsert({"b", "B", "{}", false}));
  expect_held(db->bcast_profile_set_active("a"));
  // The trigger stops only the setting of b; clearing a would pass it. So a stays active only if
  // the whole switch is undone when its second half fails.
  raw("CREATE TRIGGER refuse_b BEFORE UPDATE OF is_active ON broadcast_configs "
      "WHEN NEW.id = 'b' AND NEW.is_active = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto refused = db->bcast_profile_set_active("b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "refused");
  EXPECT_EQ(active_ids(*db), std::vector<std::string>{"a"});
}

TEST_F(BroadcastProfilesTest, UpsertReplacesAndTextsComeBackUnchanged) {
  // Broken JSON with a multi-byte character: the config is stored as plain text and is not parsed
  // on the way in or out.
  const std::string odd_config = "{\"outputs\": [ not json \xe2\x80\x94 kept";
  expect_held(db->bcast_profile_upsert({"p", "lower", "{}", false}));
  expect_held(db->bcast_profile_upsert({"p", "Replaced", odd_config, true}));
  expect_held(db->bcast_profile_upsert({"q", "Zulu", "{}", false}));
  expect_held(db->bcast_profile_upsert({"r", "alpha", "{}", false}));

  auto got = db->bcast_profile_get("p");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (DbBroadcastProfile{"p", "Replaced", odd_config, true}));
  EXPECT_FALSE(db->bcast_profile_get("missing").has_value());

  std::vector<std::string> names;
  for (const auto& p : db->bcast_profile_list()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Replaced", "Zulu", "alpha"}));  // byte order: capitals first
}

TEST(BroadcastProfileJson, WritesCamelCaseKeysInOrder) {
  DbBroadcastProfile p{"id1", "Main", "{\"a\":1}", true};
  // The config stays an escaped string inside the JSON and does not become a nested object.
  EXPECT_EQ(p.to_json().dump(), R"({"id":"id1","name":"Main","configJson":"{\"a\":1}","isActive":true})");
}
