// A small RAII layer over SQLite for the library database: one owner per
// connection and per prepared statement, errors as SQLite's own message text.
//
//   auto db = Connection::open(path);                 // expected<Connection, string>
//   auto st = db->prepare("SELECT path FROM tracks WHERE id = ?1");
//   st->bind(1, std::int64_t{7});
//   while (auto row = st->step()) { if (!*row) break; ... st->text(0) ... }
//
// Thread contract: none of its own; the owner (MediaLibrary) serialises every
// use of a connection and its statements under one mutex.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace app_lib::library {

class Statement;

class Connection {
 public:
  // Read-write, created when missing, URI names allowed, no SQLite mutex.
  static std::expected<Connection, std::string> open(const std::string& path);

  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  std::expected<void, std::string> exec(const char* sql);
  std::expected<Statement, std::string> prepare(std::string_view sql);
  std::int64_t changes() const;
  std::string last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept : db_(other.db_), st_(other.st_) { other.st_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters count from 1; texts are copied on bind.
  std::expected<void, std::string> bind(int index, std::string_view text);
  std::expected<void, std::string> bind(int index, std::int64_t value);
  std::expected<void, std::string> bind(int index, double value);
  std::expected<void, std::string> bind_null(int index);
  template <class T> std::expected<void, std::string> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // true: a row is ready; false: done; error: SQLite's message.
  std::expected<bool, std::string> step();
  // Runs to completion, for statements without rows.
  std::expected<void, std::string> run();

  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  // The column's storage class as SQLite reports it (SQLITE_INTEGER, ...).
  int type(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  std::unexpected<std::string> error() const;
  sqlite3* db_;
  sqlite3_stmt* st_;
};

}  // namespace app_lib::library
