/*
 * Checks that rows inserted in a transaction are kept or discarded together, first with direct
 * calls on the database and then with scoped Transaction objects. The outcome is read from the row
 * count of t, whose primary key also provides a failing statement when a number is inserted twice.
 */
#include "platform/db/Transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/DatabaseTestBase.h"

namespace platform::db {
namespace {

class TransactionTest : public DatabaseTestBase {
 protected:
  void SetUp() override {
    DatabaseTestBase::SetUp();
    ASSERT_TRUE(db_.executeUpdate("CREATE TABLE t (msgver INTEGER PRIMARY KEY)"));
  }

  // The range excludes `to`: insertRange(5, 8) adds 5, 6 and 7. It stops at the first failed
  // insert and leaves earlier rows in place.
  bool insertRange(int from, int to) {
    for (int v = from; v < to; ++v) {
      if (!db_.executeUpdate("INSERT INTO t (msgver) VALUES (?)", {v})) return false;
    }
    return true;
  }
};

TEST_F(TransactionTest, RollbackDiscardsAndCommitKeepsEveryStatement) {
  ASSERT_TRUE(db_.beginTransaction());
  EXPECT_TRUE(db_.isInTransaction());
  ASSERT_TRUE(insertRange(0, 10));
  ASSERT_TRUE(db_.rollback());
  EXPECT_FALSE(db_.isInTransaction());
  EXPECT_EQ(count("t"), 0);

  ASSERT_TRUE(db_.beginTransaction());
  ASSERT_TRUE(insertRange(0, 10));
  ASSERT_TRUE(db_.commit());
  // Reopening shows that the committed rows outlast the connection.
  db_.close();
  ASSERT_TRUE(db_.open());
  EXPECT_EQ(count("t"), 10);
}

TEST_F(TransactionTest, NestedBeginAndCommitWithoutTransactionFail) {
  EXPECT_FALSE(db_.commit());
  ASSERT_TRUE(db_.beginTransaction());
  EXPECT_FALSE(db_.beginTransaction());
  EXPECT_TRUE(db_.isInTransaction());
  EXPECT_TRUE(db_.commit());
  // One report for the commit without a transaction, one for the nested begin.
  EXPECT_EQ(reported_.size(), 2u);
}

TEST_F(TransactionTest, ScopedTransactionRollsBackUnlessCommitted) {
  {
    Transaction transaction(db_);
    ASSERT_TRUE(transaction.isActive());
    ASSERT_TRUE(insertRange(0, 5));
  }
  EXPECT_FALSE(db_.isInTransaction());
  EXPECT_EQ(count("t"), 0);

  {
    Transaction transaction(db_);
    ASSERT_TRUE(insertRange(0, 5));
    // A failing statement inside does not end the transaction; the caller decides.
    EXPECT_FALSE(db_.executeUpdate("INSERT INTO t (msgver) VALUES (?)", {1}));
    EXPECT_TRUE(transaction.commit());
    EXPECT_FALSE(transaction.isActive());
    // The first commit cleared active_, so this one returns false without calling the database.
    EXPECT_FALSE(transaction.commit());
  }
  EXPECT_EQ(count("t"), 5);

  {
    Transaction transaction(db_);
    ASSERT_TRUE(insertRange(5, 8));
    EXPECT_TRUE(transaction.rollback());
  }
  // The five committed rows remain; 5, 6 and 7 were rolled back.
  EXPECT_EQ(count("t"), 5);
}

TEST_F(TransactionTest, ScopedTransactionOnAClosedDatabaseIsInactive) {
  db_.close();
  Transaction transaction(db_);
  EXPECT_FALSE(transaction.isActive());
  EXPECT_FALSE(transaction.commit());
}

}  // namespace
}  // namespace platform::db
