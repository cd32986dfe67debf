/*
 * Checks that the stored broadcast queue equals an in-memory list, both after whole rewrites and
 * after single edits. A save replaces everything stored, and a load returns the entries by
 * sort_order. The edit test applies each change to a model vector and to the database, then
 * compares the two in full. Triggers that refuse one slot id make a write fail part-way, and raw
 * inserts plant rows whose column types do not fit.
 */
#include <functional>

#include "db_fixture.h"

using app_lib::db::DbQueueEntry;
using app_lib::db::WriteResult;
using namespace dbtest;

namespace {

// Filled by position. The sort number also forms the path, so entry("c", "normal", 2) gets
// /music/2.mp3. Both 201.5 and 120.25 are exact in binary, which lets whole entries be compared
// with ==.
DbQueueEntry entry(std::string slot, std::string priority, std::int64_t sort) {
  return {std::move(slot),
          "/music/" + std::to_string(sort) + ".mp3",
          "Song",
          "Artist",
          "Album",
          201.5,
          120.25f,
          std::move(priority),
          sort};
}

std::vector<std::string> slots(const std::vector<DbQueueEntry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.slot_id);
  return out;
}

using Slots = std::vector<std::string>;

}  // namespace

using QueueTest = DbTest;

TEST_F(QueueTest, SaveAndLoadKeepOrderAndPriorities) {
  // Urgent entries at the head, as the engine's queue orders them.
  std::vector<DbQueueEntry> queue = {entry("u1", "urgent", 0), entry("u2", "urgent", 1), entry("n1", "normal", 2),
                                     entry("n2", "normal", 3)};
  ASSERT_TRUE(db->queue_save_all(queue).has_value());
  EXPECT_EQ(db->queue_load_all(), queue);
  ASSERT_TRUE(db->queue_save_all(queue).has_value());
  EXPECT_EQ(db->queue_load_all(), queue);  // one copy, not two

  // Stored order follows sort_order, not insertion order.
  ASSERT_TRUE(db->queue_save_all({entry("c", "normal", 2), entry("a", "normal", 0), entry("b", "normal", 1)}));
  EXPECT_EQ(slots(db->queue_load_all()), (Slots{"a", "b", "c"}));

  // Absent optionals must come back absent, not as empty text or zero, while the empty title and
  // the 0.0 duration must stay present.
  DbQueueEntry bare{"bare", "/x.wav", "", std::nullopt, std::nullopt, 0.0, std::nullopt, "normal", 0};
  ASSERT_TRUE(db->queue_save_all({bare}));
  EXPECT_EQ(db->queue_load_all(), std::vector<DbQueueEntry>{bare});

  ASSERT_TRUE(db->queue_save_all({}));
  EXPECT_TRUE(db->queue_load_all().empty());
}

TEST_F(QueueTest, FailingInsertKeepsTheStoredQueue) {
  std::vector<DbQueueEntry> stored = {entry("a", "normal", 0), entry("b", "normal", 1)};
  ASSERT_TRUE(db->queue_save_all(stored));
  raw("CREATE TRIGGER refuse BEFORE INSERT ON broadcast_queue WHEN NEW.slot_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  // "c" is accepted before "bad" is refused, so the load below must show neither "c" nor a missing
  // old entry.
  auto r = db->queue_save_all({entry("c", "urgent", 0), entry("bad", "normal", 1)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "disk says no");
  EXPECT_EQ(db->queue_load_all(), stored);
}

TEST_F(QueueTest, LoadConvertsOrSkipsOddRows) {
  // Only the integer duration can be converted. The blob title and the duration 'long' each make
  // the load skip that row and carry on.
  raw("INSERT INTO broadcast_queue (slot_id, path, title, duration_secs, sort_order) VALUES ('int', '/a', 't', 180, 0);"
      "INSERT INTO broadcast_queue (slot_id, path, title, sort_order) VALUES ('blob-title', '/b', X'74', 1);"
      "INSERT INTO broadcast_queue (slot_id, path, title, duration_secs, sort_order) VALUES ('text-dur', '/c', 't', 'long', 2);");
  auto rows = db->queue_load_all();
  ASSERT_EQ(slots(rows), (Slots{"int"}));
  EXPECT_EQ(rows[0].duration_secs, 180.0);
  // The raw insert named no priority, yet the loaded entry has this one.
  EXPECT_EQ(rows[0].priority, "normal");
}

// Each edit leaves exactly the rows a whole rewrite of the edited list would: every entry
// once, sort_order its position. The model list is edited alongside.
TEST_F(QueueTest, EditsStoreWhatAWholeRewriteWould) {
  std::vector<DbQueueEntry> model;
  // Positions must run from 0 without gaps after each edit, because the comparison with the stored
  // queue includes sort_order.
  auto renumbered = [&] {
    for (std::size_t i = 0; i < model.size(); ++i) model[i].sort_order = static_cast<std::int64_t>(i);
  };
  // The model is changed first, so model[at] already carries its final position. The flag is true
  // when the entry landed at the end: "c" at 2 in a list of 3 gives true, "u" at 0 in a list of 4
  // gives false.
  auto insert = [&](const std::string& slot, std::size_t at) {
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), entry(slot, "normal", 0));
    renumbered();
    return db->queue_insert(model[at], at + 1 == model.size());
  };
  // The size is read after the erase, so at == size means the removed entry was the last one:
  // removing index 2 of 3 leaves size 2.
  auto remove = [&](std::size_t at) {
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    renumbered();
    return db->queue_delete(static_cast<std::int64_t>(at), at == model.size());
  };
  // The target index counts in the list after the entry was taken out. With u,v,a,b,c, moving 0 to
  // 3 gives v,a,b,u,c. The entry is copied first because erase overwrites its place.
  auto move = [&](std::size_t from, std::size_t to) {
    DbQueueEntry moved = model[from];
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(from));
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(to), moved);
    renumbered();
    return db->queue_move(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to));
  };
  // The steps build on each other and cannot be reordered. After the moves the list is v,c,a,b,u;
  // the removals then leave c,a,b,u, next c,b,u, next c,b, next b, and finally nothing.
  const std::vector<std::pair<const char*, std::function<WriteResult()>>> steps = {
      {"push a", [&] { return insert("a", 0); }},
      {"push b", [&] { return insert("b", 1); }},
      {"push c", [&] { return insert("c", 2); }},
      {"urgent u at 0", [&] { return insert("u", 0); }},
      {"urgent v at 1", [&] { return insert("v", 1); }},
      {"move 0 to 3", [&] { return move(0, 3); }},
      {"move 4 to 1", [&] { return move(4, 1); }},
      {"move 2 to 2", [&] { return move(2, 2); }},
      {"take head", [&] { return remove(0); }},
      {"remove middle", [&] { return remove(1); }},
      {"remove last", [&] { return remove(model.size() - 1); }},
      {"take the rest", [&] { return remove(0); }},
      {"take the last", [&] { return remove(0); }},
  };
  for (const auto& [what, step] : steps) {
    // Stops at the first failed step, since the later indexes assume its result.
    ASSERT_TRUE(step()) << what;
    EXPECT_EQ(db->queue_load_all(), model) << what;
  }
  EXPECT_TRUE(db->queue_load_all().empty());
}

// An edit that fails leaves the stored queue as it was (one transaction).
TEST_F(QueueTest, AFailedEditChangesNothingStored) {
  std::vector<DbQueueEntry> stored = {entry("a", "normal", 0), entry("b", "normal", 1)};
  ASSERT_TRUE(db->queue_save_all(stored));
  raw("CREATE TRIGGER refuse BEFORE INSERT ON broadcast_queue WHEN NEW.slot_id = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  // An insert at 0 shifts "a" and "b" to 1 and 2. Comparing whole entries therefore also catches a
  // shift that was kept although the insert failed.
  auto r = db->queue_insert(entry("bad", "urgent", 0), false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "disk says no");
  EXPECT_EQ(db->queue_load_all(), stored);
}
