/*
 * Tests the layer over SQLite by itself, on in-memory databases. A Statement is prepared, bound,
 * then stepped or run; once it stands on a row, a RowReader takes the columns from left to right
 * and remembers the first read that failed. Errors come back as values holding SQLite's own text,
 * and stay with the statement until it is reset. A transaction undoes its work at the end of its
 * scope unless it was committed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/statement.h"

using namespace app_lib::db;

namespace {

struct MemoryDb {
  // Each :memory: connection is a database of its own, so no table passes from one test to the
  // next.
  Connection conn = *Connection::open(":memory:", {});
};

}  // namespace

// Each stored value against each typed read: does the read accept it?
TEST(RowReader, TypedReadsCheckTheStoredType) {
  MemoryDb m;
  // NULL passes only the optional reads. An integer may be read as f64, but 4.5 is refused as an
  // integer even by opt_i64. 2147483648 is one above the largest 32-bit value, so i64 takes it and
  // i32 does not, while -2147483648 is the smallest that still fits.
  struct Case {
    const char* value;  // SQL literal
    bool text, i64, i32, f64, opt_text, opt_i64;
  } cases[] = {
      //  value                   text   i64    i32    f64    opt_t  opt_i
      {"'abc'", true, false, false, false, true, false},     {"42", false, true, true, true, false, true},
      {"4.5", false, false, false, true, false, false},      {"NULL", false, false, false, false, true, true},
      {"X'00'", false, false, false, false, false, false},   {"2147483648", false, true, false, true, false, true},
      {"-2147483648", false, true, true, true, false, true},
  };
  for (const auto& c : cases) {
    Statement st(m.conn, std::string("SELECT ") + c.value);
    ASSERT_EQ(st.step(), Step::Row) << c.value;
    // Needs a new reader for each attempt, since a reader moves on a column and keeps its failure.
    // The statement stays on its row, so the same value can be read again.
    auto accepts = [&](auto read) {
      RowReader row(st);
      read(row);
      return row.ok();
    };
    EXPECT_EQ(accepts([](RowReader& r) { r.text(); }), c.text) << c.value;
    EXPECT_EQ(accepts([](RowReader& r) { r.i64(); }), c.i64) << c.value;
    EXPECT_EQ(accepts([](RowReader& r) { r.i32(); }), c.i32) << c.value;
    EXPECT_EQ(accepts([](RowReader& r) { r.f64(); }), c.f64) << c.value;
    EXPECT_EQ(accepts([](RowReader& r) { r.opt_text(); }), c.opt_text) << c.value;
    EXPECT_EQ(accepts([](RowReader& r) { r.opt_i64(); }), c.opt_i64) << c.value;
    EXPECT_TRUE(accepts([](RowReader& r) { r.lenient_text_any(); })) << c.value;
  }
}

TEST(RowReader, ReadsColumnsLeftToRight) {
  MemoryDb m;
  Statement st(m.conn, "SELECT 'a', NULL, 3, 0.25, 7");
  ASSERT_EQ(st.step(), Step::Row);
  RowReader row(st);
  EXPECT_EQ(row.text(), "a");
  // A NULL still uses up its column; otherwise the next read would not find the 3.
  EXPECT_EQ(row.opt_f32(), std::nullopt);
  EXPECT_EQ(row.lenient_text_any(), "3");
  EXPECT_EQ(row.f32(), 0.25f);
  // Any number other than zero would do here; the 7 reads as true.
  EXPECT_TRUE(row.flag_i32());
  EXPECT_TRUE(row.ok());
}

TEST(Statement, BindsAreValuesNeverSql) {
  MemoryDb m;
  ASSERT_TRUE(m.conn.exec("CREATE TABLE t (a TEXT, b INTEGER, c REAL, d TEXT)").has_value());
  {
    Statement ins(m.conn, "INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
    // Fills ?1 to ?4 in argument order: true is read back as 1, and the empty optional becomes
    // NULL.
    ins.bind_all(std::string("x'); DROP TABLE t;--"), true, 0.5f, std::optional<std::string>{});
    ASSERT_TRUE(ins.run());
  }
  Statement sel(m.conn, "SELECT a, b, c, d FROM t");
  ASSERT_EQ(sel.step(), Step::Row);
  RowReader row(sel);
  EXPECT_EQ(row.text(), "x'); DROP TABLE t;--");
  EXPECT_EQ(row.i64(), 1);
  EXPECT_EQ(row.f64(), 0.5);
  EXPECT_EQ(row.opt_text(), std::nullopt);
  EXPECT_TRUE(row.ok());
  EXPECT_EQ(sel.step(), Step::Done);

  // Invalid SQL does not throw from the constructor. The statement remembers the failure, and both
  // step and run report it.
  Statement bad(m.conn, "SELEC nonsense");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.step(), Step::Error);
  EXPECT_FALSE(bad.run());
}

TEST(Transaction, RollsBackUnlessCommitted) {
  MemoryDb m;
  ASSERT_TRUE(m.conn.exec("CREATE TABLE t (a INTEGER)").has_value());
  auto count = [&] {
    Statement st(m.conn, "SELECT COUNT(*) FROM t");
    return read_count(st);
  };
  {
    // Left without a commit, so the closing brace undoes the insert and the count is 0.
    Transaction tx(m.conn);
    ASSERT_TRUE(tx.begun());
    ASSERT_TRUE(m.conn.exec("INSERT INTO t VALUES (1)").has_value());
  }
  EXPECT_EQ(count(), 0);
  {
    Transaction tx(m.conn);
    ASSERT_TRUE(m.conn.exec("INSERT INTO t VALUES (1)").has_value());
    // Once committed, the end of the scope must not undo anything, hence the count of 1.
    EXPECT_TRUE(tx.commit().has_value());
  }
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(m.conn.in_transaction());
}

// Each failure keeps SQLite's own message, whichever call it came from.
TEST(Statement, FailuresAnswerSqlitesMessage) {
  MemoryDb m;
  ASSERT_TRUE(m.conn.exec("CREATE TABLE t (a INTEGER PRIMARY KEY)").has_value());
  ASSERT_TRUE(m.conn.exec("INSERT INTO t VALUES (1)").has_value());

  Statement bad(m.conn, "SELEC nonsense");
  EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error");
  EXPECT_EQ(bad.run().error(), "near \"SELEC\": syntax error");

  Statement range(m.conn, "SELECT ?1");
  // The SQL has one parameter, so index 2 is out of range. The failed bind sticks: step answers
  // Error instead of running with ?1 unset.
  range.bind(2, 5);
  EXPECT_FALSE(range.ok());
  EXPECT_EQ(range.step(), Step::Error);
  EXPECT_EQ(range.error(), "column index out of range");

  Statement dup(m.conn, "INSERT INTO t VALUES (?1)");
  // The setup already stored 1 in the primary key column.
  dup.bind_all(1);
  EXPECT_EQ(dup.run().error(), "UNIQUE constraint failed: t.a");
  dup.reset();  // a new run starts clean
  dup.bind_all(2);
  EXPECT_TRUE(dup.run().has_value());
  EXPECT_TRUE(dup.error().empty());

  Statement upd(m.conn, "UPDATE t SET a = a + 10 WHERE a = ?1");
  upd.bind_all(2);
  // Row 2 becomes 12, so the second run with the same bind finds no row and answers false. That is
  // a normal result, not an error.
  EXPECT_EQ(upd.run_changes(), true);
  upd.reset();
  upd.bind_all(2);
  EXPECT_EQ(upd.run_changes(), false);

  EXPECT_EQ(m.conn.exec("INSERT INTO nowhere VALUES (1)").error(), "no such table: nowhere");
}

// The first column that failed and what it held, for error texts that name it.
TEST(RowReader, FaultNamesTheFirstFailedColumnAndItsStorageClass) {
  MemoryDb m;
  // Columns count from 0, and an empty column means no fault is expected. 4294967296 is reported
  // as "Integer": its storage class is right, only its size does not fit i32.
  struct Case {
    const char* select;
    std::function<void(RowReader&)> read;
    std::optional<int> column;
    const char* stored;
  } cases[] = {
      {"SELECT 1, 'two', 3.5",
       [](RowReader& r) {
         // The reads go on after a failure: 'two' fails at column 1 and 3.5 at column 2, and the
         // fault must still name column 1.
         r.i64();
         r.i64();
         r.i64();
       },
       1, "Text"},
      {"SELECT 'a', 2.5",
       [](RowReader& r) {
         r.text();
         r.i64();
       },
       1, "Real"},
      {"SELECT NULL", [](RowReader& r) { r.text(); }, 0, "Null"},
      {"SELECT X'00'", [](RowReader& r) { r.f64(); }, 0, "Blob"},
      {"SELECT 4294967296", [](RowReader& r) { r.i32(); }, 0, "Integer"},
      {"SELECT NULL, 7",
       [](RowReader& r) {
         // Accepts the NULL and moves on, so the fault belongs to column 1, where 7 is not text.
         r.opt_f64();
         r.text();
       },
       1, "Integer"},
      {"SELECT 'a', NULL, 3",
       [](RowReader& r) {
         r.text();
         r.opt_text();
         // An integer is acceptable to f64, so this row has no fault at all.
         r.f64();
       },
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Statement st(m.conn, c.select);
    ASSERT_EQ(st.step(), Step::Row) << c.select;
    RowReader row(st);
    c.read(row);
    EXPECT_EQ(row.ok(), !c.column) << c.select;
    auto fault = row.fault();
    ASSERT_EQ(fault.has_value(), c.column.has_value()) << c.select;
    // Where no fault is expected there is nothing to dereference below.
    if (!fault) continue;
    EXPECT_EQ(fault->column, *c.column) << c.select;
    EXPECT_EQ(fault->stored, c.stored) << c.select;
  }
}

TEST(Transaction, CommitOnceThenAnswersThereIsNone) {
  MemoryDb m;
  Transaction tx(m.conn);
  ASSERT_TRUE(tx.begun());
  EXPECT_TRUE(m.conn.in_transaction());
  EXPECT_TRUE(tx.commit().has_value());
  // The first commit ended the transaction, so a second one is an error and not a silent success.
  EXPECT_EQ(tx.commit().error(), "cannot commit - no transaction is active");
  EXPECT_FALSE(m.conn.in_transaction());
}

// A statement kept by the connection for reuse starts every use as a fresh one would:
// no binds, no failure, no rows of the last run; two of the same text may be alive at once.
TEST(Statement, ReusedStatementsStartEachUseAfresh) {
  MemoryDb m;
  ASSERT_TRUE(m.conn.exec("CREATE TABLE t (a INTEGER PRIMARY KEY); INSERT INTO t VALUES (1), (2)").has_value());
  // With ?1 unbound, and so NULL, every row matches and the first is 1. With 2 bound only row 2
  // matches. A bind left over from an earlier use would thus show up as a 2.
  const char* find = "SELECT a FROM t WHERE a = ?1 OR ?1 IS NULL ORDER BY a";
  // Steps once and leaves the statement on its row, so a second call goes on to the next one.
  // Anything other than a row gives an empty result.
  auto first_of = [](Statement& st) {
    if (st.step() != Step::Row) return std::optional<std::int64_t>{};
    RowReader row(st);
    return std::optional<std::int64_t>{row.i64()};
  };
  {
    Statement st(m.conn, find, Prepare::Reused);
    st.bind_all(2);
    EXPECT_EQ(first_of(st), 2);  // left part-way: its next use must not go on from here
  }
  {
    Statement st(m.conn, find, Prepare::Reused);  // the binds are gone: NULL matches every row
    EXPECT_EQ(first_of(st), 1);
    // Has to get a cursor and binds of its own, although the text is the same and st still stands
    // on row 1.
    Statement same(m.conn, find, Prepare::Reused);  // while the first is in use
    same.bind_all(2);
    EXPECT_EQ(first_of(same), 2);
    // Moves from row 1 to row 2, undisturbed by the 2 bound to the other statement.
    EXPECT_EQ(first_of(st), 2);
    EXPECT_EQ(st.step(), Step::Done);
  }

  const char* insert = "INSERT INTO t VALUES (?1)";
  {
    // Fails on purpose and goes out of scope without a reset, so the next use must not inherit its
    // error or its bind.
    Statement st(m.conn, insert, Prepare::Reused);
    st.bind_all(1);
    EXPECT_EQ(st.run().error(), "UNIQUE constraint failed: t.a");
  }
  {
    Statement st(m.conn, insert, Prepare::Reused);
    EXPECT_TRUE(st.error().empty());
    st.bind_all(3);
    EXPECT_TRUE(st.run().has_value());
  }
  // Asking for reuse does not change how a statement that cannot be prepared reports its error.
  Statement bad(m.conn, "SELEC nonsense", Prepare::Reused);
  EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error");
}
