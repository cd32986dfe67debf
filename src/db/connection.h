// One SQLite connection (the one owner of its handle) and the transaction guard over
// it; the statement layer (db/statement.h) runs on top. sqlite3.h stays out.
//
//   auto conn = Connection::open(file, {.extended_result_codes = true, .busy_timeout_ms = 5000});
//   if (!conn) return std::unexpected(conn.error());        // SQLite's message
//   if (auto r = conn->exec("PRAGMA journal_mode = WAL;"); !r) return std::unexpected(r.error());
//
//   Transaction tx(*conn);                                   // BEGIN DEFERRED
//   if (!tx.begun()) return std::unexpected(conn->last_error());
//   ...;
//   if (auto r = tx.commit(); !r) return r;                  // not committed: ROLLBACK on exit
//
// Statements made with Prepare::Reused (db/statement.h) hand their compiled form back
// to the connection, which keeps a few by text for the next statement of the same text.
//
// The studio's databases are opened with `watch_file`: through the guarded file layer
// (db/guarded_vfs.h), so that other programs may read and back them up beside the studio
// while a -shm file that cannot be written (made immutable, a full or read-only disk) makes
// writes fail instead of ending the process with SIGBUS; and every commit first checks
// that the file and its -wal at the path are still the files opened (db/file_watch.h),
// refusing it with that text when not.
//
// Thread contract: none of its own. The connection is opened without SQLite's mutex;
// its owner (VelkoDb, MediaLibrary) serialises every use of it, its statements and its
// transactions under one mutex held for their whole life.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/file_watch.h"
#include "db/write_result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace app_lib::db {

class Statement;

class Connection {
 public:
  struct Options {
    bool extended_result_codes = false;
    int busy_timeout_ms = 0;  // 0: a locked database fails at once
    // Opened through the guarded file layer; every commit is refused once the file or
    // its -wal at the path is not the one opened, or its write-ahead index failed.
    bool watch_file = false;
  };

  // Read-write, created when missing, URI names allowed, no SQLite mutex.
  static std::expected<Connection, std::string> open(const std::string& file, Options options);

  Connection(Connection&& other) noexcept
      : conn_(other.conn_), kept_(std::move(other.kept_)), watch_(std::move(other.watch_)), rescued_(other.rescued_) {
    other.conn_ = nullptr;
    other.kept_.clear();
  }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements; the error is SQLite's message.
  [[nodiscard]] WriteResult exec(const char* sql) const;
  // Rows changed by the last completed INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The message of the connection's last failed call (a commit refused by the file watch,
  // or a write that failed once the watch finds a fault, answers the watch's text).
  std::string last_error() const;
  // With `watch_file`: looks at the file now and answers the text of its loss, if lost.
  std::optional<std::string> file_fault() const;
  // True between a BEGIN and its COMMIT or ROLLBACK.
  bool in_transaction() const;

 private:
  friend class Statement;
  Connection(sqlite3* conn, std::unique_ptr<FileWatch> watch) : conn_(conn), watch_(std::move(watch)) {}
  // A kept statement of this text (taken out of the keep), or null.
  sqlite3_stmt* take_kept(std::string_view sql) const;
  // Keeps a statement that has been reset; one of the same text already kept, or one
  // over the limit, is finalized instead.
  void keep(std::string sql, sqlite3_stmt* stmt) const;
  void finalize_kept();
  // The watch's text when the last failure was a commit it refused, or a failed write of
  // files it finds at fault.
  std::optional<std::string> refused_commit() const;
  // The watch's text when the write-ahead index failed although the call succeeded (the
  // index is written last): what it wrote may not have reached the files.
  std::optional<std::string> lost_during(bool lost_before) const;
  bool index_lost() const { return watch_ && watch_->index_lost(); }
  // Once the -wal at the path is found not to be the one open, copies what the open one
  // holds into the database file (a checkpoint), so that the writes it acknowledged
  // outlive the process; once.
  void rescue_log() const;

  sqlite3* conn_ = nullptr;
  // Newest last; at most kKeptStatements.
  mutable std::vector<std::pair<std::string, sqlite3_stmt*>> kept_;
  // Held apart so that its address, which SQLite's commit hook keeps, survives a move.
  std::unique_ptr<FileWatch> watch_;
  mutable bool rescued_ = false;
};

class Transaction {
 public:
  explicit Transaction(const Connection& conn);
  // ROLLBACK unless committed.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begun() const { return begun_; }
  // COMMIT; when the connection is still inside the transaction afterwards,
  // ROLLBACK. The error is the COMMIT's message.
  [[nodiscard]] WriteResult commit();

 private:
  const Connection& conn_;
  bool begun_ = false;
  bool finished_ = false;
};

}  // namespace app_lib::db
