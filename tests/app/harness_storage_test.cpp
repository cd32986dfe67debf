// Writes that cannot be stored say so, through velko-cmd: with the engine database
// refusing every write (as a read-only file does) and with no database at all, the
// commands that exist to store answer an error, while live operations (queue, mixer,
// broadcast configuration) go on in memory and their failed saves are logged once.
// Needs the test sound server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "db/velko_db.h"

namespace fs = std::filesystem;
using velko_test::Json;
using velko_test::VelkoCmd;

namespace {

const Json kBlock = {{"id", "b1"},         {"date", "2026-01-05"},  {"label", "News"}, {"blockType", "live"},
                     {"startMinute", 600}, {"durationMinutes", 30}, {"locked", false}};
const Json kMapping = {{"source", {{"channel", 1}, {"msg_type", "cc"}, {"number", 7}}},
                       {"target", {{"type", "crossfader"}}}};
const Json kEntry = {{"path", "/music/a.mp3"}, {"title", "A"}, {"durationSecs", 3.0}, {"softScore", 0}};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Makes files immutable (chattr +i) and gives them back their mutability when it goes,
// so that the temporary home can be removed whatever the test did.
class Immutable {
 public:
  // False when the files could not be made immutable (not root, a file system without
  // the flag): the caller skips.
  bool make(const std::vector<fs::path>& files) {
    for (const auto& f : files) {
      // Written back first: a page of a mapped file that is clean again faults on its next
      // write, which is what a long-running studio meets after the kernel's writeback.
      int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
      if (velko_test::run_tool({"chattr", "+i", f.string()}, {.quiet = true}).status != 0) return false;
      done_.push_back(f);
    }
    return true;
  }
  ~Immutable() {
    for (const auto& f : done_) velko_test::run_tool({"chattr", "-i", f.string()}, {.quiet = true});
  }

 private:
  std::vector<fs::path> done_;
};

// The database files in the data folder as they are now (the write-ahead companions exist
// only in some journal modes).
std::vector<fs::path> database_files(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const char* name :
       {"velko.db", "velko.db-wal", "velko.db-shm", "library.db", "library.db-wal", "library.db-shm"})
    if (fs::exists(folder / name)) out.push_back(folder / name);
  return out;
}

Json block_with_id(const std::string& id) {
  Json block = kBlock;
  block["id"] = id;
  return block;
}

// One command and what it must answer: its error text, or "ok: " and the value.
struct Case {
  const char* name;
  Json args;
  std::string expect;
};

void expect_answers(VelkoCmd& cmd, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Json line = cmd.call(c.name, c.args);
    std::string got = line.contains("err") ? line["err"].get<std::string>() : "ok: " + line.value("ok", Json()).dump();
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

class HarnessStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  }
  velko_test::TempHome home_{velko_test::TempHome::Env::Keep, "velko-harness-storage"};
  fs::path log_ = home_ / "stderr.log";
};

TEST_F(HarnessStorage, ADatabaseThatRefusesWritesMakesStoringCommandsFail) {
  const fs::path file = home_.data() / "velko" / "velko.db";
  ASSERT_TRUE(app_lib::db::VelkoDb::open(file.parent_path()));
  std::string sql =
      "INSERT INTO broadcast_configs VALUES ('p1', 'Old', '{}', 0);"
      "INSERT INTO schedule_blocks (id, date, block_type) VALUES ('b1', '2026-01-05', 'live');";
  for (const char* table : {"settings", "broadcast_configs", "broadcast_queue", "schedule_blocks"})
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
      sql += std::string("CREATE TRIGGER refuse_") + table + "_" + op + " BEFORE " + op + " ON " + table +
             " BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;";
  ASSERT_EQ(velko_test::run_tool({"sqlite3", file.string(), sql}).status, 0);

  VelkoCmd cmd(home_, {.stderr_log = log_});
  const std::string refused = "attempt to write a readonly database";
  expect_answers(
      cmd,
      {
          {"save_settings", {{"s", {{"theme", "light"}}}}, "Failed to save settings: " + refused},
          {"set_compliance_logger", {{"enabled", true}}, "Failed to save settings: " + refused},
          {"add_schedule_block", {{"block", block_with_id("b2")}}, "Failed to save schedule block 'b2': " + refused},
          {"update_schedule_block", {{"block", kBlock}}, "Failed to save schedule block 'b1': " + refused},
          {"delete_schedule_block", {{"id", "b1"}}, "Failed to delete schedule block 'b1': " + refused},
          {"add_midi_mapping", kMapping, "Failed to save MIDI mappings: " + refused},
          {"save_broadcast_profile", {{"name", "Morning"}}, "Failed to save broadcast profile: " + refused},
          {"delete_broadcast_profile", {{"id", "p1"}}, "Failed to delete broadcast profile: " + refused},
          // Live operations go on in memory; the queue says what it could not store.
          {"queue_push", {{"entry", kEntry}}, "Queued, but not stored: " + refused},
          {"queue_push", {{"entry", kEntry}}, "Queued, but not stored: " + refused},
          {"set_master_volume", {{"value", 0.5}}, "ok: null"},
          {"configure_broadcast",
           {{"config",
             {{"encoder",
               {{"encoder_type", "mp3"},
                {"bitrate_kbps", 96},
                {"quality", 3},
                {"bits_per_sample", 16},
                {"bit_depth", 16}}},
              {"outputs", Json::array()}}}},
           "ok: null"},
      });
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 2u);
  EXPECT_EQ(cmd.call("get_broadcast_config")["ok"]["encoder"]["bitrate_kbps"], 96);
  EXPECT_EQ(cmd.call("list_schedule_blocks")["ok"].size(), 1u);  // the stored block, unchanged
  EXPECT_EQ(cmd.call("get_midi_mappings")["ok"], Json::array());
  ASSERT_TRUE(cmd.quit());

  const std::string log = read_file(log_);
  EXPECT_EQ(count(log, "Queue save failed"), 1u) << log;
  EXPECT_EQ(count(log, "Saving broadcast_config failed"), 1u) << log;
  // The operator is told too, once for each kind of failure (the session's come as well).
  std::map<std::string, std::vector<std::string>> told;
  for (const auto& e : cmd.events())
    if (e["event"] == "storage-failed") told[e["payload"]["kind"]].push_back(e["payload"]["message"]);
  EXPECT_EQ(told["broadcast_queue"], std::vector<std::string>{"The play queue was not stored: " + refused});
  EXPECT_EQ(told["broadcast_config"],
            std::vector<std::string>{"The setting broadcast_config was not stored: " + refused});
  EXPECT_EQ(count(log, "[flush] Not all state reached the database"), 1u) << log;
  EXPECT_EQ(count(log, "[flush] All state flushed to DB"), 0u) << log;
}

// Files that cannot be written (made immutable while the studio runs, as a full or
// read-only disk would): every write answers an error and the studio goes on.
TEST_F(HarnessStorage, DatabaseFilesThatCannotBeWrittenAnswerErrorsAndNeverEndTheStudio) {
  VelkoCmd cmd(home_, {.stderr_log = log_});
  ASSERT_EQ(cmd.call("queue_push", {{"entry", kEntry}})["ok"], nullptr);
  ASSERT_EQ(cmd.call("save_settings", {{"s", {{"theme", "dark"}}}})["ok"], nullptr);
  ASSERT_EQ(cmd.call("update_library_track", {{"id", 1}, {"update", {{"genres", {"Rock"}}}}})["ok"], false);

  Immutable frozen;
  if (!frozen.make(database_files(home_.data() / "velko"))) GTEST_SKIP() << "chattr +i is not available here";
  for (int round = 0; round < 5; ++round) {
    Json pushed = cmd.call("queue_push", {{"entry", kEntry}});
    ASSERT_TRUE(pushed.contains("err")) << "round " << round << ": " << pushed.dump();
    EXPECT_TRUE(pushed["err"].get<std::string>().starts_with("Queued, but not stored: ")) << pushed.dump();
    Json saved = cmd.call("save_settings", {{"s", {{"theme", "light"}}}});
    ASSERT_TRUE(saved.contains("err")) << saved.dump();
    Json added = cmd.call("add_schedule_block", {{"block", block_with_id("b" + std::to_string(round))}});
    ASSERT_TRUE(added.contains("err")) << added.dump();
    Json tagged = cmd.call("bulk_update_library_tracks", {{"ids", {1}}, {"update", {{"album", "A"}}}});
    ASSERT_FALSE(tagged.is_null()) << "the studio ended";
  }
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 6u);  // queued all the same
  EXPECT_EQ(cmd.quit_status(velko_test::scaled_deadline(std::chrono::seconds(60))), 0);
}

TEST_F(HarnessStorage, WithoutADatabaseStoringCommandsFail) {
  // A plain file where the database folder belongs: the database cannot open.
  std::ofstream(home_.data() / "velko") << "not a folder";
  VelkoCmd cmd(home_, {.stderr_log = log_});
  const std::string not_ready = "Database is not ready or failed to open";
  expect_answers(cmd, {
                          {"save_settings", {{"s", {{"theme", "light"}}}}, not_ready},
                          {"set_compliance_logger", {{"enabled", true}}, not_ready},
                          {"add_schedule_block", {{"block", kBlock}}, not_ready},
                          {"update_schedule_block", {{"block", kBlock}}, not_ready},
                          {"delete_schedule_block", {{"id", "b1"}}, not_ready},
                          {"add_midi_mapping", kMapping, not_ready},
                          {"remove_midi_mapping", {{"id", "m"}}, not_ready},
                          {"save_broadcast_profile", {{"name", "Morning"}}, not_ready},
                          {"delete_broadcast_profile", {{"id", "p1"}}, not_ready},
                          {"queue_push", {{"entry", kEntry}}, "Queued, but not stored: " + not_ready},
                          {"set_crossfader", {{"position", 0.25}, {"curve", 0}}, "ok: null"},
                      });
  EXPECT_EQ(cmd.call("queue_snapshot")["ok"].size(), 1u);
  EXPECT_EQ(cmd.call("list_schedule_blocks")["ok"], Json::array());
  ASSERT_TRUE(cmd.quit());
  EXPECT_EQ(count(read_file(log_), "[engine] Failed to open velko.db"), 1u) << read_file(log_);
}

// A velko.db that cannot be opened is told as the studio starts, with the system's or
// SQLite's reason, and the library opens beside it all the same.
TEST_F(HarnessStorage, ADatabaseThatCannotOpenIsToldAtStartAndTheLibraryOpensAllTheSame) {
  const fs::path file = home_.data() / "velko" / "velko.db";
  {
    VelkoCmd first(home_);
    ASSERT_TRUE(first.quit());
  }
  struct Case {
    const char* name;
    std::string reason;
  };
  for (const Case& c : {Case{"damaged", "file is not a database"}, Case{"immutable", "Operation not permitted"},
                        Case{"empty", "holds nothing (0 bytes), not a database; it is kept as it is"}}) {
    SCOPED_TRACE(c.name);
    Immutable frozen;
    if (c.reason == "Operation not permitted") {
      if (!frozen.make({file})) {
        std::cout << "chattr +i is not available here; the immutable case is left out\n";
        continue;
      }
    } else {
      fs::copy_file(file, home_.root() / "kept.db");
      std::ofstream(file, std::ios::trunc) << std::string(c.reason.starts_with("holds nothing") ? 0 : 4096, 'x');
    }
    VelkoCmd cmd(home_, {.stderr_log = log_});
    auto told = cmd.wait_event("storage-failed", [](const Json& p) { return p["kind"] == "velko.db"; });
    ASSERT_TRUE(told);
    const std::string message = (*told)["message"];
    EXPECT_TRUE(message.starts_with("The database velko.db could not be opened: ")) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(cmd.call("get_library_stats")["ok"]["trackCount"], 0) << cmd.call("get_library_stats").dump();
    EXPECT_EQ(cmd.call("save_settings", {{"s", {{"theme", "light"}}}})["err"],
              "Database is not ready or failed to open");
    ASSERT_TRUE(cmd.quit());
    // Not taken for a new studio: nothing was written into it.
    if (c.reason.starts_with("holds nothing")) {
      EXPECT_EQ(fs::file_size(file), 0u);
    }
    if (fs::exists(home_.root() / "kept.db")) fs::rename(home_.root() / "kept.db", file);
  }
}

// A database that opens but is damaged inside is found by the check after start and told
// with SQLite's own text; a write it refuses says why.
TEST_F(HarnessStorage, ADamagedDatabaseIsToldAfterStartAndItsRefusedWritesSayMalformed) {
  const fs::path file = home_.data() / "velko" / "velko.db";
  {
    VelkoCmd first(home_);
    // Enough rows that the table's last page is one of its own.
    for (int i = 0; i < 300; ++i) {
      Json b = kBlock;
      b["id"] = "b" + std::to_string(i);
      b["label"] = std::string(200, 'x');
      ASSERT_EQ(first.call("add_schedule_block", {{"block", b}})["ok"], nullptr);
    }
    ASSERT_TRUE(first.quit());
  }
  ASSERT_FALSE(fs::exists(file.string() + "-wal"));  // all in the file at close
  {
    // The last page, where the next row of the table goes, overwritten.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file) - 4096));
    f << std::string(4096, '\xff');
  }
  VelkoCmd cmd(home_, {.stderr_log = log_});
  auto told = cmd.wait_event(
      "storage-failed", [](const Json& p) { return p["kind"] == "velko.db"; }, std::chrono::seconds(60));
  ASSERT_TRUE(told);
  const std::string message = (*told)["message"];
  EXPECT_TRUE(message.starts_with("The database velko.db is damaged: ")) << message;
  EXPECT_NE(message.find("btreeInitPage() returns error code 11"), std::string::npos) << message;
  Json b = kBlock;
  b["id"] = "one-more";
  const std::string refused = cmd.call("add_schedule_block", {{"block", b}}).value("err", "");
  EXPECT_EQ(refused, "Failed to save schedule block 'one-more': database disk image is malformed");
  ASSERT_TRUE(cmd.quit());
  EXPECT_NE(read_file(log_).find("[engine] velko.db is damaged: "), std::string::npos);
  // The sound library is not told.
  for (const auto& e : cmd.events())
    EXPECT_FALSE(e["event"] == "storage-failed" && e["payload"]["kind"] == "library.db") << e.dump();
}

}  // namespace
