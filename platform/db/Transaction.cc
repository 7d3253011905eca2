#include "platform/db/Transaction.h"

#include "platform/db/Database.h"

namespace platform::db {

Transaction::Transaction(Database& database)
    : database_(database), active_(database.beginTransaction()) {}

Transaction::~Transaction() {
  // SQLite ends the transaction itself after some failures (a full disk); nothing is left then.
  if (active_ && database_.isInTransaction()) database_.rollback();
}

bool Transaction::commit() {
  if (!active_ || !database_.commit()) return false;
  active_ = false;
  return true;
}

bool Transaction::rollback() {
  if (!active_) return false;
  active_ = false;
  return database_.rollback();
}

}  // namespace platform::db
