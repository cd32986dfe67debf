/*
 * Wraps SQLite's C handles in owning objects and turns its result codes into std::expected with
 * the message text. Connection::open yields a connection, prepare yields a Statement, and that is
 * bound and then stepped row by row or run to its end. Destructors release the handles, and a
 * Statement also uses its connection's handle for error texts, so it must not outlive the
 * Connection.
 */
#include "library/sqlite_statement.h"

#include <sqlite3.h>

namespace app_lib::library {

std::expected<Connection, std::string> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking for this connection, so callers must keep two threads
  // from using it or its statements at once. URI lets a path starting with "file:" carry
  // parameters.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still gives a handle, which holds the message and has to be closed.
    // The text is copied first because closing frees it.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return std::unexpected(message);
  }
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, a self-move would close the handle and then lose it.
  if (this != &other) {
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

// Statements have to be finalised before this point, since sqlite3_close refuses to close a
// connection that still has some. A moved-from connection holds null, which is a no-op.
Connection::~Connection() { sqlite3_close(db_); }

std::expected<void, std::string> Connection::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before sqlite3_free releases the buffer. Statements of a multi-part script that ran
    // before the failing one are not undone here.
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return std::unexpected(text);
  }
  return {};
}

std::expected<Statement, std::string> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  // Compiles the first statement in sql only. The explicit length means the view needs no
  // terminator.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  }
  return Statement(db_, st);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Statement::~Statement() { sqlite3_finalize(st_); }

// SQLite keeps just the latest error per connection, so this has to be called before anything else
// uses the connection.
std::unexpected<std::string> Statement::error() const { return std::unexpected(std::string(sqlite3_errmsg(db_))); }

std::expected<void, std::string> Statement::bind(int index, std::string_view text) {
  // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite take its own copy, so the view may
  // expire before the step.
  if (sqlite3_bind_text64(st_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return error();
  return {};
}

std::expected<void, std::string> Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(st_, index, value) != SQLITE_OK) return error();
  return {};
}

std::expected<void, std::string> Statement::bind(int index, double value) {
  if (sqlite3_bind_double(st_, index, value) != SQLITE_OK) return error();
  return {};
}

std::expected<void, std::string> Statement::bind_null(int index) {
  if (sqlite3_bind_null(st_, index) != SQLITE_OK) return error();
  return {};
}

std::expected<bool, std::string> Statement::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return error();
}

// Steps to the end and discards any rows, since a statement that returns rows is finished only at
// SQLITE_DONE.
std::expected<void, std::string> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

// Columns count from 0, unlike bind indexes. These readers need a current row, so the last step
// must have returned true.
bool Statement::is_null(int column) const { return sqlite3_column_type(st_, column) == SQLITE_NULL; }
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(st_, column); }
double Statement::real(int column) const { return sqlite3_column_double(st_, column); }
int Statement::type(int column) const { return sqlite3_column_type(st_, column); }

std::string Statement::text(int column) const {
  // Fetched before the byte count because this call may convert the value to UTF-8, and the count
  // must describe that form. The copy is needed as the pointer dies with the next step. NULL gives
  // an empty string; is_null tells the two apart.
  const unsigned char* p = sqlite3_column_text(st_, column);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, column)));
}

}  // namespace app_lib::library
