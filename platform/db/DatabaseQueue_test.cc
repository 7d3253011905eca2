/*
 * Tests the queue against real database files: which thread a unit runs on, mutual exclusion under
 * load, refusal of nested calls, commit and rollback, and a path that cannot be opened. Each test
 * builds its own queue on a path in the fixture's folder and passes it a handler that collects
 * error lines, so a test can also check what was reported. Units capture test locals by reference,
 * which works because a unit has finished when the call returns.
 */
#include "platform/db/DatabaseQueue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"

namespace platform::db {
namespace {

class DatabaseQueueTest : public ::testing::Test {
 protected:
  ErrorHandler recorder() {
    return [this](const std::string& line) { reported_.push_back(line); };
  }

  // A table name cannot be a bound parameter, so it is joined into the text; the callers pass
  // literals. A result of -1 keeps a failed query apart from an empty table.
  static int64_t count(Database& db, const char* table) {
    ResultSet rows = db.executeQuery(std::string("SELECT count(*) FROM ") + table);
    return rows.next() ? rows.int64Value(0) : -1;
  }

  platform::test::TemporaryFolder folder_;
  std::vector<std::string> reported_;  // written only by units, which the queue serialises
};

TEST_F(DatabaseQueueTest, CreatesTheFileAndRunsUnitsOnTheCallingThread) {
  const std::string path = folder_.file("ecsdkiphone.db");
  DatabaseQueue queue(path, recorder());
  EXPECT_TRUE(std::filesystem::exists(path));

  std::thread::id ranOn;
  EXPECT_TRUE(queue.inDatabase([&](Database& db) {
    ranOn = std::this_thread::get_id();
    EXPECT_TRUE(db.executeUpdate("CREATE TABLE t (a)"));
  }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // A unit that opens and closes the connection itself leaves the next unit a working one.
  EXPECT_TRUE(queue.inDatabase([](Database& db) {
    EXPECT_TRUE(db.open());
    EXPECT_TRUE(db.executeUpdate("INSERT INTO t VALUES (1)"));
    db.close();
  }));
  queue.close();
  // The row survives both closes, the one inside the unit and the one on the queue.
  EXPECT_TRUE(queue.inDatabase([](Database& db) { EXPECT_EQ(count(db, "t"), 1); }));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(DatabaseQueueTest, SerialisesUnitsFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kUnitsPerThread = 50;
  DatabaseQueue queue(folder_.file("test.db"), recorder());
  queue.inDatabase([](Database& db) {
    // A failed ASSERT returns from the lambda only, so the test body would still go on.
    ASSERT_TRUE(db.executeUpdate("CREATE TABLE counter (n INTEGER)"));
    ASSERT_TRUE(db.executeUpdate("INSERT INTO counter VALUES (0)"));
  });

  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  auto work = [&](bool transactional) {
    for (int i = 0; i < kUnitsPerThread; ++i) {
      // Read, then write back one more: two units interleaving would lose an increment.
      auto increment = [&](Database& db) {
        // fetch_add returns the value before the addition, so anything but 0 means another unit is
        // inside.
        if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
        ResultSet rows = db.executeQuery("SELECT n FROM counter");
        const int64_t n = rows.next() ? rows.int64Value(0) : -1;
        // Ends the SELECT before the UPDATE of the same table, rather than at the end of the unit.
        rows.close();
        db.executeUpdate("UPDATE counter SET n = ?", {n + 1});
        running.fetch_sub(1);
      };
      if (transactional) {
        queue.inTransaction([&](Database& db, bool&) { increment(db); });
      } else {
        queue.inDatabase(increment);
      }
    }
  };
  std::vector<std::thread> threads;
  // Threads 0 and 2 use inTransaction, 1 and 3 inDatabase, so the two entry points are also tested
  // against each other.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, /*transactional=*/t % 2 == 0);
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(overlaps.load(), 0);
  queue.inDatabase([](Database& db) {
    ResultSet rows = db.executeQuery("SELECT n FROM counter");
    ASSERT_TRUE(rows.next());
    // 4 threads times 50 units make 200.
    EXPECT_EQ(rows.int64Value(0), kThreads * kUnitsPerThread);
  });
  EXPECT_TRUE(reported_.empty());
}

TEST_F(DatabaseQueueTest, UseFromInsideAUnitIsRefusedInsteadOfDeadlocking) {
  DatabaseQueue queue(folder_.file("test.db"), recorder());
  bool innerRan = false;
  EXPECT_TRUE(queue.inDatabase([&](Database& db) {
    EXPECT_FALSE(queue.inDatabase([&](Database&) { innerRan = true; }));
    EXPECT_FALSE(queue.inTransaction([&](Database&, bool&) { innerRan = true; }));
    queue.close();
    EXPECT_TRUE(db.isOpen());
  }));
  EXPECT_FALSE(innerRan);
  // One line for each refused call: inDatabase, inTransaction and close.
  ASSERT_EQ(reported_.size(), 3u);
  EXPECT_NE(reported_[0].find("inDatabase"), std::string::npos);

  // The queue still works, and another thread is not taken for the one inside the unit.
  std::thread other([&] { EXPECT_TRUE(queue.inDatabase([](Database&) {})); });
  other.join();
  EXPECT_TRUE(queue.inDatabase([](Database&) {}));
}

TEST_F(DatabaseQueueTest, InTransactionCommitsOrRollsBackTheWholeUnit) {
  DatabaseQueue queue(folder_.file("test.db"), recorder());
  queue.inDatabase([](Database& db) { ASSERT_TRUE(db.executeUpdate("CREATE TABLE t (v)")); });
  auto insertTwo = [](Database& db) {
    db.executeUpdate("INSERT INTO t VALUES (?)", {1});
    db.executeUpdate("INSERT INTO t VALUES (?)", {2});
  };

  EXPECT_FALSE(queue.inTransaction([&](Database& db, bool& rollback) {
    insertTwo(db);
    rollback = true;
  }));
  EXPECT_THROW(queue.inTransaction([&](Database& db, bool&) {
    insertTwo(db);
    throw std::runtime_error("unit failed");
  }),
               std::runtime_error);
  // Runs on the thread whose unit just threw: had the mark or the lock outlived the exception,
  // this call would be refused or hang. A count of 0 covers both failed units.
  queue.inDatabase([](Database& db) {
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_EQ(count(db, "t"), 0);
  });

  EXPECT_TRUE(queue.inTransaction([&](Database& db, bool&) { insertTwo(db); }));
  queue.inDatabase([](Database& db) { EXPECT_EQ(count(db, "t"), 2); });
  EXPECT_TRUE(reported_.empty());
}

TEST_F(DatabaseQueueTest, UnitsOnAFileThatCannotOpenRunAndTheirStatementsFail) {
  DatabaseQueue queue(folder_.file("missing-folder/ecsdkiphone.db"), recorder());
  bool ran = false;
  // True although nothing could be opened, since the result only says that the unit was not
  // refused.
  EXPECT_TRUE(queue.inDatabase([&](Database& db) {
    ran = true;
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.executeUpdate("CREATE TABLE t (a)"));
    EXPECT_FALSE(db.executeQuery("SELECT 1").next());
  }));
  EXPECT_TRUE(ran);
  // Here the transaction cannot begin, so the unit is skipped.
  EXPECT_FALSE(queue.inTransaction([&](Database&, bool&) { ADD_FAILURE() << "must not run"; }));
  EXPECT_FALSE(reported_.empty());
}

}  // namespace
}  // namespace platform::db
