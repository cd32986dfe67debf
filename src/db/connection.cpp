#include "db/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "db/guarded_vfs.h"
#include "support/system_error_text.h"

namespace app_lib::db {

namespace {
// The few statements a caller repeats (a search, the scan's look-up and insert); more
// texts than this are the listing's variants, cheap to prepare again.
constexpr std::size_t kKeptStatements = 16;

// Runs inside every COMMIT (explicit or of a statement outside a transaction): a non-zero
// answer turns it into a ROLLBACK that fails with SQLITE_CONSTRAINT_COMMITHOOK.
int refuse_lost_file(void* watch) {
  return static_cast<FileWatch*>(watch)->check() ? 1 : 0;
}

// SQLite says "disk I/O error" for every failed read or write of a file: the system's
// reason ("Operation not permitted" for an immutable file, "Read-only file system") is
// what tells the operator what to mend.
std::string with_system_reason(sqlite3* conn, std::string text) {
  if (!conn || (sqlite3_extended_errcode(conn) & 0xff) != SQLITE_IOERR) return text;
  if (int err = sqlite3_system_errno(conn); err != 0) text += " (" + support::system_error_text(err) + ")";
  return text;
}

}  // namespace

std::expected<Connection, std::string> Connection::open(const std::string& file, Options options) {
  sqlite3* conn = nullptr;
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const char* vfs = nullptr;
  if (options.watch_file) {
    vfs = guarded_vfs();
    if (!vfs) return std::unexpected(std::string("SQLite has no unix file layer to open the database through"));
  }
  int rc = sqlite3_open_v2(file.c_str(), &conn, kFlags, vfs);
  if (rc != SQLITE_OK) {
    std::string message = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
    sqlite3_close(conn);
    return std::unexpected(message);
  }
  // SQLite falls back to reading a file it may not write; the studio's files must take
  // writes, and the system says why they cannot ("Operation not permitted").
  if (options.watch_file && sqlite3_db_readonly(conn, "main") == 1) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    std::string reason = fd < 0 ? support::system_error_text(errno) : "SQLite opened it read-only";
    if (fd >= 0) ::close(fd);
    sqlite3_close(conn);
    return std::unexpected(fmt::format("the file {} cannot be written: {}", file, reason));
  }
  sqlite3_extended_result_codes(conn, options.extended_result_codes ? 1 : 0);
  if (options.busy_timeout_ms > 0) sqlite3_busy_timeout(conn, options.busy_timeout_ms);
  std::unique_ptr<FileWatch> watch;
  if (options.watch_file) {
    const char* name = sqlite3_db_filename(conn, "main");
    watch = std::make_unique<FileWatch>(file, guarded_state(name ? name : file));
    sqlite3_commit_hook(conn, refuse_lost_file, watch.get());
  }
  return Connection(conn, std::move(watch));
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    finalize_kept();
    sqlite3_close_v2(conn_);
    conn_ = other.conn_;
    kept_ = std::move(other.kept_);
    watch_ = std::move(other.watch_);
    rescued_ = other.rescued_;
    other.conn_ = nullptr;
    other.kept_.clear();
  }
  return *this;
}

// close_v2: a statement still alive would otherwise keep the file open for good.
Connection::~Connection() {
  finalize_kept();
  sqlite3_close_v2(conn_);
}

sqlite3_stmt* Connection::take_kept(std::string_view sql) const {
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k.first == sql; });
  if (it == kept_.end()) return nullptr;
  sqlite3_stmt* stmt = it->second;
  kept_.erase(it);
  return stmt;
}

void Connection::keep(std::string sql, sqlite3_stmt* stmt) const {
  bool known = std::any_of(kept_.begin(), kept_.end(), [&](const auto& k) { return k.first == sql; });
  if (known || !conn_) {
    sqlite3_finalize(stmt);
    return;
  }
  if (kept_.size() >= kKeptStatements) {
    sqlite3_finalize(kept_.front().second);
    kept_.erase(kept_.begin());
  }
  kept_.emplace_back(std::move(sql), stmt);
}

void Connection::finalize_kept() {
  for (auto& k : kept_) sqlite3_finalize(k.second);
  kept_.clear();
}

WriteResult Connection::exec(const char* sql) const {
  char* message = nullptr;
  const bool lost_before = index_lost();
  if (sqlite3_exec(conn_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(conn_);
    sqlite3_free(message);
    if (auto lost = refused_commit()) return std::unexpected(*lost);
    return std::unexpected(with_system_reason(conn_, std::move(text)));
  }
  if (auto lost = lost_during(lost_before)) return std::unexpected(*lost);
  return {};
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(conn_);
}

// SQLite answers "out of memory" for a missing handle.
std::string Connection::last_error() const {
  if (auto lost = refused_commit()) return *lost;
  return with_system_reason(conn_, sqlite3_errmsg(conn_));
}

std::optional<std::string> Connection::refused_commit() const {
  if (!watch_ || !conn_) return std::nullopt;
  const int code = sqlite3_extended_errcode(conn_);
  if (code == SQLITE_CONSTRAINT_COMMITHOOK) {
    rescue_log();
    return watch_->fault();
  }
  // "disk I/O error" says nothing the operator can act on; a file found at fault does.
  if ((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_READONLY) return watch_->check();
  return std::nullopt;
}

std::optional<std::string> Connection::lost_during(bool lost_before) const {
  if (lost_before || !index_lost()) return std::nullopt;
  return watch_->check();
}

std::optional<std::string> Connection::file_fault() const {
  if (!watch_) return std::nullopt;
  auto fault = watch_->check();
  rescue_log();
  return fault;
}

void Connection::rescue_log() const {
  if (rescued_ || !watch_ || !conn_ || !watch_->log_lost() || in_transaction()) return;
  rescued_ = true;
  // The statement's own error, if any, stays the connection's last one for its caller.
  sqlite3_wal_checkpoint_v2(conn_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool Connection::in_transaction() const {
  return conn_ && !sqlite3_get_autocommit(conn_);
}

Transaction::Transaction(const Connection& conn) : conn_(conn) {
  begun_ = conn.exec("BEGIN DEFERRED").has_value();
}

Transaction::~Transaction() {
  // Nothing to tell anyone from a destructor: the rows simply stay as they were.
  if (begun_ && !finished_ && conn_.in_transaction()) ignore_failure(conn_.exec("ROLLBACK"));
}

WriteResult Transaction::commit() {
  if (!begun_ || finished_) return std::unexpected(std::string("cannot commit - no transaction is active"));
  finished_ = true;
  WriteResult committed = conn_.exec("COMMIT");
  // A COMMIT that failed leaves the transaction open: end it, and report the COMMIT.
  if (conn_.in_transaction()) ignore_failure(conn_.exec("ROLLBACK"));
  return committed;
}

}  // namespace app_lib::db
