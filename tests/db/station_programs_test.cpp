/*
 * Checks how station programs are stored, listed and deleted in the database, and how they are
 * read from and written to JSON. The database tests share the DbTest fixture: they fill the tables
 * through `db`, use `raw` to put the tables into states the calls would not make, and then read
 * the rows back. Deleting a program also touches the schedule blocks that point to it, so those
 * tests store blocks as well. The JSON tests need no database and call read_json and to_json
 * directly.
 */
#include "db_fixture.h"
#include "support/json_text.h"

using app_lib::db::DbScheduleBlock;
using app_lib::db::DbStationProgram;
using app_lib::support::Json;
using namespace dbtest;

namespace {

// Derives the slug from the id, so programs stored side by side carry different slugs: id "p1"
// gives "slug-p1". The fields not set here keep the struct's defaults.
DbStationProgram program(std::string id, std::string title) {
  DbStationProgram p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.slug = "slug-" + p.id;
  return p;
}

std::vector<std::string> titles(const std::vector<DbStationProgram>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.title);
  return out;
}

}  // namespace

using StationProgramsTest = DbTest;

TEST_F(StationProgramsTest, UpsertGetAndListByteOrder) {
  // Stored in an order that matches neither byte order nor alphabetical order, so the list cannot
  // pass by answering insertion order. In bytes 'A' (65) and 'Z' (90) come before 'a' (97), which
  // puts "Z show" ahead of "a show"; an order that ignores case would put it last.
  for (auto [id, title] : {std::pair{"1", "b show"}, {"2", "Z show"}, {"3", "a show"}, {"4", "A show"}})
    ASSERT_TRUE(db->program_upsert(program(id, title)));
  EXPECT_EQ(titles(db->programs_list()), (std::vector<std::string>{"A show", "Z show", "a show", "b show"}));

  // Reuses id "1", so this upsert replaces a stored row instead of adding one. The values differ
  // from the defaults, and the whole struct is compared, so a column forgotten in the update or in
  // the read shows up.
  DbStationProgram full = program("1", "Breakfast");
  full.description = "Wake up";
  full.host_name = "Sam";
  full.artwork_url = "https://example.org/a.png";
  full.category = "Music";
  full.color = "#123456";
  full.default_duration_mins = 180;
  full.auto_record = true;
  full.created_at = "2026-01-01T00:00:00Z";
  full.updated_at = "2026-01-02T00:00:00Z";
  ASSERT_TRUE(db->program_upsert(full));
  EXPECT_EQ(db->program_get("1"), full);
  EXPECT_EQ(db->program_get("missing"), std::nullopt);
}

TEST_F(StationProgramsTest, DeleteUnlinksOnlyItsBlocks) {
  ASSERT_TRUE(db->program_upsert(program("p1", "One")));
  ASSERT_TRUE(db->program_upsert(program("p2", "Two")));
  // Two blocks link to p1 and one to p2: the delete must unlink several rows and still leave the
  // other program's block alone.
  for (auto [id, prog] : {std::pair{"b1", "p1"}, {"b2", "p1"}, {"b3", "p2"}}) {
    DbScheduleBlock b;
    b.id = id;
    b.date = "2026-06-01";
    b.program_id = prog;
    expect_held(db->schedule_insert(b));
  }
  EXPECT_TRUE(db->program_delete("p1"));
  EXPECT_FALSE(db->program_get("p1").has_value());
  auto blocks = db->schedule_list({}, {});
  ASSERT_EQ(blocks.size(), 3u);
  // The checks by index rely on the list answering b1, b2, b3 in that order; the blocks themselves
  // survive and lose just their link.
  EXPECT_FALSE(blocks[0].program_id.has_value());
  EXPECT_FALSE(blocks[1].program_id.has_value());
  EXPECT_EQ(blocks[2].program_id, "p2");

  // Deleting an id that has no row counts as success, and p2 is still the one program left.
  EXPECT_TRUE(db->program_delete("never-stored"));
  EXPECT_EQ(db->programs_list().size(), 1u);
}

TEST_F(StationProgramsTest, FailedDeleteKeepsBlocksLinked) {
  ASSERT_TRUE(db->program_upsert(program("p1", "One")));
  DbScheduleBlock b;
  b.id = "b1";
  b.date = "2026-06-01";
  b.program_id = "p1";
  expect_held(db->schedule_insert(b));
  // The trigger lets any change to the blocks through and fails the delete of the program itself.
  // ABORT undoes just the statement that hit it, so an unlink done in an earlier statement stays
  // undone only if both share a transaction that is rolled back.
  raw("CREATE TRIGGER refuse BEFORE DELETE ON station_programs BEGIN SELECT RAISE(ABORT, 'locked'); END;");
  EXPECT_FALSE(db->program_delete("p1"));
  EXPECT_TRUE(db->program_get("p1").has_value());
  EXPECT_EQ(db->schedule_list({}, {})[0].program_id, "p1");
}

TEST_F(StationProgramsTest, NullAutoRecordReadsFalse) {
  // CREATE TABLE AS copies the column names but no NOT NULL or DEFAULT rules, and WHERE 0 copies
  // no rows, so the rebuilt table accepts a NULL in auto_record, the tenth value. The INSERT names
  // no columns, so its values must follow the table's column order.
  raw("CREATE TABLE old AS SELECT * FROM station_programs WHERE 0; DROP TABLE station_programs;"
      "ALTER TABLE old RENAME TO station_programs;"
      "INSERT INTO station_programs VALUES ('x', 'T', 's', '', '', NULL, 'General', '#f97316', 60, NULL, '', '');");
  auto all = db->programs_list();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].auto_record);
}

TEST(StationProgramJson, DefaultsAliasesAndErrors) {
  auto minimal = DbStationProgram::read_json(Json::parse(R"({"id":"p","title":"T","slug":"t"})"));
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  // Comparing the dumped text also fixes the order of the keys. A missing artwork_url comes out as
  // null, while the other missing texts come out as empty strings or their defaults.
  EXPECT_EQ(minimal->to_json().dump(),
            R"({"id":"p","title":"T","slug":"t","description":"","host_name":"","artwork_url":null,)"
            R"("category":"General","color":"#f97316","default_duration_mins":60,"auto_record":false,)"
            R"("created_at":"","updated_at":""})");

  // The camelCase form must give the same program as the snake_case form below; the unknown key
  // "extra" is ignored rather than refused.
  auto camel = DbStationProgram::read_json(
      Json::parse(R"({"id":"p","title":"T","slug":"t","hostName":"H","artworkUrl":"u","defaultDurationMins":90,)"
                  R"("autoRecord":true,"createdAt":"c","updatedAt":"u2","extra":1})"));
  auto snake = DbStationProgram::read_json(
      Json::parse(R"({"id":"p","title":"T","slug":"t","host_name":"H","artwork_url":"u","default_duration_mins":90,)"
                  R"("auto_record":true,"created_at":"c","updated_at":"u2"})"));
  ASSERT_TRUE(camel.has_value()) << camel.error();
  ASSERT_TRUE(snake.has_value()) << snake.error();
  EXPECT_EQ(*camel, *snake);

  // Both spellings of one field count as a duplicate, reported under the snake_case name. A number
  // is not taken as a boolean, even 1.
  struct {
    const char* text;
    const char* error;
  } bad[] = {
      {R"({"id":"p","slug":"t"})", "missing field `title`"},
      {R"({"id":"p","title":"T","slug":"t","host_name":"a","hostName":"b"})", "duplicate field `host_name`"},
      {R"({"id":"p","title":"T","slug":"t","auto_record":1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& b : bad) {
    auto r = DbStationProgram::read_json(Json::parse(b.text));
    ASSERT_FALSE(r.has_value()) << b.text;
    EXPECT_EQ(r.error(), b.error);
  }
}

// Free texts are bounded to 4 KB; the artwork may be a whole image as a data URL.
TEST(StationProgramJson, RefusesTextsLongerThanFourKilobytes) {
  // Overwrites or adds one key in an otherwise valid object, so a refusal can come from that key
  // alone.
  auto with = [](const char* key, std::string text) {
    Json j = Json::parse(R"({"id":"p","title":"T","slug":"t"})");
    j[key] = std::move(text);
    return DbStationProgram::read_json(j);
  };
  for (const char* key : {"title", "description", "host_name", "hostName", "category", "slug"}) {
    // One byte over the limit is refused and, below, exactly 4096 bytes pass.
    auto r = with(key, std::string(4097, 'x'));
    ASSERT_FALSE(r.has_value()) << key;
    // The error names the field, not the spelling that was sent, so hostName is reported as
    // host_name.
    const std::string name = std::string_view(key) == "hostName" ? "host_name" : key;
    EXPECT_EQ(r.error(), "field `" + name + "` is longer than 4096 bytes");
    EXPECT_TRUE(with(key, std::string(4096, 'x')).has_value()) << key;
  }
  // The prefix has 22 characters, so this value is 200022 bytes long, far over the limit for the
  // other texts.
  auto artwork = with("artwork_url", "data:image/png;base64," + std::string(200'000, 'A'));
  EXPECT_TRUE(artwork.has_value()) << artwork.error();
}
