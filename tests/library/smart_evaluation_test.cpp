// Rules-mode evaluation on a real library file seeded by SQL, checked against
// independent SQL queries on the same file.
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "library/media_library.h"
#include "library/smart/evaluate.h"
#include "library_test_support.h"
#include "support/timestamps.h"

using namespace app_lib::library;
using namespace app_lib::library::smart;
using velko_test::sql;

namespace {

// One day in milliseconds, the unit of added_at and of now.
constexpr std::int64_t kDay = 86'400'000;
// Holds both kinds of quote, a statement separator and a comment mark, so it would break out of a
// statement if pasted in unquoted. It serves as a stored title and as a rule value.
const std::string kHostile = R"(O'Brien"; DROP TABLE tracks;--)";

// Seeds seven tracks and takes the time once. The rows, the evaluation and the expected SQL share
// that instant, so day limits can't drift while a test runs.
class SmartEvaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path = home.root() / "data" / "velko" / "library.db";
    // Shared: the rows are written beside the library with the sqlite3 tool.
    auto opened = MediaLibrary::open(db_path);
    ASSERT_TRUE(opened) << opened.error();
    lib = *opened;
    now = app_lib::support::unix_millis_now();
    // path, title, artist, genres, added days ago, bpm, explicit, year
    struct Row {
      // The bpm and year are SQL text, pasted in without quotes, so that a row can say NULL. A
      // null artist pointer becomes NULL as well.
      const char* path;
      std::string title;
      const char* artist;
      const char* genres;
      int days;
      const char* bpm;
      int explicit_;
      const char* year;
    };
    std::vector<Row> rows{
        {"/m/rock/a.mp3", "Alpha", "Ann", R"(["rock","pop"])", 6, "128", 0, "1999"},
        {"/m/pop/b.mp3", "bravo", "Bob", R"(["Pop"])", 8, "131", 1, "2004"},
        {"/m/pop/c.mp3", "Charlie", "Cat", R"(["pop"])", 1, "90", 1, "NULL"},
        {"/m/jazz/d.mp3", "delta", NULL, R"(["jazz"])", 30, "NULL", 0, "1960"},
        {"/m/rock/e.mp3", "Echo", "Ann", R"(["rock"])", 7 * 2, "130", 0, "2010"},
        {"/m/rock/f.mp3", kHostile, "Fay", R"([])", 2, "70.5", 1, "2020"},
        {"/m/misc/g.mp3", "golf", "Gus", R"(["pop","jazz"])", 3, "0", 0, "1985"},
    };
    for (const auto& r : rows) {
      // The added second makes a track slightly younger than its whole number of days, which keeps
      // it off the exact limit. Rows of 6 and 8 days lie on either side of the 7 day rules.
      auto q = sql(db_path, fmt::format("INSERT INTO tracks (path, title, artist, genres_json, added_at, bpm, "
                                        "explicit, year, duration_secs) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, 200)",
                                        quote(r.path), quote(r.title), r.artist ? quote(r.artist) : "NULL",
                                        quote(r.genres), now - r.days * kDay + 1000, r.bpm, r.explicit_, r.year));
      // An INSERT returns no rows, so any output is taken as an error and shown.
      ASSERT_TRUE(q.empty()) << q.at(0);
    }
  }

  // Doubles single quotes, the SQL way to keep one inside a literal: O'Brien becomes 'O''Brien'.
  static std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }

  std::expected<std::vector<app_lib::library::playlists::PlaylistEntry>, std::string> run(
      std::vector<RuleGroup> groups) {
    SmartPlaylist sp;
    sp.rule_groups = std::move(groups);
    return evaluate_rules(sp, *lib, now);
  }

  velko_test::TempHome home;
  std::filesystem::path db_path;
  std::shared_ptr<MediaLibrary> lib;
  std::int64_t now = 0;
};

RuleCondition hard(RuleField field, RuleOperator op, std::string value, std::optional<std::string> value2 = {}) {
  return {field, op, std::move(value), std::move(value2), ConditionMode::Hard, 1.0};
}

// Soft: artist "Ann" earns 2, a title holding "o" earns 1.
const std::vector<RuleCondition> kSoft{{RuleField::Artist, RuleOperator::Is, "ann", {}, ConditionMode::Soft, 2.0},
                                       {RuleField::Title, RuleOperator::Contains, "O", {}, ConditionMode::Soft, 1.0}};
// Restates kSoft in SQL, so the weights 2 and 1 must be changed in both places. Equal scores are
// ordered by title without regard to case. A NULL artist matches no WHEN and earns 0.
const char* kSoftOrder =
    "(CASE WHEN artist = 'Ann' THEN 2 ELSE 0 END + CASE WHEN instr(lower(title), 'o') > 0 THEN 1 ELSE 0 END) DESC, "
    "title COLLATE NOCASE ASC";

}  // namespace

TEST_F(SmartEvaluation, HardRulesSelectWhatIndependentSqlSelectsInSoftOrder) {
  auto tracks_before = sql(db_path, "SELECT group_concat(path || title, '|') FROM tracks");
  struct Case {
    RuleCondition c;
    std::string sql_where;
  };
  // Genre matching respects case, so "Pop" on bravo is not selected. Between with only "130" runs
  // from 0 to 130, which keeps the bpm of 0 and drops NULL. NotContains keeps the track without an
  // artist. The category rule carries its folder prefixes as a JSON list, and "/m/rock/" is the 8
  // characters compared by substr.
  std::vector<Case> cases{
      {hard(RuleField::Genres, RuleOperator::IsOneOf, "rock, pop"),
       "EXISTS (SELECT 1 FROM json_each(genres_json) j WHERE j.value IN ('rock', 'pop'))"},
      {hard(RuleField::Bpm, RuleOperator::Between, "130"), "bpm >= 0 AND bpm <= 130"},
      {hard(RuleField::AddedAtDays, RuleOperator::LessThan, "7"), fmt::format("added_at >= {}", now - 7 * kDay)},
      {hard(RuleField::AddedAtDays, RuleOperator::GreaterThan, "7"), fmt::format("added_at < {}", now - 7 * kDay)},
      {hard(RuleField::Explicit, RuleOperator::IsNot, "true"), "explicit = 1"},
      {hard(RuleField::Title, RuleOperator::Is, kHostile), "path = '/m/rock/f.mp3'"},
      {hard(RuleField::Artist, RuleOperator::NotContains, kHostile), "1"},
      {hard(RuleField::Category, RuleOperator::IsNot, "Rock", R"(["/m/rock/"])"), "substr(path, 1, 8) != '/m/rock/'"},
  };
  for (const auto& c : cases) {
    // The soft conditions sit in the same And group, yet the expected WHERE has only the hard one:
    // soft conditions rank tracks and don't exclude them. The count of 100 exceeds the seven rows,
    // so nothing is cut off.
    std::vector<RuleCondition> conditions{c.c};
    conditions.insert(conditions.end(), kSoft.begin(), kSoft.end());
    auto got = run({RuleGroup{GroupLogic::And, conditions, 100}});
    ASSERT_TRUE(got) << c.sql_where << ": " << got.error();
    std::vector<std::string> paths;
    for (const auto& e : *got) {
      paths.push_back(e.path);
      EXPECT_EQ(e.slot_index, 1u);
    }
    auto expected = sql(db_path, fmt::format("SELECT path FROM tracks WHERE {} ORDER BY {}", c.sql_where, kSoftOrder));
    // Comparing the lists checks selection and ranking together.
    EXPECT_EQ(paths, expected) << c.sql_where;
  }
  // The hostile value was a value: the table and its rows are as they were.
  EXPECT_EQ(sql(db_path, "SELECT group_concat(path || title, '|') FROM tracks"), tracks_before);
  EXPECT_EQ(sql(db_path, "SELECT count(*) FROM sqlite_master WHERE name = 'tracks'"), std::vector<std::string>{"1"});
}

TEST_F(SmartEvaluation, GroupsRotateWithoutRepeatsAndKeepTheirSlotNumbers) {
  // A title rule of blanks contributes no track, but the group still occupies number 1. That is
  // why the rock tracks carry slot 2 below.
  RuleGroup blank{GroupLogic::And, {hard(RuleField::Title, RuleOperator::Is, "   ")}, 5};
  RuleGroup rock{GroupLogic::And, {hard(RuleField::Genres, RuleOperator::Contains, "rock")}, 2};
  RuleGroup soft_only{GroupLogic::Or, kSoft, 0};  // every track a candidate; count 0 takes one
  auto got = run({blank, rock, soft_only});
  ASSERT_TRUE(got) << got.error();
  // Two from rock and one from the last group. Unused candidates remain, so the groups are gone
  // through once and not until the library runs out.
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ(got->at(0).path, "/m/rock/a.mp3");  // Alpha before Echo by title
  EXPECT_EQ(got->at(1).path, "/m/rock/e.mp3");
  EXPECT_EQ(got->at(0).slot_index, 2u);
  // Group 3's best would be Echo (Ann, "o": 3); taken, so the next best: Alpha (2) is taken too, then Bob, Golf...
  EXPECT_EQ(got->at(2).slot_index, 3u);
  EXPECT_EQ(got->at(2).path, "/m/pop/b.mp3");  // bravo: score 1, first of the 1s by title
  EXPECT_EQ(got->at(2).soft_score, 1.0);

  // A group without conditions is skipped: a new definition evaluates to nothing.
  auto empty = run({RuleGroup{}});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(SmartEvaluation, RefusalsEndTheEvaluationAndAValueOfTheWrongKindReadsAsAbsent) {
  RuleGroup fine{GroupLogic::And, {hard(RuleField::Genres, RuleOperator::Contains, "rock")}, 2};
  // The first group alone would give tracks, but the refusal in the second turns the whole result
  // into an error and no partial list comes back.
  auto a = run({fine, RuleGroup{GroupLogic::And, {hard(RuleField::Genres, RuleOperator::GreaterThan, "1")}, 1}});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "Unsupported operator for array field");
  // Text that isn't a number is refused, not read as zero, which would have matched the tracks
  // that have a year.
  auto b = run({RuleGroup{GroupLogic::And, {hard(RuleField::Year, RuleOperator::GreaterThan, "abc")}, 1}});
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "Invalid numeric value");

  // SQLite keeps text in a numeric column when it can't convert it, so the row now holds a bpm of
  // the wrong type.
  ASSERT_TRUE(sql(db_path, "UPDATE tracks SET bpm = 'fast' WHERE path = '/m/pop/c.mp3'").empty());
  auto c = run({fine, RuleGroup{GroupLogic::And, {hard(RuleField::Genres, RuleOperator::Contains, "pop")}, 5}});
  ASSERT_TRUE(c) << c.error();
  auto bad = std::find_if(c->begin(), c->end(), [](const auto& e) { return e.path == "/m/pop/c.mp3"; });
  // The track must still be selected: the unreadable bpm costs it that one field and not its place
  // in the result.
  ASSERT_NE(bad, c->end());
  EXPECT_FALSE(bad->bpm);
}
