// Smart playlist pieces that need no database: the records' readers and writers, the
// hard-rule filter text, soft scores and the pick, repeat windows and the key wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "library/smart/harmonic.h"
#include "library/smart/hard_rules.h"
#include "library/smart/records.h"
#include "library/smart/repeat_windows.h"
#include "library/smart/scoring.h"
#include "support/json_record.h"
#include "support/log.h"

using namespace app_lib::library::smart;
using app_lib::library::playlists::PlaylistEntry;
using app_lib::support::Json;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace smart_rules_test {

namespace {

// The defaults give a hard condition of weight 1 without a second value. Mode and weight come
// before value2 in the parameters, so a test that needs a second value has to spell out both
// first.
RuleCondition cond(RuleField field, RuleOperator op, std::string value, ConditionMode mode = ConditionMode::Hard,
                   double weight = 1.0, std::optional<std::string> value2 = std::nullopt) {
  // The record's own field order is not the parameter order: value2 sits between value and mode.
  // The braces fill fields by position, so a new field in RuleCondition has to be matched here.
  return {field, op, std::move(value), std::move(value2), mode, weight};
}

PlaylistEntry entry(std::string path, std::optional<std::string> artist = std::nullopt,
                    std::optional<std::string> key = std::nullopt) {
  PlaylistEntry e;
  e.path = std::move(path);
  // Copied from e.path, since path itself was moved from on the line before.
  e.title = e.path;
  e.artist = std::move(artist);
  e.musical_key = std::move(key);
  return e;
}

// Everything but path and title stays unset, so a test on tempo or energy fills those in itself,
// and conditions on the other fields meet a track without that value.
SmartTrackResult track(std::string path, std::string title = "t") {
  SmartTrackResult t;
  t.path = std::move(path);
  t.title = std::move(title);
  return t;
}

}  // namespace

TEST(SmartRecords, ReadDefaultsAndRefusals) {
  // Count, weight and value2 are left out to show which fields are optional, even for "between",
  // which normally has two bounds. The extra id key does not make the read fail.
  auto group = RuleGroup::read_json(Json::parse(
      R"({"id":"page-own","logic":"or","conditions":[{"field":"bpm","operator":"between","value":"120","mode":"soft"}]})"));
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(group->count, 1u);  // absent count
  ASSERT_EQ(group->conditions.size(), 1u);
  EXPECT_EQ(group->conditions[0].weight, 1.0);  // absent weight
  EXPECT_FALSE(group->conditions[0].value2);

  struct Bad {
    const char* json;
    const char* error;
  };
  // Each text has one defect. Variant names are matched with their case, so "AND" is refused while
  // "and" is read, and a condition's value must be a string even for a numeric field: 1999 without
  // quotes is an invalid type.
  for (auto [json, error] : std::vector<Bad>{
           {R"({"logic":"AND","conditions":[]})", "unknown variant `AND`"},
           {R"({"logic":"and"})", "missing field `conditions`"},
           {R"({"logic":"and","conditions":[{"field":"year","operator":"is","value":1999,"mode":"hard"}]})",
            "invalid type"},
           {R"({"logic":"and","conditions":[{"field":"tempo","operator":"is","value":"1","mode":"hard"}]})",
            "unknown variant `tempo`"},
       }) {
    auto r = RuleGroup::read_json(Json::parse(json));
    ASSERT_FALSE(r) << json;
    // Only a part of the message is looked for, so the reader may put more text around it.
    EXPECT_NE(r.error().find(error), std::string::npos) << r.error();
  }
  // artistRepeatMins is missing here as well, yet the error names preferHarmonic: an absent window
  // is allowed, an absent preference is not.
  auto behaviour = PlaybackBehaviour::read_json(Json::parse(R"({"trackRepeatMins":5})"));
  ASSERT_FALSE(behaviour);
  EXPECT_EQ(behaviour.error(), "missing field `preferHarmonic`");
}

TEST(SmartRecords, RowMappingKeepsTheDefinitionAndFallsBackOnBadText) {
  SmartPlaylist sp;
  sp.id = "id-1";
  sp.name = "Drive";
  sp.rule_mode = RuleMode::Script;
  sp.rule_groups = {RuleGroup{GroupLogic::Or, {cond(RuleField::Genres, RuleOperator::IsOneOf, "rock, pop")}, 3}};
  sp.script_id = "s";
  sp.behaviour = {60, std::nullopt, true};
  sp.created_at = 5;
  sp.updated_at = 6;
  auto row = sp_to_db(sp);
  EXPECT_EQ(row.rule_mode, "script");
  // The text is compared whole, which fixes the key order and shows that an unset window is
  // written as null instead of being dropped.
  EXPECT_EQ(row.behaviour_json, R"({"trackRepeatMins":60,"artistRepeatMins":null,"preferHarmonic":true})");
  // Comparing the whole record covers the nested rule groups too, with their count of 3, after a
  // trip through the row's JSON text.
  EXPECT_EQ(db_to_sp(row), sp);

  row.rule_mode = "Script";  // only the exact text is script mode
  row.rules_json = "[not json";
  row.behaviour_json = "{}";  // the column's default lacks preferHarmonic
  // Each damaged column falls back by itself and the call still returns a playlist: the unknown
  // mode becomes Rules, the broken JSON becomes no groups, and the incomplete behaviour becomes a
  // default one, losing nothing else.
  auto back = db_to_sp(row);
  EXPECT_EQ(back.rule_mode, RuleMode::Rules);
  EXPECT_TRUE(back.rule_groups.empty());
  EXPECT_EQ(back.behaviour, PlaybackBehaviour{});

  Json j = sp.to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The names are compared in order, so the JSON object has to keep the order in which keys were
  // added. A sorted object would start with "behaviour" and fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "isStandby", "ruleMode", "ruleGroups",
                                            "scriptId", "behaviour", "fallbackId", "createdAt", "updatedAt"}));
  EXPECT_EQ(j["fallbackId"], nullptr);
}

TEST(SmartHardRules, ClauseTextsCarryEveryValueAsAParameter) {
  // One condition with the exact clause and parameters it must give. As each case becomes a group
  // of its own, the outer brackets belong to the group and inner ones to the clause.
  struct Case {
    RuleCondition c;
    std::string where;
    std::vector<SqlParam> params;
  };
  // A fixed time in milliseconds makes the day limits exact: 7 days are 604,800,000 ms, so "less
  // than 7 days" asks for added_at >= 999,395,200,000.
  const std::int64_t now = 1'000'000'000'000;
  // In SQL a comparison with NULL is not true, so the negated text clauses add IS NULL to keep
  // tracks without that value. Lists are split at commas and trimmed, and an empty last item still
  // counts: "a,b ," gives three parameters. A "between" with one bound runs from 0 to it. Being
  // added less than N days ago means a later time, hence >=, and a day count as large as 1e30 ends
  // at time 0 instead of overflowing. Category ignores its label and matches the path prefixes in
  // value2; an empty list matches nothing.
  std::vector<Case> cases{
      {cond(RuleField::Artist, RuleOperator::Contains, "ab"), " WHERE (artist LIKE ?)", {std::string("%ab%")}},
      {cond(RuleField::Album, RuleOperator::NotContains, "x"),
       " WHERE ((album IS NULL OR album NOT LIKE ?))",
       {std::string("%x%")}},
      {cond(RuleField::Title, RuleOperator::IsNotOneOf, "a,b ,"),
       " WHERE ((title IS NULL OR title NOT IN (?, ?, ?)))",
       {std::string("a"), std::string("b"), std::string("")}},
      {cond(RuleField::Bpm, RuleOperator::Between, "130"), " WHERE (bpm BETWEEN ? AND ?)", {0.0, 130.0}},
      {cond(RuleField::Year, RuleOperator::GreaterThan, "+1999.5"), " WHERE (year > ?)", {1999.5}},
      {cond(RuleField::Genres, RuleOperator::IsNot, "rock"),
       " WHERE (NOT EXISTS (SELECT 1 FROM json_each(genres_json) WHERE value IN (?)))",
       {std::string("rock")}},
      {cond(RuleField::AddedAtDays, RuleOperator::LessThan, "7"),
       " WHERE (added_at >= ?)",
       {std::int64_t{now - 7 * 86'400'000}}},
      {cond(RuleField::AddedAtDays, RuleOperator::GreaterThan, "1e30"), " WHERE (added_at < ?)", {std::int64_t{0}}},
      {cond(RuleField::Explicit, RuleOperator::IsNot, "TRUE"), " WHERE (explicit = ?)", {std::int64_t{1}}},
      {cond(RuleField::Category, RuleOperator::IsNot, "Jingles", ConditionMode::Hard, 1, R"(["/a/","/b/"])"),
       " WHERE (NOT (path LIKE ? OR path LIKE ?))",
       {std::string("/a/%"), std::string("/b/%")}},
      {cond(RuleField::Category, RuleOperator::Is, "Jingles", ConditionMode::Hard, 1, "[]"), " WHERE ((1=0))", {}},
      {cond(RuleField::Title, RuleOperator::Is, "  "), "", {}},  // blank values produce nothing
  };
  for (const auto& c : cases) {
    // A filter without clauses is a success with empty text, not an error, which is why the blank
    // value passes the next check.
    auto f = CandidateFilter::of_group(RuleGroup{GroupLogic::And, {c.c}, 1}, now);
    ASSERT_TRUE(f) << c.where << f.error();
    EXPECT_EQ(f->where(), c.where);
    EXPECT_EQ(f->params(), c.params) << c.where;
  }

  // "or" joins only the hard conditions; the soft one adds no clause.
  auto f = CandidateFilter::of_group(RuleGroup{GroupLogic::Or,
                                               {cond(RuleField::Artist, RuleOperator::Contains, "ab"),
                                                cond(RuleField::Title, RuleOperator::Is, "x", ConditionMode::Soft),
                                                cond(RuleField::Bpm, RuleOperator::LessThan, "90")},
                                               1},
                                     now);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->where(), " WHERE (artist LIKE ? OR bpm < ?)");
}

// A condition that cannot be turned into SQL fails the whole filter. Dropping it quietly would
// widen the selection, unlike a blank value, which does just that.
TEST(SmartHardRules, RefusalsEndTheFilter) {
  struct Case {
    RuleCondition c;
    const char* error;
  };
  // The first three have a usable number but an operator their field does not support; the others
  // have a supported operator and a bad number. In the last case value is fine and value2 is not,
  // so both bounds are parsed strictly.
  for (const auto& [c, error] : std::vector<Case>{
           {cond(RuleField::Genres, RuleOperator::GreaterThan, "3"), "Unsupported operator for array field"},
           {cond(RuleField::MoodTags, RuleOperator::Between, "1"), "Unsupported operator for array field"},
           {cond(RuleField::AddedAtDays, RuleOperator::Is, "3"), "Unsupported operator for AddedAtDays"},
           {cond(RuleField::AddedAtDays, RuleOperator::LessThan, "soon"), "Invalid day count"},
           {cond(RuleField::Year, RuleOperator::GreaterThan, "abc"), "Invalid numeric value"},
           {cond(RuleField::Bpm, RuleOperator::LessThan, " 90"), "Invalid numeric value"},  // not trimmed
           {cond(RuleField::Bpm, RuleOperator::Between, "90", ConditionMode::Hard, 1, "x"), "Invalid numeric value"},
       }) {
    auto f = CandidateFilter::of_group(RuleGroup{GroupLogic::And, {c}, 1}, 0);
    ASSERT_FALSE(f) << error;
    EXPECT_EQ(f.error(), error);
  }
}

TEST(SmartSoftScores, FieldsOperatorsAndUnicodeCase) {
  SmartTrackResult t = track("/m/rock/a.mp3", "ÉTÉ Indien");
  // 120 and 7 are exact as floating-point numbers, so the equality cases below do not depend on
  // rounding. Year, artist and genres stay unset for the cases about missing values.
  t.bpm = 120.0f;
  t.energy = 7;
  struct Case {
    RuleCondition c;
    bool matches;
  };
  // Several cases keep the helper's hard mode and still score, so the scorer does not look at the
  // mode. A missing artist fails even "is not", the opposite of the SQL filter, where NULL passes
  // negated text clauses. Reversed bounds are put in order: 120 lies between "200" and "100". Text
  // ignores case, but category path prefixes do not.
  std::vector<Case> cases{
      {cond(RuleField::Title, RuleOperator::Contains, "été"), true},
      {cond(RuleField::Title, RuleOperator::IsOneOf, "x, été indien"), true},
      {cond(RuleField::Title, RuleOperator::IsNotOneOf, "x, été indien"), false},
      {cond(RuleField::Title, RuleOperator::GreaterThan, "a"), false},
      {cond(RuleField::Artist, RuleOperator::IsNot, "x"), false},  // no artist: never
      {cond(RuleField::Genres, RuleOperator::Contains, ""), false},
      {cond(RuleField::Year, RuleOperator::LessThan, "3000"), false},
      {cond(RuleField::Bpm, RuleOperator::Is, "120"), true},
      {cond(RuleField::Bpm, RuleOperator::Is, "120.0001"), false},
      {cond(RuleField::Bpm, RuleOperator::Between, "200", ConditionMode::Soft, 1, "100"), true},
      {cond(RuleField::Energy, RuleOperator::GreaterThan, "6.5"), true},
      {cond(RuleField::Category, RuleOperator::Is, "", ConditionMode::Soft, 1, R"(["/m/rock/"])"), true},
      {cond(RuleField::Category, RuleOperator::Is, "", ConditionMode::Soft, 1, R"(["/M/rock/"])"), false},
      {cond(RuleField::Category, RuleOperator::IsNot, "", ConditionMode::Soft, 1, "[]"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_soft_score(t, {c.c}), c.matches ? 1.0 : 0.0) << c.c.to_json().dump();
  }
  EXPECT_EQ(lower_case("İSTANBUL ΣΟΦΊΑ"), "i̇stanbul σοφία");
  auto weighted = std::vector<RuleCondition>{cond(RuleField::Bpm, RuleOperator::Is, "120", ConditionMode::Soft, 2.5),
                                             cond(RuleField::Energy, RuleOperator::Is, "7", ConditionMode::Soft, -1)};
  // Weights of matching conditions are added and a negative one takes away: 2.5 - 1 = 1.5.
  EXPECT_EQ(compute_soft_score(t, weighted), 1.5);
  t.bpm = 120.1f;  // widened from 32 bits it differs from 120.1 by more than the epsilon
  // The nearest 32-bit value to 120.1 is about 0.0000015 lower, and that gap is already too wide
  // to count as equal.
  EXPECT_EQ(compute_soft_score(t, {cond(RuleField::Bpm, RuleOperator::Is, "120.1")}), 0.0);
}

TEST(SmartSoftScores, PickIsStableBestFirstNotANumberLastAndSkipsTaken) {
  // Not-a-number compares false with everything, so sorting on a plain "greater than" would have
  // no valid order. The pick has to give such scores a place of their own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<ScoredCandidate> scored{{track("a"), 1}, {track("b"), nan}, {track("c"), 2},
                                      {track("d"), 1}, {track("e"), nan}, {track("f"), 2}};
  std::set<std::string> picked{"f"};
  // With f already taken, c leads with 2, then a and d with 1 in their original order, then b, the
  // first of the two without a usable score. The limit of 4 leaves e out.
  auto picks = pick_best(scored, 4, picked);
  std::vector<std::string> paths;
  for (auto& p : picks) paths.push_back(p.track.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"c", "a", "d", "b"}));
  // The pick adds what it chose to the set: f from before plus four new paths. That is how later
  // groups avoid repeats.
  EXPECT_EQ(picked.size(), 5u);
  // A count of 0 takes one track; the next group skips what the first took.
  EXPECT_EQ(pick_best(scored, 0, picked).at(0).track.path, "e");
}

TEST(SmartRepeatWindows, TrackAndArtistWindowsAndTheFullPoolFallback) {
  // Times are in seconds while the windows are in minutes, so the play of /x at now - 5 * 60 is
  // five minutes old.
  const std::uint64_t now = 10'000'000;
  std::vector<PlaylistEntry> entries{entry("/x", "Ann"), entry("/y", "Bob"), entry("/z")};
  // The second play has no artist and its path is not in the pool. It must block nothing, not even
  // /z, which has no artist either.
  std::vector<HistoryRecord> history{{"/x", "Ann", now - 5 * 60}, {"/other", std::nullopt, now}};
  auto paths = [](const std::vector<PlaylistEntry>& list) {
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.path);
    return out;
  };
  PlaybackBehaviour track10{10, std::nullopt, false}, track3{3, std::nullopt, false};
  // Five minutes is inside a 10-minute window, so /x drops out; the 3-minute window below has
  // already passed. The remaining entries keep their pool order.
  EXPECT_EQ(paths(filter_for_repeat_windows(entries, track10, history, now)), (std::vector<std::string>{"/y", "/z"}));
  EXPECT_EQ(paths(filter_for_repeat_windows(entries, track3, history, now)),
            (std::vector<std::string>{"/x", "/y", "/z"}));
  // The artist window blocks another track of the same artist, exactly as written.
  std::vector<PlaylistEntry> by_ann{entry("/x2", "Ann"), entry("/x3", "ann")};
  // /x2 was never played, but Ann was heard five minutes ago, inside the six-minute window. "ann"
  // counts as a different artist.
  EXPECT_EQ(paths(filter_for_repeat_windows(by_ann, {std::nullopt, 6, false}, history, now)),
            (std::vector<std::string>{"/x3"}));
  // A window of zero blocks nothing, the same as an unset one.
  EXPECT_EQ(paths(filter_for_repeat_windows(entries, {0, 0, false}, history, now)),
            (std::vector<std::string>{"/x", "/y", "/z"}));

  app_lib::support::CaptureSink log;
  std::vector<PlaylistEntry> only_x{entry("/x", "Ann")};
  // The only entry is inside its window. An empty result would leave nothing to play, so the whole
  // pool comes back and the log says so.
  EXPECT_EQ(paths(filter_for_repeat_windows(only_x, track10, history, now)), (std::vector<std::string>{"/x"}));
  EXPECT_TRUE(log.contains("[smart_playlist] All candidates blocked by repeat windows; returning full pool"));
}

TEST(SmartHarmonic, KeyWheelReadings) {
  struct Case {
    const char* text;
    std::optional<WheelPosition> position;
  };
  // Codes are trimmed, take either letter case and may have a plus sign, but need a number from 1
  // to 12. Note names do depend on case: "F#m" is read and "f#m" is not. Anything else gives no
  // position instead of an error.
  for (auto [text, position] : std::vector<Case>{{" 8a ", WheelPosition{8, 'A'}},
                                                 {"8A", WheelPosition{8, 'A'}},
                                                 {"+12B", WheelPosition{12, 'B'}},
                                                 {"F#m", WheelPosition{7, 'A'}},
                                                 {"A minor", WheelPosition{4, 'A'}},
                                                 {"Db major", WheelPosition{8, 'B'}},
                                                 {"C", WheelPosition{1, 'B'}},
                                                 {"13A", std::nullopt},
                                                 {"0B", std::nullopt},
                                                 {"f#m", std::nullopt},
                                                 {"+A", std::nullopt},
                                                 {"8Ä", std::nullopt},
                                                 {"", std::nullopt}})
    EXPECT_EQ(parse_camelot(text), position) << text;
}

TEST(SmartHarmonic, ChoosesACompatibleEntry) {
  std::vector<PlaylistEntry> pool{entry("/6b", std::nullopt, "6B"), entry("/1a", std::nullopt, "1A")};
  // One step up with the other letter is compatible, and the step wraps from 12 to 1; 6B is not.
  // The choice is random, so it is repeated: an even pick from both entries would pass 50 times
  // only once in 2^50 runs.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(get_next_harmonic_track("12B", pool)->path, "/1a");
  std::vector<PlaylistEntry> neighbours{entry("/3a", std::nullopt, "3A"), entry("/9b", std::nullopt, "9B")};
  // From 8A the step up leads to 9B, while 3A is too far away.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(get_next_harmonic_track("8A", neighbours)->path, "/9b");
  // Nothing compatible (or no key): any entry, each of them sometimes.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) seen.insert(get_next_harmonic_track("5A", neighbours)->path);
  EXPECT_EQ(seen.size(), 2u);
  // An empty pool is the one case here without a result, even though the key is valid.
  EXPECT_FALSE(get_next_harmonic_track("8A", {}));
}

}  // namespace smart_rules_test
