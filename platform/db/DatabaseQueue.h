#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/Database.h"
#include "platform/db/Error.h"

namespace platform::db {

// One database used by several threads: each unit of work runs synchronously on the calling
// thread, alone, with the database to itself. Units from one thread run in call order; units from
// several threads run one after another. The database is opened (and its file created when
// missing) on construction and again before a unit when a previous unit closed it; when it cannot
// be opened the unit still runs and every statement in it fails.
//
// A unit must not start another unit of the same queue or close it: that would wait for itself
// forever, so it is refused and reported instead.
class DatabaseQueue {
 public:
  explicit DatabaseQueue(std::string path, ErrorHandler errorHandler = {});
  ~DatabaseQueue();  // closes; no unit may be running
  DatabaseQueue(const DatabaseQueue&) = delete;
  DatabaseQueue& operator=(const DatabaseQueue&) = delete;

  const std::string& databasePath() const { return path_; }

  // Runs `unit` with the database. False when the unit was refused (called from inside a unit).
  bool inDatabase(const std::function<void(Database&)>& unit);

  // Runs `unit` inside a transaction and commits it, unless the unit sets `rollback` to true or
  // throws (the exception goes on to the caller); those roll back. True when the transaction was
  // committed; false when it could not begin (the unit then does not run), was rolled back, failed
  // to commit or the unit was refused.
  bool inTransaction(const std::function<void(Database& database, bool& rollback)>& unit);

  // Waits for the running unit, then closes the database. A later unit opens it again.
  void close();

 private:
  // True when the calling thread is inside a unit of this queue; reports the refused call.
  bool refuseReentry(const char* call);

  const std::string path_;
  const ErrorHandler errorHandler_;
  std::mutex unitLock_;
  Database database_;  // Guarded by unitLock_.
  // The thread running a unit, or no thread; read without the lock to spot re-entry.
  std::atomic<std::thread::id> unitThread_;
};

}  // namespace platform::db
