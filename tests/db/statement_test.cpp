#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/statement.h"

using namespace app_lib::db;

namespace {

struct MemoryDb {
  MemoryDb() { sqlite3_open(":memory:", &conn); }
  ~MemoryDb() { sqlite3_close(conn); }
  sqlite3* conn = nullptr;
};

}  // namespace

// Each stored value against each typed read: does the read accept it?
TEST(RowReader, TypedReadsCheckTheStoredType) {
  MemoryDb m;
  struct Case {
    const char* value;  // SQL literal
    bool text, i64, i32, f64, opt_text, opt_i64;
  } cases[] = {
      //  value                   text   i64    i32    f64    opt_t  opt_i
      {"'abc'",                   true,  false, false, false, true,  false},
      {"42",                      false, true,  true,  true,  false, true},
      {"4.5",                     false, false, false, true,  false, false},
      {"NULL",                    false, false, false, false, true,  true},
      {"X'00'",                   false, false, false, false, false, false},
      {"2147483648",              false, true,  false, true,  false, true},
      {"-2147483648",             false, true,  true,  true,  false, true},
  };
  for (const auto& c : cases) {
    Statement st(m.conn, std::string("SELECT ") + c.value);
    ASSERT_EQ(st.step(), Step::Row) << c.value;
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
  EXPECT_EQ(row.opt_f32(), std::nullopt);
  EXPECT_EQ(row.lenient_text_any(), "3");
  EXPECT_EQ(row.f32(), 0.25f);
  EXPECT_TRUE(row.flag_i32());
  EXPECT_TRUE(row.ok());
}

TEST(Statement, BindsAreValuesNeverSql) {
  MemoryDb m;
  ASSERT_FALSE(exec_batch(m.conn, "CREATE TABLE t (a TEXT, b INTEGER, c REAL, d TEXT)").has_value());
  {
    Statement ins(m.conn, "INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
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

  Statement bad(m.conn, "SELEC nonsense");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.step(), Step::Error);
  EXPECT_FALSE(bad.run());
}

TEST(Transaction, RollsBackUnlessCommitted) {
  MemoryDb m;
  ASSERT_FALSE(exec_batch(m.conn, "CREATE TABLE t (a INTEGER)").has_value());
  auto count = [&] {
    Statement st(m.conn, "SELECT COUNT(*) FROM t");
    return read_count(st);
  };
  {
    Transaction tx(m.conn);
    ASSERT_TRUE(tx.begun());
    exec_batch(m.conn, "INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(count(), 0);
  {
    Transaction tx(m.conn);
    exec_batch(m.conn, "INSERT INTO t VALUES (1)");
    EXPECT_TRUE(tx.commit());
  }
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(sqlite3_get_autocommit(m.conn));
}
