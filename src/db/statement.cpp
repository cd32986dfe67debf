/*
 * Wraps one prepared SQLite statement and reads typed values from its rows. A statement is
 * prepared, bound, then stepped or run; a failure on the way is remembered in error_ and comes out
 * at step() or run(), so callers need not test each bind. RowReader walks the columns from left to
 * right and likewise gathers type faults until ok() is asked. Statements prepared as Reused are
 * handed back to the connection at destruction instead of being finalized.
 */
#include "db/statement.h"

#include <limits>

#include <sqlite3.h>

namespace app_lib::db {

Statement::Statement(const Connection& conn, std::string_view sql, Prepare prepare) : conn_(conn) {
  if (prepare == Prepare::Reused) {
    // A non-empty kept_sql_ also tells the destructor to hand the statement back, whether it was
    // taken from the kept ones or is prepared below.
    kept_sql_ = sql;
    stmt_ = conn.take_kept(sql);
    if (stmt_) return;
  }
  // The length is passed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(conn.conn_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  } else if (!stmt_) {
    error_ = "empty statement";  // only blanks or comments: nothing to run
  }
}

void Statement::fail() {
  // The first error wins, so a later failure cannot hide the cause.
  if (error_.empty()) error_ = conn_.last_error();
}

Statement::~Statement() {
  if (stmt_ && !kept_sql_.empty()) {
    // The next user must find the statement rewound and without this one's values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    conn_.keep(std::move(kept_sql_), stmt_);
    return;
  }
  sqlite3_finalize(stmt_);
}

void Statement::bind(int index, std::string_view value) {
  if (!stmt_) return;
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before step().
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    bind_failed();
}

void Statement::bind(int index, std::int64_t value) {
  if (!stmt_) return;
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bind_failed();
}

void Statement::bind(int index, double value) {
  if (!stmt_) return;
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bind_failed();
}

void Statement::bind(int index, std::nullopt_t) {
  if (!stmt_) return;
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) bind_failed();
}

void Statement::bind_failed() {
  // Stays false until reset(), so a later successful bind does not cover up the failed one.
  bind_ok_ = false;
  fail();
}

Step Statement::step() {
  if (!ok()) return Step::Error;
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return Step::Row;
    case SQLITE_DONE:
      return Step::Done;
    default:
      fail();
      return Step::Error;
  }
}

// Prepares for the next row of values. Bindings become NULL, so all of them must be bound again.
// Without a statement it returns early, which keeps the prepare error in error_.
void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bind_ok_ = true;
  error_.clear();
}

WriteResult Statement::run() {
  // Noted before the step so that lost_during() can compare with the state afterwards; a loss it
  // reports turns a completed statement into an error.
  const bool lost_before = conn_.index_lost();
  Step s = step();
  // A statement that yields rows (a PRAGMA that reports its value) still completed.
  while (s == Step::Row) s = step();
  if (s != Step::Done) return std::unexpected(error_);
  if (auto lost = conn_.lost_during(lost_before)) return std::unexpected(*lost);
  return {};
}

// False means the statement ran but touched no row, for example when its WHERE matched nothing.
ChangeResult Statement::run_changes() {
  if (auto r = run(); !r) return std::unexpected(r.error());
  return conn_.changes() > 0;
}

int Statement::column_type(int col) const {
  return sqlite3_column_type(stmt_, col);
}
std::int64_t Statement::column_int64(int col) const {
  return sqlite3_column_int64(stmt_, col);
}
double Statement::column_double(int col) const {
  return sqlite3_column_double(stmt_, col);
}
std::string Statement::column_text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  // The bytes are counted after sqlite3_column_text, so the count fits the text form, and embedded
  // zero bytes are kept.
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

bool RowReader::is_null(int col) const {
  return st_.column_type(col) == SQLITE_NULL;
}

// Records only the first fault, with the column and the storage class found there; later ones are
// mostly of less use.
void RowReader::fail(int col) {
  if (ok_) fault_ = Fault{col, storage_class_name(st_.column_type(col))};
  ok_ = false;
}

// Strict: a number is not turned into text but fails the row. The column is passed either way, so
// the following reads stay aligned.
std::string RowReader::text() {
  int c = next();
  if (st_.column_type(c) != SQLITE_TEXT) {
    fail(c);
    return {};
  }
  return st_.column_text(c);
}

std::int64_t RowReader::i64() {
  int c = next();
  if (st_.column_type(c) != SQLITE_INTEGER) {
    fail(c);
    return 0;
  }
  return st_.column_int64(c);
}

std::int32_t RowReader::i32() {
  std::int64_t v = i64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    // i64() has already moved on, hence col_ - 1. If i64() itself failed it gave 0, which is in
    // range, so its fault stands.
    fail(col_ - 1);
    return 0;
  }
  return static_cast<std::int32_t>(v);
}

double RowReader::f64() {
  int c = next();
  int t = st_.column_type(c);
  if (t == SQLITE_FLOAT) return st_.column_double(c);
  // Whole numbers may be stored as integers, so 3 is accepted as 3.0.
  if (t == SQLITE_INTEGER) return static_cast<double>(st_.column_int64(c));
  fail(c);
  return 0.0;
}

float RowReader::f32() {
  return static_cast<float>(f64());
}

bool RowReader::flag_i32() {
  return i32() != 0;
}
bool RowReader::flag_i64() {
  return i64() != 0;
}

std::optional<std::string> RowReader::opt_text() {
  // Looks at the column without passing it. For NULL next() passes it here; otherwise text() does,
  // so it is passed exactly once. The other opt_ readers work the same way.
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return text();
}

std::optional<std::int64_t> RowReader::opt_i64() {
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return i64();
}

std::optional<double> RowReader::opt_f64() {
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return f64();
}

std::optional<float> RowReader::opt_f32() {
  if (is_null(col_)) {
    next();
    return std::nullopt;
  }
  return f32();
}

// Takes what is stored in its text form and never fails the row, unlike opt_text().
std::optional<std::string> RowReader::lenient_text_any() {
  int c = next();
  if (st_.column_type(c) == SQLITE_NULL) return std::nullopt;
  return st_.column_text(c);
}

std::optional<std::string> RowReader::lenient_text() {
  int c = next();
  if (st_.column_type(c) != SQLITE_TEXT) return std::nullopt;
  return st_.column_text(c);
}

bool RowReader::lenient_flag() {
  int c = next();
  return st_.column_type(c) == SQLITE_INTEGER && st_.column_int64(c) != 0;
}

// For single-value queries such as SELECT COUNT(*). A failed step also gives 0, so the result does
// not tell an empty table from an error.
std::int64_t read_count(Statement& st) {
  if (st.step() != Step::Row) return 0;
  RowReader row(st);
  std::int64_t n = row.i64();
  return row.ok() ? n : 0;
}

}  // namespace app_lib::db
