#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "platform/foundation/testing/TemporaryFolder.h"

namespace platform::db {

// For tests: an open database on a file in a fresh folder, recording every reported error line.
class DatabaseTestBase : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(db_.open()); }

  // The row count of `table`, or -1 when it cannot be counted.
  int64_t count(const std::string& table) {
    ResultSet rows = db_.executeQuery("SELECT count(*) FROM " + Database::quoteIdentifier(table));
    return rows.next() ? rows.int64Value(0) : -1;
  }

  platform::test::TemporaryFolder folder_;
  std::vector<std::string> reported_;
  Database db_{folder_.file("test.db"),
               [this](const std::string& line) { reported_.push_back(line); }};
};

}  // namespace platform::db
