// Reading LibraryTrack rows: the one column list every track query selects and
// the converter from a stepped statement. Internal to the library.
// Thread contract: called under the library mutex.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"
#include "library/track_records.h"

namespace app_lib::library {

// The 19 columns in record order, each qualified with `prefix` ("" or "t.").
std::string track_columns(std::string_view prefix);

// The columns of a row that held a value of the wrong storage class, as
// "name (Kind)", for the one log line of that row.
using UnreadableColumns = std::vector<std::string>;

// Reads one row's columns left to right, each on its own: a value of the wrong storage
// class (a bpm of 'fast' written by another program) is read as absent, the column's
// default, and noted. For the rows whose plain read failed: each read costs a walk
// over the columns before it.
class TolerantRow {
 public:
  TolerantRow(const db::Statement& st, const char* const* names) : st_(st), names_(names) {}
  std::string text();
  std::optional<std::string> opt_text();
  std::int64_t i64(std::int64_t absent);
  double f64(double absent);
  std::optional<std::int64_t> opt_i64();
  std::optional<double> opt_f64();
  UnreadableColumns take_unreadable() { return std::move(unreadable_); }

 private:
  template <class F>
  auto read(F&& f);
  const db::Statement& st_;
  const char* const* names_;
  int col_ = 0;
  UnreadableColumns unreadable_;
};

// The plain reader under the tolerant one's names, for a read written once for both:
// the fast one first, the tolerant one when it failed (ok() false).
struct PlainRow {
  db::RowReader r;
  explicit PlainRow(const db::Statement& st) : r(st) {}
  bool ok() const { return r.ok(); }
  std::string text() { return r.text(); }
  std::optional<std::string> opt_text() { return r.opt_text(); }
  std::int64_t i64(std::int64_t) { return r.i64(); }
  double f64(double) { return r.f64(); }
  std::optional<std::int64_t> opt_i64() { return r.opt_i64(); }
  std::optional<double> opt_f64() { return r.opt_f64(); }
};

// A value of the wrong storage class is read as absent and its column named in `unreadable`.
LibraryTrack read_track_row(const db::Statement& st, UnreadableColumns& unreadable);

// Compact JSON array of strings.
std::string json_string_array(const std::vector<std::string>& items);

}  // namespace app_lib::library
