// The one RAII layer over SQLite prepared statements for both databases (velko.db
// and library.db), kept free of sqlite3.h.
//
//   Statement st(conn, "SELECT id, name FROM cart_banks WHERE id=?1");
//   st.bind_all(id);
//   Step s;
//   while ((s = st.step()) == Step::Row) {
//     RowReader row(st);
//     auto id = row.text(); auto name = row.text();
//     if (row.ok()) ...                      // a column of the wrong type clears ok()
//   }
//   if (s == Step::Error) return std::unexpected(st.error());   // SQLite's message
//
//   Statement find(conn, "SELECT 1 FROM tracks WHERE path = ?1", Prepare::Reused);
//   // a statement run again and again: compiled once, kept by the connection between uses
//
//   Statement upd(conn, "UPDATE cart_pads SET title=?1 WHERE id=?2");
//   upd.bind_all(title, id);
//   ChangeResult changed = upd.run_changes();   // true when a row changed
//
// Typed reads check the stored type: a text column accepts only TEXT, an
// integer column only INTEGER, a float column REAL or INTEGER; an optional
// column turns NULL into "absent" and otherwise applies the same rule.
// Values are copied on bind. The first failure of a statement (its prepare, a
// bind, a step) keeps SQLite's message for error(). Thread contract: the caller
// holds the connection's mutex for the whole life of a Statement.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/connection.h"
#include "db/write_result.h"

struct sqlite3_stmt;

namespace app_lib::db {

enum class Step { Row, Done, Error };

// Once: compiled for this statement and finalized with it. Reused: taken from the
// connection's kept statements of the same text when there is one, and handed back,
// reset and with its binds cleared, when the statement ends.
enum class Prepare { Once, Reused };

class Statement {
 public:
  Statement(const Connection& conn, std::string_view sql, Prepare prepare = Prepare::Once);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // False when the text could not be prepared or a bind failed.
  bool ok() const { return stmt_ != nullptr && bind_ok_; }
  bool prepared() const { return stmt_ != nullptr; }
  // SQLite's message for the first failure: of the prepare, a bind or a step.
  const std::string& error() const { return error_; }

  // Positional binds, 1-based. Absent optionals bind NULL, booleans 0 or 1,
  // f32 values the double they widen to.
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, std::int64_t value);
  void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
  void bind(int index, double value);
  void bind(int index, float value) { bind(index, static_cast<double>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  void bind(int index, std::nullopt_t);
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value)
      bind(index, *value);
    else
      bind(index, std::nullopt);
  }

  template <class... A>
  void bind_all(const A&... values) {
    int index = 0;
    (bind(++index, values), ...);
  }

  Step step();
  // Makes the statement ready to bind and step again; binds and the failure of
  // the last run are cleared (a failed prepare stays).
  void reset();
  // Steps a statement to completion (rows it yields, as a PRAGMA's, are passed over).
  [[nodiscard]] WriteResult run();
  // The same for an INSERT, UPDATE or DELETE: true when it changed a row.
  [[nodiscard]] ChangeResult run_changes();

  // Raw column access for RowReader.
  int column_type(int col) const;
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;

 private:
  void fail();  // keeps the connection's message of the call that just failed
  void bind_failed();

  const Connection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
  bool bind_ok_ = true;
  std::string error_;
  std::string kept_sql_;  // the text it goes back to the connection under (Reused)
};

// Reads the current row's columns left to right with type checks.
class RowReader {
 public:
  explicit RowReader(const Statement& st) : st_(st) {}

  bool ok() const { return ok_; }

  // The first column whose read failed and its storage class as stored
  // ("Integer", "Real", "Text", "Blob", "Null"), for error texts that name it.
  struct Fault {
    int column;
    std::string_view stored;
  };
  std::optional<Fault> fault() const { return fault_; }

  std::string text();
  std::int64_t i64();
  std::int32_t i32();
  double f64();
  float f32();
  bool flag_i32();  // a 32-bit integer, true when non-zero
  bool flag_i64();  // a 64-bit integer, true when non-zero

  std::optional<std::string> opt_text();
  std::optional<std::int64_t> opt_i64();
  std::optional<double> opt_f64();
  std::optional<float> opt_f32();
  // Any stored type as its text; NULL is absent. Never fails.
  std::optional<std::string> lenient_text_any();
  // TEXT as text; anything else is absent. Never fails.
  std::optional<std::string> lenient_text();
  // INTEGER non-zero is true; anything else false. Never fails.
  bool lenient_flag();

 private:
  int next() { return col_++; }
  bool is_null(int col) const;
  void fail(int col);

  const Statement& st_;
  int col_ = 0;
  bool ok_ = true;
  std::optional<Fault> fault_;
};

// Steps through every row; `read` maps the current row to an optional record
// and rows it cannot map are skipped. A failed step ends the list with the
// rows read so far; a statement that did not prepare answers an empty list.
template <class F>
auto read_rows(Statement& st, F&& read)
    -> std::vector<typename std::invoke_result_t<F&, const Statement&>::value_type> {
  std::vector<typename std::invoke_result_t<F&, const Statement&>::value_type> out;
  while (st.step() == Step::Row)
    if (auto r = read(static_cast<const Statement&>(st))) out.push_back(std::move(*r));
  return out;
}

// Reads the first row of a one-row answer, or nothing.
template <class F>
auto read_one(Statement& st, F&& read) -> std::invoke_result_t<F&, const Statement&> {
  if (st.step() != Step::Row) return std::nullopt;
  return read(static_cast<const Statement&>(st));
}

// A COUNT(*) answer; 0 when the query fails.
std::int64_t read_count(Statement& st);

}  // namespace app_lib::db
