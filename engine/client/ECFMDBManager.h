#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::db {
class Database;
class DatabaseQueue;
}  // namespace platform::db

// The message-version database of the logged-in account: "ecsdkiphone.db" in
// caches/<MD5 of the version key>/, one table "ecsdk_message_ver_table" of received rows
// (isGet 1, the message's JSON text in content) and gap rows (isGet 0: a version the server has
// and the device has not received yet). A version without any row does not exist for delivery.
//
// Versions are unsigned 64-bit values bound as 64-bit integers. Every statement binds its values.
// One connection stays open (WAL journal) until the next open or close. Failures are written to
// the console by the database layer and otherwise read as nothing, no rows, 0 or no.
//
// Threads: the engine's parse queue in practice; each operation runs alone and returns once done.
class ECFMDBManager {
 public:
  // One stored message: its version and its text.
  struct StoredMessage {
    uint64_t version = 0;
    std::string content;
  };

  ECFMDBManager();
  ~ECFMDBManager();
  ECFMDBManager(const ECFMDBManager&) = delete;
  ECFMDBManager& operator=(const ECFMDBManager&) = delete;

  static ECFMDBManager& sharedInstance();

  // Opens (or reopens) the file of `versionKey` and creates the table when it is missing; an
  // empty key changes nothing.
  void openDatabaseWithUserName(const std::string& versionKey);
  // The key of the open file; empty before the first open.
  std::string versionKey() const;
  // Closes the file; operations then do nothing until the next open.
  void close();

  // A received row (replacing a gap or an older row); content may be empty.
  void insertIncomingMessageVer(uint64_t version, uint32_t crc, const std::string& content);
  // Gap rows for the versions strictly between `begin` and `end`, in one transaction; a version
  // that has a row keeps it.
  void insertIntervalBVer(uint64_t begin, uint64_t end);
  // The same for the versions after `begin` up to and including `end`.
  void insertIntervalBVerIncludeEVer(uint64_t begin, uint64_t end);
  // The text of a received row; none for a gap row or no row.
  std::optional<std::string> getContentOfMessageVer(uint64_t version);
  // The row with the smallest version above `delivered` when it is a received row (none when it
  // is a gap row or there is none); prunes the rows below `delivered` - 100.
  std::optional<StoredMessage> uploadMessageVer(uint64_t delivered);
  // The same read repeated: up to `limit` received rows that follow `delivered` one after the
  // other (the next row above each being the next one), in one unit of work; prunes below the
  // last of them (or `delivered`) - 100.
  std::vector<StoredMessage> uploadMessageVers(uint64_t delivered, size_t limit);
  // The messages of a sync answer in one transaction: each one's gap row goes, and those above
  // `delivered` become received rows.
  void storeSyncedMessages(const std::vector<StoredMessage>& messages, uint64_t delivered);
  // Deletes the gap row of `version`; a received row stays.
  void deleteInvalidMessageVer(uint64_t version);
  void deleteAllInvalidMessage();
  // At most 10 gap rows, smallest first.
  std::vector<uint64_t> getUnsyncMessage();
  // The smallest gap row, if any.
  std::optional<uint64_t> firstUnsyncMessage();
  void clearSDKMessageVerTable();
  void updateIncomingMessageVer(uint64_t version, uint32_t crc, const std::string& content);
  bool isRepeatMessage(uint64_t version, uint32_t crc);
  int64_t getMessageCount();
  int64_t getUnsyncMessageCount();

  // Runs `work` with every operation it makes on this thread in one transaction: one commit in
  // place of one per statement. `work` must not open or close the database.
  void inOneTransaction(const std::function<void()>& work);

  static constexpr const char* kTableName = "ecsdk_message_ver_table";
  static constexpr const char* kFileName = "ecsdkiphone.db";
  static constexpr size_t kSyncBatch = 10;
  static constexpr uint64_t kKeptBelowDelivered = 100;

 private:
  std::shared_ptr<platform::db::DatabaseQueue> queue() const;
  void createDatabaseAllTable(platform::db::DatabaseQueue& queue);
  void insertInterval(uint64_t first, uint64_t last);
  static void storeSyncedChunk(platform::db::Database& database,
                               const std::vector<StoredMessage>& messages, size_t first, size_t end,
                               uint64_t delivered);
  static constexpr size_t kRowsPerStatement = 100;
  void clearTable(const std::string& tableName);
  int64_t countOf(const char* sql);
  // A unit of work: inside inOneTransaction's on its thread, else through the queue.
  void inDatabase(const std::function<void(platform::db::Database&)>& unit);
  void inTransaction(const std::function<void(platform::db::Database&)>& unit);

  mutable std::mutex lock_;
  std::shared_ptr<platform::db::DatabaseQueue> dataBasequeue_;  // Guarded by lock_.
  std::string versionKey_;                                      // Guarded by lock_.
};
