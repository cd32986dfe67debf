/*
 * Checks that settings behave as a plain store from key to text, where an unwritten key reads as
 * absent, a second write replaces the first, and values come back unchanged whether or not they
 * are JSON.
 */
#include "db_fixture.h"

using namespace dbtest;

using SettingsTest = DbTest;

TEST_F(SettingsTest, ReadWriteReplaceDelete) {
  EXPECT_EQ(db->get_setting("app_settings"), std::nullopt);
  expect_held(db->set_setting("app_settings", "{\"theme\":\"dark\"}"));
  EXPECT_EQ(db->get_setting("app_settings"), "{\"theme\":\"dark\"}");
  expect_held(db->set_setting("app_settings", "not json at all"));
  EXPECT_EQ(db->get_setting("app_settings"), "not json at all");
  // Two writes to one key leave one row.
  EXPECT_EQ(sqlite_cli(file(), "SELECT COUNT(*) FROM settings;"), "1\n");

  // Deleting a key that was never stored passes the same check as a real delete.
  expect_held(db->delete_setting("never_written"));
  expect_held(db->delete_setting("app_settings"));
  EXPECT_EQ(db->get_setting("app_settings"), std::nullopt);
}

TEST_F(SettingsTest, KeysAreComparedByteForByteAndEmptyValuesKept) {
  // Two keys differ only in case and must not overwrite each other. The empty value must read as
  // present and empty, not as missing.
  struct {
    const char* key;
    const char* value;
  } rows[] = {{"standby.source.id", "abc"},
              {"Standby.Source.Id", "ABC"},
              {"cartwall_version", ""},
              {"k\xc3\xa9y", "accent"},
              {"'; DROP TABLE settings;--", "x"}};
  for (const auto& r : rows) expect_held(db->set_setting(r.key, r.value));
  for (const auto& r : rows) EXPECT_EQ(db->get_setting(r.key), r.value) << r.key;
  EXPECT_EQ(sqlite_cli(file(), "SELECT COUNT(*) FROM settings;"), "5\n");
}

TEST_F(SettingsTest, ValueThatIsNotTextReadsAsMissing) {
  raw("INSERT INTO settings VALUES ('n', X'3432')");  // TEXT affinity keeps a blob as a blob
  EXPECT_EQ(db->get_setting("n"), std::nullopt);
}
