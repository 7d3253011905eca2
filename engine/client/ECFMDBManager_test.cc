// The message-version database on a real file in a temporary home.
#include "engine/client/ECFMDBManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"

namespace {

// Members are built in declaration order and destroyed in reverse, so the temporary home exists
// before the manager and outlasts it. Each test therefore starts on its own file, opened in SetUp
// with no rows.
class ECFMDBManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.openDatabaseWithUserName(kKey); }

  std::string path() const {
    return platform::Folders::caches() + "/" + platform::MD5::hex(kKey) + "/ecsdkiphone.db";
  }

  // The rows as a second connection reads them: "version:isGet:content".
  std::vector<std::string> rowsSeenFromOutside() const {
    // Reads through a connection of its own, so it sees committed rows and nothing that the
    // manager has pending. Read-only mode also keeps the helper from creating a missing file. A
    // failed open still needs the close, since SQLite can hand out a handle with the error.
    sqlite3* other = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(path().c_str(), &other, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(other);
      return rows;
    }
    sqlite3_stmt* statement = nullptr;
    // A gap row holds NULL, for which sqlite3_column_text returns a null pointer that must not be
    // appended to a string; ifnull turns it into the text NULL. That also keeps it apart from a
    // received row with empty content, which reads "3:1:". If the prepare fails, statement stays
    // null, the loop is skipped and the result is empty.
    sqlite3_prepare_v2(other,
                       "SELECT msgver, isGet, ifnull(content, 'NULL') FROM "
                       "ecsdk_message_ver_table ORDER BY msgver",
                       -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      rows.push_back(std::to_string(sqlite3_column_int64(statement, 0)) + ":" +
                     std::to_string(sqlite3_column_int(statement, 1)) + ":" +
                     reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(other);
    return rows;
  }

  static constexpr const char* kKey = "appkey#1001";
  platform::test::ScopedTemporaryHome home_;
  ECFMDBManager db_;
};

TEST_F(ECFMDBManagerTest, TheFileIsTheAccountsAndReadableFromOutside) {
  EXPECT_TRUE(std::filesystem::exists(path()));
  EXPECT_EQ(db_.versionKey(), kKey);
  // The gap rows lie strictly between 7 and 10, hence 8 and 9, and row 7 keeps its text.
  db_.insertIncomingMessageVer(7, 0, R"({"version":7})");
  db_.insertIntervalBVer(7, 10);
  EXPECT_EQ(rowsSeenFromOutside(),
            (std::vector<std::string>{R"(7:1:{"version":7})", "8:0:NULL", "9:0:NULL"}));
}

// The operations of one unit share its transaction: nothing is seen from outside before the
// unit ends, everything after.
TEST_F(ECFMDBManagerTest, AUnitOfOperationsCommitsOnce) {
  std::vector<std::string> seenInside;
  db_.inOneTransaction([&] {
    // Row 5 is received, gaps 6 and 7 follow from the open interval 5 to 8, and the synced 6 lies
    // above delivered 0, so it turns from gap to received. That leaves 7 as the one gap.
    db_.insertIncomingMessageVer(5, 0, "five");
    db_.insertIntervalBVer(5, 8);
    db_.storeSyncedMessages({{6, "six"}}, 0);
    // Inside the unit the manager reads its own uncommitted rows, while the second connection
    // still gets the last committed state.
    EXPECT_EQ(db_.getUnsyncMessage(), std::vector<uint64_t>{7});
    seenInside = rowsSeenFromOutside();
  });
  EXPECT_TRUE(seenInside.empty());
  EXPECT_EQ(rowsSeenFromOutside(),
            (std::vector<std::string>{"5:1:five", "6:1:six", "7:0:NULL"}));
}

TEST_F(ECFMDBManagerTest, RowsFollowTheirRules) {
  struct Case {
    const char* what;
    std::function<void(ECFMDBManager&)> act;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"exclusive interval of one step is empty",
       [](ECFMDBManager& db) { db.insertIntervalBVer(5, 6); },
       {}},
      {"inclusive interval of one step holds the end",
       [](ECFMDBManager& db) { db.insertIntervalBVerIncludeEVer(5, 6); },
       {"6:0:NULL"}},
      {"reversed intervals are empty",
       [](ECFMDBManager& db) {
         // 9 to 5 runs backwards, and the versions after 9 up to 9 are none; neither call may add
         // a row.
         db.insertIntervalBVer(9, 5);
         db.insertIntervalBVerIncludeEVer(9, 9);
       },
       {}},
      {"a gap never overwrites a received row",
       [](ECFMDBManager& db) {
         db.insertIncomingMessageVer(6, 0, "six");
         db.insertIntervalBVerIncludeEVer(4, 7);
       },
       {"5:0:NULL", "6:1:six", "7:0:NULL"}},
      {"a received row replaces a gap",
       [](ECFMDBManager& db) {
         db.insertIntervalBVerIncludeEVer(4, 5);
         db.insertIncomingMessageVer(5, 0, "five");
       },
       {"5:1:five"}},
      {"no content is an empty text",
       [](ECFMDBManager& db) { db.insertIncomingMessageVer(3, 0, ""); },
       {"3:1:"}},
      {"deleting a gap row leaves a received one",
       [](ECFMDBManager& db) {
         // The interval after 3 up to 4 adds gap 4. Both versions are then deleted as gaps, and 3
         // stays because its row is a received one.
         db.insertIncomingMessageVer(3, 0, "three");
         db.insertIntervalBVerIncludeEVer(3, 4);
         db.deleteInvalidMessageVer(3);
         db.deleteInvalidMessageVer(4);
       },
       {"3:1:three"}},
      {"all gaps go, received rows stay",
       [](ECFMDBManager& db) {
         // Gaps 1, 2 and 3 are made and 2 is then received, so the deletion takes 1 and 3.
         db.insertIntervalBVerIncludeEVer(0, 3);
         db.insertIncomingMessageVer(2, 0, "two");
         db.deleteAllInvalidMessage();
       },
       {"2:1:two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database; without this, the rows of one case would show up in the next.
    db_.clearSDKMessageVerTable();
    c.act(db_);
    EXPECT_EQ(rowsSeenFromOutside(), c.rows);
  }
}

TEST_F(ECFMDBManagerTest, ReadsStopAtGapsAndPruneBehindTheDeliveredVersion) {
  db_.insertIncomingMessageVer(101, 0, "a");
  // Adds the single gap 102, so the table holds received 101, gap 102, received 103.
  db_.insertIntervalBVerIncludeEVer(101, 102);
  db_.insertIncomingMessageVer(103, 0, "c");
  EXPECT_EQ(db_.getContentOfMessageVer(101), "a");
  EXPECT_EQ(db_.getContentOfMessageVer(102), std::nullopt);  // a gap row
  EXPECT_EQ(db_.getContentOfMessageVer(104), std::nullopt);  // no row
  std::optional<ECFMDBManager::StoredMessage> next = db_.uploadMessageVer(100);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->version, 101u);
  EXPECT_EQ(next->content, "a");
  EXPECT_FALSE(db_.uploadMessageVer(101));               // 102 is a gap even though 103 is there
  EXPECT_EQ(db_.uploadMessageVers(100, 10).size(), 1u);  // read at once, stopping at the gap
  // With the gap filled, 101, 102 and 103 follow one another and the same read now returns all
  // three.
  db_.insertIncomingMessageVer(102, 0, "b");
  std::vector<ECFMDBManager::StoredMessage> run = db_.uploadMessageVers(100, 10);
  ASSERT_EQ(run.size(), 3u);
  EXPECT_EQ(run[2].version, 103u);
  EXPECT_EQ(db_.uploadMessageVers(100, 2).size(), 2u);
  db_.insertIntervalBVerIncludeEVer(101, 102);  // 102 is received: it stays

  // These rows go in after the batch reads on purpose: the read ending at 103 prunes below 103 -
  // 100 = 3 and would have removed both. With 101, 102 and 103 the table now has five rows.
  db_.insertIncomingMessageVer(1, 0, "old");
  db_.insertIncomingMessageVer(2, 0, "old");
  (void)db_.uploadMessageVer(101);  // prunes below 1
  EXPECT_EQ(db_.getMessageCount(), 5);
  (void)db_.uploadMessageVer(102);  // prunes below 2
  // 102 - 100 = 2, so row 1 goes and row 2, being on the bound, stays.
  EXPECT_EQ(db_.getMessageCount(), 4);
  EXPECT_FALSE(db_.getContentOfMessageVer(1));
  db_.clearSDKMessageVerTable();
  db_.insertIncomingMessageVer(1, 0, "kept");
  (void)db_.uploadMessageVer(100);  // 100 prunes nothing
  EXPECT_EQ(db_.getMessageCount(), 1);
}

TEST_F(ECFMDBManagerTest, MissingVersionsComeTenAtATimeSmallestFirst) {
  // Versions 1 to 25 become gaps; the list is cut at ten, the count is not.
  db_.insertIntervalBVerIncludeEVer(0, 25);
  EXPECT_EQ(db_.getUnsyncMessage(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(db_.getUnsyncMessageCount(), 25);
  EXPECT_EQ(db_.firstUnsyncMessage(), 1u);
}

TEST_F(ECFMDBManagerTest, RowsSurviveReopeningAndAnEmptyKeyChangesNothing) {
  db_.insertIncomingMessageVer(5, 9, "five");
  db_.openDatabaseWithUserName(kKey);
  EXPECT_EQ(db_.getContentOfMessageVer(5), "five");
  // A repeat needs the stored checksum as well as the version: 9 matches, 0 does not.
  EXPECT_TRUE(db_.isRepeatMessage(5, 9));
  EXPECT_FALSE(db_.isRepeatMessage(5, 0));
  db_.openDatabaseWithUserName("");
  EXPECT_EQ(db_.versionKey(), kKey);
  EXPECT_EQ(db_.getContentOfMessageVer(5), "five");
  db_.updateIncomingMessageVer(5, 0, "changed");
  EXPECT_EQ(db_.getContentOfMessageVer(5), "changed");

  // A second manager opens the same file while the first still has it open, which shows that the
  // update was committed.
  ECFMDBManager other;
  other.openDatabaseWithUserName(kKey);
  EXPECT_EQ(other.getContentOfMessageVer(5), "changed");
  db_.close();
  EXPECT_FALSE(db_.getContentOfMessageVer(5));  // nothing open
}

}  // namespace
