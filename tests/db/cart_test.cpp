/*
 * Covers the cart: banks, the pads that belong to them, and the reading of a pad from JSON. The
 * database tests insert a bank before its pads, because the foreign key refuses a pad without one,
 * and then compare the order and the numbering that come back. Two rules run through them: writing
 * a bank again empties it, and deleting a pad renumbers what is left of its bank from 0. The JSON
 * test needs no database and compares the exact error texts.
 */
#include "db_fixture.h"

using app_lib::db::DbCartBank;
using app_lib::db::DbCartPad;
using app_lib::support::Json;
using namespace dbtest;

namespace {

// Fills the fields a test does not choose with recognizable values, so that comparing whole pads
// reveals a column that is lost or swapped. The same arguments give equal pads, which lets a test
// build the expected pad anew.
DbCartPad pad(std::string id, std::string bank, std::int64_t sort) {
  DbCartPad p;
  p.id = std::move(id);
  p.bank_id = std::move(bank);
  p.title = "Jingle " + p.id;
  p.file_path = "/sounds/" + p.id + ".wav";
  p.duration_secs = 3.25;
  p.color_hex = "#ff0000";
  p.category = "jingle";
  p.keyboard_shortcut = "F1";
  p.fade_in_ms = 10;
  p.fade_out_ms = 250;
  p.is_loop = true;
  p.gain = 0.8;
  p.sort_order = sort;
  return p;
}

// Reduces a bank to its ids and sort numbers in list order, so one comparison checks both the
// sequence and the numbering.
std::vector<std::pair<std::string, std::int64_t>> order_of(app_lib::db::VelkoDb& db, const std::string& bank) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& p : db.cart_pads_for_bank(bank)) out.emplace_back(p.id, p.sort_order);
  return out;
}

using Order = std::vector<std::pair<std::string, std::int64_t>>;

}  // namespace

using CartTest = DbTest;

TEST_F(CartTest, BanksListByOrderAndCount) {
  EXPECT_EQ(db->cart_bank_count(), 0);
  // The banks go in as 2, 0, 1, so a list in insertion order would fail the checks below.
  expect_held(db->cart_bank_insert({"b2", "Second", 2}));
  expect_held(db->cart_bank_insert({"b0", "First", 0}));
  expect_held(db->cart_bank_insert({"b1", "Middle", 1}));
  EXPECT_EQ(db->cart_bank_count(), 3);
  auto banks = db->cart_bank_list();
  ASSERT_EQ(banks.size(), 3u);
  EXPECT_EQ(banks[0], (DbCartBank{"b0", "First", 0}));
  EXPECT_EQ(banks[2].id, "b2");
  EXPECT_EQ(db->cart_bank_delete("b1"), true);
  EXPECT_EQ(db->cart_bank_delete("b1"), false);
  EXPECT_EQ(db->cart_bank_count(), 2);
}

TEST_F(CartTest, PadsRoundTripAndFollowTheirBank) {
  expect_held(db->cart_bank_insert({"default", "Default", 0}));
  expect_held(db->cart_pad_insert(pad("p1", "default", 1)));
  expect_held(db->cart_pad_insert(pad("p0", "default", 0)));
  auto orphan = db->cart_pad_insert(pad("orphan", "no-such-bank", 0));  // refused by the foreign key
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  auto pads = db->cart_pads_for_bank("default");
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_EQ(pads[0], pad("p0", "default", 0));
  EXPECT_TRUE(db->cart_pads_for_bank("no-such-bank").empty());

  // Moving p1 from 1 to 5 leaves it behind p0 at 0, so it is still the second pad of the list.
  DbCartPad changed = pad("p1", "default", 5);
  changed.title = "Changed";
  changed.is_loop = false;
  EXPECT_EQ(db->cart_pad_update(changed), true);
  EXPECT_EQ(db->cart_pads_for_bank("default")[1], changed);
  // Updating a pad that is not stored answers false instead of an error.
  EXPECT_EQ(db->cart_pad_update(pad("ghost", "default", 0)), false);

  // Writing the bank again replaces its row, and the cascade empties it.
  expect_held(db->cart_bank_insert({"default", "Default again", 0}));
  EXPECT_TRUE(db->cart_pads_for_bank("default").empty());
  expect_held(db->cart_pad_insert(pad("p0", "default", 0)));
  EXPECT_EQ(db->cart_bank_delete("default"), true);
  // Counts the whole table from another process, so a pad left behind by the cascade would show
  // under whatever bank it names.
  EXPECT_EQ(sqlite_cli(file(), "SELECT COUNT(*) FROM cart_pads;"), "0\n");
}

// A delete closes the gaps as well as removing the pad. With a at 3, b at 7 and c at 9, deleting a
// leaves b at 0 and c at 1. Pads with equal numbers keep the order they were inserted in: without
// y, the three pads at 5 become x 0, z 1 and w 2. An id that is not found must not renumber, so 4
// and 8 stay as they are.
TEST_F(CartTest, DeleteRenumbersTheBank) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::int64_t>> pads;  // in insertion order
    std::string remove;
    bool deleted;
    Order after;
  } cases[] = {
      {"middle of 0,1,2", {{"a", 0}, {"b", 1}, {"c", 2}}, "b", true, {{"a", 0}, {"c", 1}}},
      {"gaps close", {{"a", 3}, {"b", 7}, {"c", 9}}, "a", true, {{"b", 0}, {"c", 1}}},
      {"ties keep insertion order",
       {{"x", 5}, {"y", 1}, {"z", 5}, {"w", 5}},
       "y",
       true,
       {{"x", 0}, {"z", 1}, {"w", 2}}},
      {"unknown id changes nothing", {{"a", 4}, {"b", 8}}, "nope", false, {{"a", 4}, {"b", 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_held(db->cart_bank_insert({"bank", "Bank", 0}));  // also empties it
    // Rewriting this bank drops the pad of the round before, so it is inserted again each time;
    // its 42 would turn into 0 if the renumbering reached beyond the bank.
    expect_held(db->cart_bank_insert({"other", "Other", 1}));
    expect_held(db->cart_pad_insert(pad("keep", "other", 42)));
    for (const auto& [id, sort] : c.pads) expect_held(db->cart_pad_insert(pad(id, "bank", sort)));
    EXPECT_EQ(db->cart_pad_delete(c.remove), c.deleted);
    EXPECT_EQ(order_of(*db, "bank"), c.after);
    EXPECT_EQ(order_of(*db, "other"), (Order{{"keep", 42}}));  // another bank is never renumbered
  }
}

TEST_F(CartTest, RewrittenPadCountsAsNewlyInserted) {
  expect_held(db->cart_bank_insert({"bank", "Bank", 0}));
  for (const char* id : {"a", "b", "c", "d"}) expect_held(db->cart_pad_insert(pad(id, "bank", 1)));
  expect_held(db->cart_pad_insert(pad("a", "bank", 1)));  // replace moves it behind its ties
  // All pads share the number 1, so their order rests on insertion alone: b, c, d, then the
  // rewritten a. Deleting d renumbers the rest and makes that order visible as 0, 1, 2.
  EXPECT_EQ(db->cart_pad_delete("d"), true);
  EXPECT_EQ(order_of(*db, "bank"), (Order{{"b", 0}, {"c", 1}, {"a", 2}}));
}

TEST_F(CartTest, UnreadableRowsAreSkipped) {
  expect_held(db->cart_bank_insert({"bank", "Bank", 0}));
  expect_held(db->cart_pad_insert(pad("good", "bank", 0)));
  // The bank exists, so the foreign key lets the row in; it is the text in fade_in_ms that makes
  // it unreadable. The pad beside it must still be listed.
  raw("INSERT INTO cart_pads (id, bank_id, fade_in_ms, sort_order) VALUES ('bad', 'bank', 'soon', 1)");
  auto pads = db->cart_pads_for_bank("bank");
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].id, "good");
}

TEST(CartPadJson, ReadsEveryKeyOrRefuses) {
  // The whole number 2 is accepted for the duration, which is a floating-point field, and the
  // unknown last key is ignored.
  Json full = {{"id", "p"},         {"bankId", "b"},
               {"title", "T"},      {"filePath", "/s/a.wav"},
               {"durationSecs", 2}, {"colorHex", "#fff"},
               {"category", ""},    {"keyboardShortcut", "1"},
               {"fadeInMs", 0},     {"fadeOutMs", 100},
               {"isLoop", false},   {"gain", 1.5},
               {"sortOrder", 3},    {"somethingElse", "ignored"}};
  auto ok = DbCartPad::read_json(full);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->duration_secs, 2.0);
  EXPECT_EQ(ok->gain, 1.5);
  EXPECT_EQ(ok->fade_out_ms, 100);
  EXPECT_EQ(ok->sort_order, 3);

  // A pad may also come as an array of its values in field order, without keys; both forms must
  // give the same pad.
  Json as_array = Json::array({"p", "b", "T", "/s/a.wav", 2, "#fff", "", "1", 0, 100, false, 1.5, 3});
  auto from_array = DbCartPad::read_json(as_array);
  ASSERT_TRUE(from_array.has_value()) << from_array.error();
  EXPECT_EQ(*from_array, *ok);

  // The first three cases copy the good record and spoil a single key, so the error can only come
  // from that key. Numbers are not bent to fit: 1.5 is not rounded to an integer, and 1 is not
  // taken for true.
  struct Case {
    const char* name;
    Json value;
    std::string error;
  } cases[] = {
      {"no sortOrder",
       [&] {
         Json j = full;
         j.erase("sortOrder");
         return j;
       }(),
       "missing field `sortOrder`"},
      {"fractional fade",
       [&] {
         Json j = full;
         j["fadeInMs"] = 1.5;
         return j;
       }(),
       "invalid type: floating point `1.5`, expected i64"},
      {"loop as number",
       [&] {
         Json j = full;
         j["isLoop"] = 1;
         return j;
       }(),
       "invalid type: integer `1`, expected a boolean"},
      {"not a record", "pad", "invalid type: string \"pad\", expected struct DbCartPad"},
  };
  for (const auto& c : cases) {
    auto r = DbCartPad::read_json(c.value);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}
