/*
 * Keeps messages by version in a SQLite table, one database file for each version key. A row is
 * either received, with its content, or a gap row that holds just a version still to be fetched.
 * Pushed and synced messages fill rows, and uploadMessageVers hands out the received ones that
 * follow a delivered version, stopping at the first gap row and pruning old rows. The message
 * operations reach the database through inDatabase or inTransaction, which use the open queue or
 * join the transaction already running on the thread. A database has to be opened first; until
 * then they store nothing and find nothing.
 */
#include "engine/client/ECFMDBManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/db/DatabaseQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"

namespace {

using platform::db::Database;
using platform::db::DatabaseQueue;
using platform::db::ResultSet;

// An insert that names just msgver gets isGet 0 and a null crc and content, which is what makes it
// a gap row.
constexpr const char* kColumns =
    "msgver INTEGER PRIMARY KEY, content TEXT, crc INTEGER, isGet INTEGER DEFAULT 0, "
    "UNIQUE(msgver)";
constexpr const char* kTableExists =
    "select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?";
// REPLACE lets a message take the place of the gap row, or of an earlier message, with the same
// version.
constexpr const char* kInsertIncoming =
    "INSERT OR REPLACE INTO ecsdk_message_ver_table (msgver,crc,content,isGet) VALUES (?,?,?,1)";
// The gap rows of the versions from the first value to the second, in one statement.
constexpr const char* kInsertGaps =
    "WITH RECURSIVE gap(msgver) AS (SELECT ? UNION ALL SELECT msgver+1 FROM gap WHERE msgver<?) "
    "INSERT OR IGNORE INTO ecsdk_message_ver_table (msgver) SELECT msgver FROM gap";
constexpr const char* kSelectVersion =
    "SELECT msgver,isGet,content FROM ecsdk_message_ver_table WHERE msgver=?";
constexpr const char* kSelectFollowing =
    "SELECT msgver,isGet,content FROM ecsdk_message_ver_table WHERE msgver>? ORDER BY msgver ASC "
    "LIMIT ?";
constexpr const char* kPrune = "DELETE FROM ecsdk_message_ver_table WHERE msgver<?";
constexpr const char* kDeleteGap = "DELETE FROM ecsdk_message_ver_table Where isGet=0 AND msgver=?";
constexpr const char* kDeleteAllGaps = "DELETE FROM ecsdk_message_ver_table Where isGet=0";
constexpr const char* kSelectGaps =
    "SELECT msgver FROM ecsdk_message_ver_table Where isGet=0 ORDER BY msgver ASC LIMIT ?";
constexpr const char* kUpdateIncoming =
    "UPDATE ecsdk_message_ver_table SET crc=?,content=?,isGet=1 WHERE msgver=?";
constexpr const char* kSelectRepeat =
    "SELECT * FROM ecsdk_message_ver_table WHERE msgver=? And crc=?";
constexpr const char* kCountAll = "SELECT count(*) FROM ecsdk_message_ver_table";
constexpr const char* kCountGaps = "SELECT count(*) FROM ecsdk_message_ver_table Where isGet=0";
constexpr int kReceived = 1;

// SQLite integers are signed, so versions keep their order in the queries up to 2^63-1. The reads
// cast back to unsigned.
int64_t bound(uint64_t version) { return static_cast<int64_t>(version); }

// ASCII letters only, the same as SQLite's built-in lower(), which kTableExists applies to the
// other side of the comparison.
std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The hash turns any key into a valid folder name of fixed length. A failure to create the folder
// is only logged, and the path is returned all the same.
std::string folderOf(const std::string& versionKey) {
  const std::string folder = platform::Folders::caches() + "/" + platform::MD5::hex(versionKey);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) std::fprintf(stderr, "Create Database Directory Failed.\n");
  }
  std::fprintf(stderr, "%s\n", folder.c_str());
  return folder;
}

// The transaction of inOneTransaction on its thread, which every operation there joins.
thread_local const ECFMDBManager* joinedManager = nullptr;
// Valid only while joinedManager is set. Both are per thread, so other threads keep going through
// the queue during the transaction.
thread_local Database* joinedDatabase = nullptr;

// The text of a received row the result set stands on; none for a gap row.
std::optional<std::string> receivedContent(ResultSet& rows) {
  if (rows.intValue("isGet") != kReceived) return std::nullopt;
  return rows.text("content");
}

}  // namespace

ECFMDBManager::ECFMDBManager() = default;

ECFMDBManager::~ECFMDBManager() = default;

ECFMDBManager& ECFMDBManager::sharedInstance() {
  static ECFMDBManager* manager = new ECFMDBManager();
  return *manager;
}

// Hands out a shared copy, so the queue object outlives a close() or reopening on another thread
// while an operation still uses it, and lock_ is not held while SQL runs.
std::shared_ptr<DatabaseQueue> ECFMDBManager::queue() const {
  std::lock_guard<std::mutex> hold(lock_);
  return dataBasequeue_;
}

std::string ECFMDBManager::versionKey() const {
  std::lock_guard<std::mutex> hold(lock_);
  return versionKey_;
}

void ECFMDBManager::openDatabaseWithUserName(const std::string& versionKey) {
  if (versionKey.empty()) return;
  const std::string path = folderOf(versionKey) + "/" + kFileName;
  std::shared_ptr<DatabaseQueue> previous;
  {
    std::lock_guard<std::mutex> hold(lock_);
    versionKey_ = versionKey;
    // From here until the new queue is published at the end, operations find no queue and do
    // nothing, so none of them can write to the old key's database under the new key.
    previous = std::move(dataBasequeue_);
  }
  // Closed before the new queue is opened, because the same key leads to the same file, and
  // outside lock_, so that other threads are not held up by it.
  if (previous) previous->close();
  previous.reset();
  auto opened = std::make_shared<DatabaseQueue>(path);
  // Each push costs a few statements: the log journal spares a disk flush per statement.
  opened->inDatabase([](Database& database) {
    ResultSet mode = database.executeQuery("PRAGMA journal_mode=WAL");
    (void)mode.next();
    mode.close();
    (void)database.executeUpdate("PRAGMA synchronous=NORMAL");
  });
  // The table is created before the queue is published, so no operation meets a database without
  // it.
  createDatabaseAllTable(*opened);
  std::lock_guard<std::mutex> hold(lock_);
  dataBasequeue_ = std::move(opened);
}

void ECFMDBManager::close() {
  std::shared_ptr<DatabaseQueue> closing;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing = std::move(dataBasequeue_);
    versionKey_.clear();
  }
  if (closing) closing->close();
}

void ECFMDBManager::createDatabaseAllTable(DatabaseQueue& queue) {
  queue.inDatabase([](Database& database) {
    ResultSet rows = database.executeQuery(kTableExists, {lowerCase(kTableName)});
    const bool exists = rows.next();
    rows.close();
    if (exists) return;
    (void)database.executeUpdate(std::string("CREATE TABLE ") + kTableName + " (" + kColumns + ")");
  });
}

void ECFMDBManager::insertIncomingMessageVer(uint64_t version, uint32_t crc,
                                             const std::string& content) {
  inDatabase([&](Database& database) {
    (void)database.executeUpdate(kInsertIncoming, {bound(version), crc, content});
  });
}

void ECFMDBManager::insertIntervalBVer(uint64_t begin, uint64_t end) {
  // Both ends are left out: 5 and 9 give gap rows 6, 7 and 8, while 5 and 6 give none. The order
  // is tested first because the unsigned difference would wrap if begin were larger.
  if (begin >= end || end - begin < 2) return;
  insertInterval(begin + 1, end - 1);
}

void ECFMDBManager::insertIntervalBVerIncludeEVer(uint64_t begin, uint64_t end) {
  // The end is included here: 5 and 9 give 6, 7, 8 and 9.
  if (begin >= end) return;
  insertInterval(begin + 1, end);
}

// Needs first <= last, which both callers ensure: the recursive query emits its first value before
// it tests the limit, so a reversed range would still add a row. Versions already in the table are
// left alone, so a received message never turns back into a gap.
void ECFMDBManager::insertInterval(uint64_t first, uint64_t last) {
  inDatabase([&](Database& database) {
    (void)database.executeUpdate(kInsertGaps, {bound(first), bound(last)});
  });
}

// None can mean that the version is unknown, that it is a gap row or that no database is open.
std::optional<std::string> ECFMDBManager::getContentOfMessageVer(uint64_t version) {
  std::optional<std::string> content;
  inDatabase([&](Database& database) {
    ResultSet rows = database.executeQuery(kSelectVersion, {bound(version)});
    if (rows.next()) content = receivedContent(rows);
  });
  return content;
}

std::optional<ECFMDBManager::StoredMessage> ECFMDBManager::uploadMessageVer(uint64_t delivered) {
  std::vector<StoredMessage> next = uploadMessageVers(delivered, 1);
  if (next.empty()) return std::nullopt;
  return std::move(next.front());
}

// With 11 and 12 received, 13 a gap row and 14 received, a call with 10 returns 11 and 12. It is
// the gap row that stops the run: a version with no row at all goes unnoticed, so gaps have to be
// recorded before the messages behind them are handed out.
std::vector<ECFMDBManager::StoredMessage> ECFMDBManager::uploadMessageVers(uint64_t delivered,
                                                                           size_t limit) {
  std::vector<StoredMessage> next;
  if (limit == 0) return next;
  inDatabase([&](Database& database) {
    ResultSet rows =
        database.executeQuery(kSelectFollowing, {bound(delivered), static_cast<int64_t>(limit)});
    while (rows.next()) {
      std::optional<std::string> content = receivedContent(rows);
      if (!content) break;
      next.push_back({static_cast<uint64_t>(rows.int64Value("msgver")), std::move(*content)});
    }
    rows.close();
    // As the single reads would: each prunes behind the version it was asked with, and the
    // last of them was asked with the last row handed out when the rows stopped, else with the
    // one before it (the next read asks with the last).
    uint64_t asked = delivered;
    // Take 10 as delivered and 11, 12, 13 as handed out. With a limit of 5 the rows ran out, so
    // asked is 13; with a limit of 3 it is 12. A limit of 1, or no row at all, leaves it at 10.
    if (next.size() < limit && !next.empty()) {
      asked = next.back().version;
    } else if (next.size() == limit && next.size() > 1) {
      asked = next[next.size() - 2].version;
    }
    // The test keeps the unsigned subtraction from wrapping for low versions. The row at exactly
    // asked - kKeptBelowDelivered stays, since the delete takes only lower ones.
    if (asked > kKeptBelowDelivered) {
      (void)database.executeUpdate(kPrune, {bound(asked - kKeptBelowDelivered)});
    }
  });
  return next;
}

void ECFMDBManager::storeSyncedMessages(const std::vector<StoredMessage>& messages,
                                        uint64_t delivered) {
  if (messages.empty()) return;
  inTransaction([&](Database& database) {
    // Chunks bound the number of placeholders in a statement, as the insert needs two for each
    // message. They share one transaction, so a long sync does not commit chunk by chunk.
    for (size_t first = 0; first < messages.size(); first += kRowsPerStatement) {
      const size_t end = std::min(messages.size(), first + kRowsPerStatement);
      storeSyncedChunk(database, messages, first, end, delivered);
    }
  });
}

// One statement for each kind of change: a statement costs more to prepare than to run.
void ECFMDBManager::storeSyncedChunk(Database& database, const std::vector<StoredMessage>& messages,
                                     size_t first, size_t end, uint64_t delivered) {
  std::string deleteGaps = "DELETE FROM ecsdk_message_ver_table Where isGet=0 AND msgver IN (";
  std::string insertRows =
      "INSERT OR REPLACE INTO ecsdk_message_ver_table (msgver,crc,content,isGet) VALUES ";
  platform::db::Arguments gaps;
  platform::db::Arguments rows;
  for (size_t i = first; i < end; ++i) {
    const StoredMessage& message = messages[i];
    deleteGaps += gaps.empty() ? "?" : ",?";
    gaps.emplace_back(bound(message.version));
    // Already delivered, so the message just loses its gap row and is not stored again. With
    // delivered at 10 and messages 9 and 12, the delete names both versions and the insert has one
    // row, for 12.
    if (message.version <= delivered) continue;
    // Synced messages carry no crc and are stored with 0, so isRepeatMessage does not match them
    // with a push of the same version whose crc is not 0.
    insertRows += rows.empty() ? "(?,0,?,1)" : ",(?,0,?,1)";
    rows.emplace_back(bound(message.version));
    rows.push_back(message.content);
  }
  (void)database.executeUpdate(deleteGaps + ")", gaps);
  if (!rows.empty()) (void)database.executeUpdate(insertRows, rows);
}

// Removes the version only while it is a gap row; a received message with that version stays.
void ECFMDBManager::deleteInvalidMessageVer(uint64_t version) {
  inDatabase(
      [&](Database& database) { (void)database.executeUpdate(kDeleteGap, {bound(version)}); });
}

void ECFMDBManager::deleteAllInvalidMessage() {
  inDatabase([](Database& database) { (void)database.executeUpdate(kDeleteAllGaps); });
}

// Returns at most kSyncBatch versions, lowest first, so a caller with more gaps than that has to
// ask again after filling or deleting these.
std::vector<uint64_t> ECFMDBManager::getUnsyncMessage() {
  std::vector<uint64_t> versions;
  inDatabase([&](Database& database) {
    ResultSet rows = database.executeQuery(kSelectGaps, {static_cast<int64_t>(kSyncBatch)});
    while (rows.next()) versions.push_back(static_cast<uint64_t>(rows.int64Value(0)));
  });
  return versions;
}

std::optional<uint64_t> ECFMDBManager::firstUnsyncMessage() {
  std::optional<uint64_t> first;
  inDatabase([&](Database& database) {
    ResultSet rows = database.executeQuery(kSelectGaps, {1});
    if (rows.next()) first = static_cast<uint64_t>(rows.int64Value(0));
  });
  return first;
}

void ECFMDBManager::clearSDKMessageVerTable() { clearTable(kTableName); }

// A table name cannot be bound as a parameter, so it goes into the statement text as a quoted
// identifier.
void ECFMDBManager::clearTable(const std::string& tableName) {
  inDatabase([&](Database& database) {
    (void)database.executeUpdate("DELETE FROM " + Database::quoteIdentifier(tableName));
  });
}

// Changes an existing row, usually turning a gap into a received message. For a version without a
// row it writes nothing, unlike insertIncomingMessageVer.
void ECFMDBManager::updateIncomingMessageVer(uint64_t version, uint32_t crc,
                                             const std::string& content) {
  inDatabase([&](Database& database) {
    (void)database.executeUpdate(kUpdateIncoming, {crc, content, bound(version)});
  });
}

// Version and crc must both match. A gap row never does, because its crc is null, and the same
// version with another crc does not count as a repeat.
bool ECFMDBManager::isRepeatMessage(uint64_t version, uint32_t crc) {
  bool found = false;
  inDatabase([&](Database& database) {
    ResultSet rows = database.executeQuery(kSelectRepeat, {bound(version), crc});
    found = rows.next();
  });
  return found;
}

int64_t ECFMDBManager::countOf(const char* sql) {
  int64_t count = 0;
  inDatabase([&](Database& database) {
    ResultSet rows = database.executeQuery(sql);
    if (rows.next()) count = rows.int64Value(0);
  });
  return count;
}

int64_t ECFMDBManager::getMessageCount() { return countOf(kCountAll); }

int64_t ECFMDBManager::getUnsyncMessageCount() { return countOf(kCountGaps); }

// --- Units of work

void ECFMDBManager::inOneTransaction(const std::function<void()>& work) {
  std::shared_ptr<DatabaseQueue> open = queue();
  // A nested call on the same thread runs inside the outer transaction and leaves the commit to
  // it. Without a database the work still runs, and its statements do nothing.
  if (!open || joinedManager == this) {
    work();
    return;
  }
  bool done = false;
  (void)open->inTransaction([&](Database& database, bool&) {
    // Set inside the block, on the thread that runs it, so that the operations called by the work
    // use this connection instead of entering the queue again from within its own block.
    joinedManager = this;
    joinedDatabase = &database;
    work();
    joinedManager = nullptr;
    joinedDatabase = nullptr;
    done = true;
  });
  if (!done) work();  // no transaction could begin: each statement stands alone
}

// The unit is skipped when no database is open, so callers set their result beforehand: none, an
// empty list, false or 0.
void ECFMDBManager::inDatabase(const std::function<void(Database&)>& unit) {
  if (joinedManager == this) {
    unit(*joinedDatabase);
    return;
  }
  if (std::shared_ptr<DatabaseQueue> open = queue()) open->inDatabase(unit);
}

void ECFMDBManager::inTransaction(const std::function<void(Database&)>& unit) {
  // Inside inOneTransaction the unit joins the running transaction instead of beginning a second
  // one.
  if (joinedManager == this) {
    unit(*joinedDatabase);
    return;
  }
  if (std::shared_ptr<DatabaseQueue> open = queue()) {
    (void)open->inTransaction([&](Database& database, bool&) { unit(database); });
  }
}
