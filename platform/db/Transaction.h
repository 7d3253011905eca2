#pragma once

namespace platform::db {

class Database;

// A transaction for the scope of this object: begins on construction and rolls back on
// destruction unless commit() succeeded. The database must outlive it.
class Transaction {
 public:
  explicit Transaction(Database& database);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // True from a successful begin until commit() or rollback().
  bool isActive() const { return active_; }
  // False, with the database's error, when the commit fails (the transaction then stays active and
  // is rolled back at the end of the scope) or when the transaction is not active.
  bool commit();
  bool rollback();

 private:
  Database& database_;
  bool active_;
};

}  // namespace platform::db
