/*
 * Tests Database on real SQLite files through the fixture's open connection and its list of
 * reported error lines. The tests cover binding by position and by name, value types, schema
 * lookups, quoting, failures, closing and repeated updates. After a failing call they look at its
 * result, the rows in the file or the number of reported lines, where reading the rows back with a
 * fresh query shows that nothing was written. The report counts rely on one line per failed call.
 */
#include "platform/db/Database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/db/DatabaseTestBase.h"

namespace platform::db {
namespace {

class DatabaseTest : public DatabaseTestBase {
 protected:
  // Counts all tables of the file, so a table dropped or added by text that escaped its quotes
  // changes the result. -1 means the query itself failed.
  int64_t tableCount() {
    ResultSet rows = db_.executeQuery("SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    return rows.next() ? rows.int64Value(0) : -1;
  }
};

TEST_F(DatabaseTest, BoundValueWithQuotesAndSemicolonsLeavesStatementUnchanged) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE people (name TEXT, note TEXT)"));
  ASSERT_TRUE(db_.executeUpdate("INSERT INTO people (name, note) VALUES (?, ?)", {"alice", "ok"}));
  // Texts that close a quoted literal or separate statements when pasted into SQL; bound, they are
  // plain data that must come back unchanged.
  const std::vector<std::string> hostile = {
      "x'); DROP TABLE people; --",
      "'; DELETE FROM people; SELECT '",
      "\"; DROP TABLE people; --",
      "' OR '1'='1",
      "a;b;c",
  };
  for (const std::string& value : hostile) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(db_.executeUpdate("INSERT INTO people (name, note) VALUES (?, ?)", {value, value}));
    ASSERT_TRUE(db_.executeUpdateNamed("UPDATE people SET note = :note WHERE name = :name",
                                       {{"name", value}, {"note", value + "!"}}));

    ResultSet rows = db_.executeQuery("SELECT name, note FROM people WHERE name = ?", {value});
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.text(0), value);
    EXPECT_EQ(rows.text(1), value + "!");
    EXPECT_FALSE(rows.next());
  }
  // The row for alice plus the 5 texts make 6.
  EXPECT_EQ(count("people"), 1 + static_cast<int64_t>(hostile.size()));
  EXPECT_EQ(tableCount(), 1);

  // Deleting by the "always true" text removes only the row holding exactly that text.
  ASSERT_TRUE(db_.executeUpdate("DELETE FROM people WHERE name = ?", {"' OR '1'='1"}));
  EXPECT_EQ(count("people"), static_cast<int64_t>(hostile.size()));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(DatabaseTest, NamedParametersBindByNameInAnyOrderAndForm) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (a, b, c, d)"));
  // The numbered names of the chat store, given out of order, plus the other name prefixes.
  ASSERT_TRUE(db_.executeUpdateNamed("INSERT INTO t (a, b, c, d) VALUES (:1, :2, @x, $y)",
                                     {{"2", "two"}, {"y", 4}, {"1", 1}, {"@x", nullptr}}));
  // A name used twice is one parameter and takes one value.
  ResultSet rows =
      db_.executeQueryNamed("SELECT a, b, c, d FROM t WHERE a = :v OR d = :v", {{":v", 1}});
  ASSERT_TRUE(rows.next());
  // Keys are looked up by name, not by position: "2" was listed first but filled :2, and "y"
  // reached $y after :y and @y missed.
  EXPECT_EQ(rows.value(0), Value(1));
  EXPECT_EQ(rows.value(1), Value("two"));
  EXPECT_TRUE(rows.isNull(2));
  EXPECT_EQ(rows.value(3), Value(4));
  EXPECT_FALSE(rows.next());
}

TEST_F(DatabaseTest, WrongArgumentsAreAnErrorAndWriteNothing) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (a, b)"));
  struct Case {
    const char* what;
    bool named;
    const char* sql;
    Arguments positional;
    NamedArguments byName;
  };
  // Each case breaks the rule that values and parameters must match one to one. In the last, "1"
  // is looked up as :1, @1 and $1, none of which is an anonymous ?.
  const Case cases[] = {
      {"too few values", false, "INSERT INTO t VALUES (?, ?)", {1}, {}},
      {"too many values", false, "INSERT INTO t VALUES (?, ?)", {1, 2, 3}, {}},
      {"values for a statement without parameters", false, "INSERT INTO t VALUES (1, 2)", {1}, {}},
      {"a name missing", true, "INSERT INTO t VALUES (:a, :b)", {}, {{"a", 1}}},
      {"an unknown name",
       true,
       "INSERT INTO t VALUES (:a, :b)",
       {},
       {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"names for anonymous parameters",
       true,
       "INSERT INTO t VALUES (?, ?)",
       {},
       {{"1", 1}, {"2", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared per case so that the count of 1 below is for this case's update alone.
    reported_.clear();
    const bool done =
        c.named ? db_.executeUpdateNamed(c.sql, c.byName) : db_.executeUpdate(c.sql, c.positional);
    EXPECT_FALSE(done);
    EXPECT_EQ(db_.lastError().code, SQLITE_RANGE);
    EXPECT_EQ(reported_.size(), 1u);
    EXPECT_EQ(count("t"), 0);

    ResultSet rows =
        c.named ? db_.executeQueryNamed(c.sql, c.byName) : db_.executeQuery(c.sql, c.positional);
    // Run as a query, an INSERT would write its row on the first next(), so a failed bind must
    // leave nothing to step.
    EXPECT_FALSE(rows.next());
    EXPECT_EQ(count("t"), 0);
  }
}

TEST_F(DatabaseTest, ValuesRoundTripWithTheirTypes) {
  // Column v has no declared type, so SQLite applies no affinity and stores each value in the type
  // it was bound with.
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
  // The explicit length keeps the part after the NUL, where the constructor from a plain C string
  // would stop.
  const std::string withNul("a\0b", 3);
  const struct {
    const char* what;
    Value value;
  } cases[] = {
      {"null", Value()},
      {"absent text", Value(static_cast<const char*>(nullptr))},
      {"largest int64", Value(std::numeric_limits<int64_t>::max())},
      {"smallest int64", Value(std::numeric_limits<int64_t>::min())},
      {"real", Value(-2.5)},
      {"empty text", Value("")},
      {"UTF-8 text", Value("系统通知 [语音]")},
      {"text with a NUL inside", Value(withNul)},
      {"blob with zero bytes", Value(Blob{0x00, 0xff, 0x00, 0x27, 0x3b})},
      {"empty blob", Value(Blob{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db_.executeUpdate("DELETE FROM t"));
    ASSERT_TRUE(db_.executeUpdate("INSERT INTO t (id, v) VALUES (1, ?)", {c.value}));
    ResultSet rows = db_.executeQuery("SELECT v FROM t");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0), c.value);
    EXPECT_EQ(rows.isNull(0), c.value.isNull());
  }

  // An unsigned 64-bit version keeps its bits through the signed column.
  const uint64_t version = std::numeric_limits<uint64_t>::max() - 1;
  ASSERT_TRUE(db_.executeUpdate("INSERT INTO t (id, v) VALUES (2, ?)", {version}));
  ResultSet rows = db_.executeQuery("SELECT v FROM t WHERE v = ?", {version});
  ASSERT_TRUE(rows.next());
  // 2^64 - 2 is stored as the signed integer -2, and the cast brings the large number back.
  EXPECT_EQ(static_cast<uint64_t>(rows.int64Value(0)), version);
}

TEST_F(DatabaseTest, TableAndColumnExistIgnoringLetterCase) {
  ASSERT_TRUE(db_.executeUpdate(
      "CREATE TABLE ecsdk_message_ver_table (msgver INTEGER PRIMARY KEY, isGet INTEGER)"));
  EXPECT_TRUE(db_.tableExists("ecsdk_message_ver_table"));
  EXPECT_TRUE(db_.tableExists("ECSDK_Message_Ver_Table"));
  EXPECT_FALSE(db_.tableExists("ecsdk_message_ver"));
  EXPECT_FALSE(db_.tableExists("x' OR '1'='1"));

  EXPECT_TRUE(db_.columnExists("ecsdk_message_ver_table", "isGet"));
  EXPECT_TRUE(db_.columnExists("ECSDK_MESSAGE_VER_TABLE", "ISGET"));
  EXPECT_FALSE(db_.columnExists("ecsdk_message_ver_table", "isDiscuss"));
  // A missing table is an answer, not an error: no line is reported for it.
  EXPECT_FALSE(db_.columnExists("im_groupnotice", "isGet"));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(DatabaseTest, FailingStatementIsReportedAndLeavesTableAsItWas) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"));
  ASSERT_TRUE(db_.executeUpdate("INSERT INTO t VALUES (1, 'kept')"));

  EXPECT_FALSE(db_.executeUpdate("INSERT INTO t VALUES (?, ?)", {1, "secret body"}));
  EXPECT_EQ(db_.lastError().code, SQLITE_CONSTRAINT);
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_NE(reported_[0].find("INSERT INTO t VALUES (?, ?)"), std::string::npos);
  EXPECT_NE(reported_[0].find("test.db"), std::string::npos);
  EXPECT_EQ(reported_[0].find("secret body"), std::string::npos) << "bound values are not logged";

  EXPECT_FALSE(db_.executeUpdate("INSERT INTO t VALUES (2, ?)", {nullptr}));
  EXPECT_FALSE(db_.executeUpdate("INSERT INTO missing VALUES (1)"));
  EXPECT_FALSE(db_.executeUpdate("INSERT INTO t VALUS (3, 'x')"));
  EXPECT_FALSE(db_.executeUpdate("SELECT * FROM t")) << "an update must not return rows";
  EXPECT_FALSE(db_.executeUpdate(""));
  // One line for the duplicate id and one for each of the five failures after it: the NULL body,
  // the missing table, the misspelt keyword, the SELECT and the empty text.
  EXPECT_EQ(reported_.size(), 6u);

  ResultSet rows = db_.executeQuery("SELECT * FROM t");
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.text("body"), "kept");
  EXPECT_FALSE(rows.next());
  EXPECT_FALSE(db_.hadError());

  EXPECT_FALSE(db_.executeQuery("SELECT * FROM missing").next());
  EXPECT_TRUE(db_.hadError());
}

TEST_F(DatabaseTest, QuotedIdentifierNamesExactlyOneTable) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE people (name TEXT)"));
  // The second name holds a double quote, which quoteIdentifier doubles, so that the identifier
  // runs on to its closing quote.
  const std::vector<std::string> names = {
      "Chat_0cc175b9c0f1b6a831c399e269772661",
      "evil\"; DROP TABLE people; --",
      "it's; DELETE FROM people",
      "with space",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string table = Database::quoteIdentifier(name);
    ASSERT_TRUE(db_.executeUpdate("CREATE TABLE " + table + " (v TEXT)"));
    ASSERT_TRUE(db_.executeUpdate("INSERT INTO " + table + " (v) VALUES (?)", {name}));
    // The lookup takes the raw name, because it binds it as a value; only names joined into the
    // SQL text are quoted.
    EXPECT_TRUE(db_.tableExists(name));
    EXPECT_EQ(count(name), 1);
  }
  EXPECT_TRUE(db_.tableExists("people"));
  // people plus 4 names make 5 tables, so no part of a quoted name ran as a statement of its own.
  EXPECT_EQ(tableCount(), 1 + static_cast<int64_t>(names.size()));

  // A NUL cuts the statement text short, leaving the identifier unterminated: the statement fails.
  const std::string withNul("x\0\"; DROP TABLE people; --", 27);
  EXPECT_FALSE(db_.executeUpdate("CREATE TABLE " + Database::quoteIdentifier(withNul) + " (v)"));
  EXPECT_TRUE(db_.tableExists("people"));
}

TEST_F(DatabaseTest, CallsOnADatabaseThatIsNotOpenFail) {
  Database missingFolder(folder_.file("no-such-folder/test.db"),
                         [this](const std::string& line) { reported_.push_back(line); });
  EXPECT_FALSE(missingFolder.open());
  EXPECT_FALSE(missingFolder.isOpen());
  EXPECT_EQ(missingFolder.lastError().code, SQLITE_CANTOPEN);

  db_.close();
  for (Database* db : {&missingFolder, &db_}) {
    EXPECT_FALSE(db->executeUpdate("CREATE TABLE t (a)"));
    EXPECT_EQ(db->lastError().code, SQLITE_MISUSE);
    EXPECT_FALSE(db->executeQuery("SELECT 1").next());
    EXPECT_FALSE(db->tableExists("t"));
    EXPECT_FALSE(db->beginTransaction());
  }
  // 1 line for the failed open() and 4 calls on each of 2 databases make 9; next() on an empty
  // ResultSet adds none.
  EXPECT_EQ(reported_.size(), 9u);
}

TEST_F(DatabaseTest, CloseFinalizesOpenResultSetsAndDataPersists) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (a)"));
  ASSERT_TRUE(db_.executeUpdate("INSERT INTO t VALUES (1), (2)"));
  ResultSet rows = db_.executeQuery("SELECT a FROM t ORDER BY a");
  // Stops on the first of two rows, so the statement is still running when the database closes.
  ASSERT_TRUE(rows.next());

  db_.close();
  EXPECT_FALSE(db_.isOpen());
  EXPECT_TRUE(rows.isClosed());
  EXPECT_FALSE(rows.next());
  // Reading a column after the close gives 0 instead of touching the finalized statement.
  EXPECT_EQ(rows.intValue(0), 0);

  ASSERT_TRUE(db_.open());
  EXPECT_EQ(count("t"), 2);
}

// An update statement is kept prepared between runs: each run binds its own values, a failed run
// leaves nothing behind for the next, and the kept statements neither lock a table nor keep the
// connection from closing.
TEST_F(DatabaseTest, RepeatedUpdateRunsAloneEachTime) {
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (a INTEGER UNIQUE, b)"));
  constexpr char kInsert[] = "INSERT INTO t (a, b) VALUES (:a, :b)";
  ASSERT_TRUE(db_.executeUpdateNamed(kInsert, {{"a", 1}, {"b", "one"}}));
  EXPECT_FALSE(db_.executeUpdateNamed(kInsert, {{"a", 1}, {"b", "again"}}));  // unique
  // Binds a = 2 and then fails on the count, so the kept statement must lose that value before its
  // next run.
  EXPECT_FALSE(db_.executeUpdateNamed(kInsert, {{"a", 2}}));                  // one value short
  ASSERT_TRUE(db_.executeUpdateNamed(kInsert, {{"a", 3}, {"b", nullptr}}));
  {
    // In its own block so that the read is over before DROP TABLE, which SQLite refuses while a
    // SELECT is running on the connection.
    ResultSet rows = db_.executeQuery("SELECT a, b FROM t ORDER BY a");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.text(1), "one");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intValue(0), 3);
    EXPECT_TRUE(rows.isNull(1));
    EXPECT_FALSE(rows.next());
  }
  EXPECT_EQ(reported_.size(), 2u);

  ASSERT_TRUE(db_.beginTransaction());
  ASSERT_TRUE(db_.commit());
  ASSERT_TRUE(db_.executeUpdate("DROP TABLE t"));
  // SQLite compiles the kept INSERT again after the schema change, and it fails because its table
  // is gone.
  EXPECT_FALSE(db_.executeUpdateNamed(kInsert, {{"a", 4}, {"b", "gone"}}));
  ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (a, b)"));
  // The same text works once the table is back, so the failed run did not spoil the kept
  // statement.
  ASSERT_TRUE(db_.executeUpdateNamed(kInsert, {{"a", 4}, {"b", "back"}}));
  db_.close();
  ASSERT_TRUE(db_.open());
  EXPECT_EQ(count("t"), 1);
}

}  // namespace
}  // namespace platform::db
