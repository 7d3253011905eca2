/*
 * Runs queries on a three-row table to check stepping, typed reads and the reporting of failed
 * reads. SetUp fills all columns but sumCount in the g8001 row, while u1 and u2 have only an id
 * and a time. The inherited reported_ is compared with the number of failures expected.
 */
#include "platform/db/ResultSet.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/DatabaseTestBase.h"

namespace platform::db {
namespace {

class ResultSetTest : public DatabaseTestBase {
 protected:
  void SetUp() override {
    DatabaseTestBase::SetUp();
    ASSERT_TRUE(db_.executeUpdate(
        "CREATE TABLE session (sessionId TEXT, dateTime INTEGER, unreadCount INTEGER, "
        "isNotice bool, ratio REAL, avatar BLOB, sumCount INTEGER)"));
    // 1400000000123 needs more than 32 bits, so reading it back shows that int64Value does not
    // truncate. It also makes g8001 the latest row, ahead of times 2 and 3.
    ASSERT_TRUE(
        db_.executeUpdate("INSERT INTO session VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {"g8001", int64_t{1400000000123}, 3, true, 0.5, Blob{1, 2, 3}, nullptr}));
    ASSERT_TRUE(db_.executeUpdate("INSERT INTO session (sessionId, dateTime) VALUES ('u1', 2)"));
    ASSERT_TRUE(db_.executeUpdate("INSERT INTO session (sessionId, dateTime) VALUES ('u2', 3)"));
  }
};

TEST_F(ResultSetTest, ReadsColumnsByIndexAndByNameIgnoringCase) {
  ResultSet rows = db_.executeQuery("SELECT * FROM session WHERE sessionId = ?", {"g8001"});
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.columnCount(), 7);
  EXPECT_EQ(rows.columnName(1), "dateTime");
  EXPECT_EQ(rows.columnNames().back(), "sumCount");
  EXPECT_EQ(rows.columnIndex("DATETIME"), 1);
  EXPECT_EQ(rows.columnIndex("missing"), -1);

  EXPECT_EQ(rows.text("sessionid"), "g8001");
  EXPECT_EQ(rows.text(0), "g8001");
  EXPECT_EQ(rows.int64Value("dateTime"), 1400000000123);
  // SQLite converts the stored integer to decimal text on request.
  EXPECT_EQ(rows.text("dateTime"), "1400000000123");
  EXPECT_EQ(rows.intValue("unreadCount"), 3);
  EXPECT_TRUE(rows.boolValue("isNotice"));
  EXPECT_DOUBLE_EQ(rows.doubleValue("ratio"), 0.5);
  EXPECT_EQ(rows.blob("avatar"), (Blob{1, 2, 3}));
  EXPECT_TRUE(rows.isNull("sumCount"));
  EXPECT_EQ(rows.intValue("sumCount"), 0) << "NULL reads as 0";
  EXPECT_EQ(rows.text("sumCount"), "");
  EXPECT_FALSE(rows.isNull(0));
  EXPECT_FALSE(rows.next());
  // Neither reading NULL nor asking columnIndex for a missing name counts as a failure.
  EXPECT_TRUE(reported_.empty());
}

TEST_F(ResultSetTest, StepsRowByRowInQueryOrder) {
  ResultSet rows = db_.executeQuery("SELECT sessionId FROM session ORDER BY dateTime DESC");
  std::vector<std::string> ids;
  while (rows.next()) ids.push_back(rows.text(0));
  // Descending by time: 1400000000123, 3, 2.
  EXPECT_EQ(ids, (std::vector<std::string>{"g8001", "u2", "u1"}));
  EXPECT_FALSE(rows.next()) << "stays at the end";

  // 1LL << 62 is larger than the stored times, so no row matches.
  ResultSet none =
      db_.executeQuery("SELECT sessionId FROM session WHERE dateTime > ?", {1LL << 62});
  EXPECT_FALSE(none.next());
  // The count comes from the prepared statement, so it is 1 even without a row.
  EXPECT_EQ(none.columnCount(), 1);
  EXPECT_FALSE(none.lastError().failed());
}

TEST_F(ResultSetTest, ReadsWithoutAColumnGiveEmptyValuesAndReportTheError) {
  ResultSet rows = db_.executeQuery("SELECT sessionId, dateTime FROM session ORDER BY dateTime");
  // The name and index are not at fault here: hasRow is still false, which gives SQLITE_MISUSE
  // rather than SQLITE_RANGE.
  EXPECT_TRUE(rows.value(0).isNull()) << "before the first next()";
  EXPECT_EQ(rows.lastError().code, SQLITE_MISUSE);

  ASSERT_TRUE(rows.next());
  struct Case {
    const char* what;
    std::function<bool(ResultSet&)> readsEmpty;
  };
  // The query returns two columns, so index 2 is the first one out of range.
  const Case cases[] = {
      {"unknown name as text", [](ResultSet& r) { return r.text("nickName").empty(); }},
      {"unknown name as int64", [](ResultSet& r) { return r.int64Value("x") == 0; }},
      {"unknown name as null", [](ResultSet& r) { return r.isNull("x"); }},
      {"negative index", [](ResultSet& r) { return r.intValue(-1) == 0; }},
      {"index past the end", [](ResultSet& r) { return r.blob(2).empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case so that the size check counts the report of this read alone.
    reported_.clear();
    EXPECT_TRUE(c.readsEmpty(rows));
    EXPECT_EQ(rows.lastError().code, SQLITE_RANGE);
    EXPECT_EQ(reported_.size(), 1u);
  }
  EXPECT_EQ(rows.text(0), "u1") << "the row stays readable";

  // Steps over u2 and g8001 until next() returns false, which leaves no current row.
  while (rows.next()) {
  }
  EXPECT_TRUE(rows.value("sessionId").isNull()) << "after the last row";
  EXPECT_EQ(rows.lastError().code, SQLITE_MISUSE);

  // A default-constructed set has no cursor, so these calls take the fallbacks without a report.
  ResultSet empty;
  EXPECT_FALSE(empty.next());
  EXPECT_EQ(empty.columnCount(), 0);
  EXPECT_EQ(empty.text("any"), "");
}

}  // namespace
}  // namespace platform::db
