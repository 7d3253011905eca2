/*
 * Serialises work on one Database with a mutex. Both unit calls and close() first compare the
 * calling thread with the one recorded as running a unit, then take the lock; the unit calls also
 * record their thread and reopen the database if needed. Transactional units add a Transaction
 * around the callback.
 */
#include "platform/db/DatabaseQueue.h"

#include <sqlite3.h>

#include "platform/db/Transaction.h"

namespace platform::db {
namespace {

// Marks the calling thread as the one running a unit for the lifetime of this object.
class RunningUnit {
 public:
  explicit RunningUnit(std::atomic<std::thread::id>& unitThread) : unitThread_(unitThread) {
    unitThread_.store(std::this_thread::get_id());
  }
  ~RunningUnit() { unitThread_.store(std::thread::id()); }
  RunningUnit(const RunningUnit&) = delete;
  RunningUnit& operator=(const RunningUnit&) = delete;

 private:
  std::atomic<std::thread::id>& unitThread_;
};

}  // namespace

DatabaseQueue::DatabaseQueue(std::string path, ErrorHandler errorHandler)
    : path_(std::move(path)),
      errorHandler_(std::move(errorHandler)),
      database_(path_, errorHandler_) {
  database_.open();
}

DatabaseQueue::~DatabaseQueue() = default;

bool DatabaseQueue::refuseReentry(const char* call) {
  // Needs no lock: a thread's own id is stored here only by that thread, and the check must come
  // before locking a mutex it may already hold.
  if (unitThread_.load() != std::this_thread::get_id()) return false;
  reportError(errorHandler_, path_,
              {SQLITE_MISUSE, std::string(call) + " called from inside a unit of the same queue"},
              "");
  return true;
}

bool DatabaseQueue::inDatabase(const std::function<void(Database&)>& unit) {
  if (refuseReentry("inDatabase")) return false;
  std::lock_guard<std::mutex> hold(unitLock_);
  // Declared after the lock, so the mark is cleared before the next thread can enter and set its
  // own.
  RunningUnit running(unitThread_);
  database_.open();
  unit(database_);
  return true;
}

bool DatabaseQueue::inTransaction(
    const std::function<void(Database& database, bool& rollback)>& unit) {
  if (refuseReentry("inTransaction")) return false;
  std::lock_guard<std::mutex> hold(unitLock_);
  RunningUnit running(unitThread_);
  database_.open();
  Transaction transaction(database_);
  if (!transaction.isActive()) return false;
  bool rollback = false;
  unit(database_, rollback);
  if (rollback) {
    transaction.rollback();
    return false;
  }
  return transaction.commit();
}

void DatabaseQueue::close() {
  if (refuseReentry("close")) return;
  std::lock_guard<std::mutex> hold(unitLock_);
  database_.close();
}

}  // namespace platform::db
