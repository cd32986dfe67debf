// The engine database beside other programs: tools read and back it up while the handle
// lives, and files that stop being writable or are removed under it refuse its writes
// with a text that says why, and never end the process.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "../common/held_reader.h"
#include "../common/run_tool.h"
#include "db_fixture.h"

using app_lib::db::VelkoDb;
using namespace dbtest;

namespace {

// Makes a file immutable and gives it back its mutability when it goes.
class Frozen {
 public:
  explicit Frozen(fs::path file) : file_(std::move(file)) {
    made_ = velko_test::run_tool({"chattr", "+i", file_.string()}, {.quiet = true}).status == 0;
  }
  ~Frozen() {
    if (made_) velko_test::run_tool({"chattr", "-i", file_.string()}, {.quiet = true});
  }
  bool made() const { return made_; }

 private:
  fs::path file_;
  bool made_ = false;
};

}  // namespace

TEST(BesideTools, ToolsReadAndBackUpTheFileWhileTheHandleWrites) {
  TempHome home;
  const fs::path file = home.data_folder() / "velko.db";
  auto db = VelkoDb::open(home.data_folder());
  ASSERT_TRUE(db.has_value()) << db.error();
  expect_held((*db)->set_setting("k", "v"));

  auto read =
      velko_test::run_tool({"sqlite3", "-readonly", file.string(), "SELECT value FROM settings WHERE key='k';"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "v\n");
  const std::string uri = "file:" + file.string() + "?mode=ro";
  EXPECT_EQ(velko_test::run_tool({"sqlite3", uri, "SELECT value FROM settings WHERE key='k';"}).out, "v\n");

  const fs::path copy = home.root() / "copy.db";
  ASSERT_EQ(velko_test::run_tool({"sqlite3", file.string(), ".backup '" + copy.string() + "'"}).status, 0);
  EXPECT_EQ(sqlite_cli(copy, "PRAGMA integrity_check; SELECT value FROM settings WHERE key='k';"), "ok\nv\n");
  const fs::path api_copy = home.root() / "api.db";
  auto api = velko_test::run_tool({"python3", "-c",
                                   "import sqlite3, sys\n"
                                   "s = sqlite3.connect(sys.argv[1]); d = sqlite3.connect(sys.argv[2])\n"
                                   "s.backup(d); d.close()\n",
                                   file.string(), api_copy.string()});
  EXPECT_EQ(api.status, 0);
  EXPECT_EQ(sqlite_cli(api_copy, "SELECT value FROM settings WHERE key='k';"), "v\n");

  // A reader in the middle of its transaction keeps nothing from being written.
  velko_test::HeldReader reader(file);
  ASSERT_TRUE(reader.holding()) << reader.error();
  for (int i = 0; i < 20; ++i) expect_held((*db)->set_setting("k" + std::to_string(i), "w"));
  EXPECT_TRUE(reader.release());
  EXPECT_EQ(sqlite_cli(file, "SELECT count(*) FROM settings WHERE value='w';"), "20\n");
}

// The write-ahead index is a shared mapping of the -shm file: a page of it that the
// system cannot keep (the file cut short by another program, made immutable, a full or
// read-only disk) would end the process with SIGBUS. The database is told lost instead,
// every write is refused with the reason, and reads go on.
TEST(BesideTools, AnIndexThatCannotBeKeptRefusesWritesAndNeverEndsTheProcess) {
  struct Case {
    const char* name;
    bool freeze;  // else cut short
  };
  for (const Case& c : {Case{"cut short", false}, Case{"immutable", true}}) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path shm = home.data_folder() / "velko.db-shm";
    auto db = VelkoDb::open(home.data_folder());
    ASSERT_TRUE(db.has_value()) << db.error();
    expect_held((*db)->set_setting("before", "x"));
    ASSERT_TRUE(fs::exists(shm));
    std::optional<Frozen> frozen;
    if (c.freeze) {
      ::sync();  // a clean page faults on its next write
      frozen.emplace(shm);
      if (!frozen->made()) {
        std::cout << "chattr +i is not available here; the immutable case is left out\n";
        continue;
      }
    } else {
      ASSERT_EQ(::truncate(shm.c_str(), 0), 0);
    }
    std::string refused;
    for (int i = 0; i < 5 && refused.empty(); ++i)
      if (auto r = (*db)->set_setting("after", std::to_string(i)); !r) refused = r.error();
    if (c.freeze && refused.empty()) {
      std::cout << "this file system writes immutable mapped pages; nothing to guard\n";
      continue;
    }
    const std::string why = c.freeze ? "Operation not permitted" : "the system could not keep a page of it";
    EXPECT_EQ(refused, fmt::format("The database index {} can no longer be written ({}): nothing more can be stored "
                                   "until the studio is restarted",
                                   shm.string(), why));
    EXPECT_EQ((*db)->file_fault(), refused);
    EXPECT_FALSE((*db)->set_setting("later", "y"));
    EXPECT_EQ((*db)->get_setting("before"), "x");
  }
}

// The -wal holds every write since the last checkpoint: one removed or replaced under
// the handle would take the writes into an unlinked file and lose them. The writes are
// refused, and what the open -wal holds is copied into the database file.
TEST(BesideTools, ALogRemovedOrReplacedUnderTheHandleRefusesEveryWrite) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    TempHome home;
    const fs::path wal = home.data_folder() / "velko.db-wal";
    auto db = VelkoDb::open(home.data_folder());
    ASSERT_TRUE(db.has_value()) << db.error();
    expect_held((*db)->set_setting("before", "x"));
    ASSERT_TRUE(fs::exists(wal));
    if (replaced) {
      fs::copy_file(wal, home.root() / "wal.copy");
      fs::rename(home.root() / "wal.copy", wal);
    } else {
      fs::remove(wal);
    }
    auto refused = (*db)->set_setting("after", "y");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              fmt::format("The database log {} {} while the studio runs: nothing more can be stored until the studio "
                          "is restarted",
                          wal.string(), replaced ? "was replaced by another file" : "was removed"));
    EXPECT_EQ((*db)->file_fault(), refused.error());
    // What the open -wal held was copied into the file: it outlives the handle.
    EXPECT_EQ(sqlite_cli(home.data_folder() / "velko.db", "SELECT value FROM settings WHERE key='before';"), "x\n");
    db->reset();
    EXPECT_EQ(sqlite_cli(home.data_folder() / "velko.db", "PRAGMA integrity_check; SELECT key FROM settings;"),
              "ok\nbefore\n");
  }
}
