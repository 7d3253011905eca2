#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Error.h"
#include "platform/db/ResultSet.h"
#include "platform/db/Value.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace platform::db {

struct StatementCursor;

// Values for a statement's parameters in order: the i-th value goes to parameter i + 1, whatever
// the parameter's form (`?`, `?NNN`, `:name`). The count must equal the statement's parameter
// count.
using Arguments = std::vector<Value>;
// Values by parameter name: the key "id" binds ":id" (else "@id", else "$id"); a key that starts
// with ':', '@' or '$' names the parameter exactly. Every key must name a parameter and every
// parameter must get a value.
using NamedArguments = std::map<std::string, Value, std::less<>>;

// One SQLite connection to one file. Values are always bound to parameters, never written into
// the statement text; a table or column name that comes from data goes through quoteIdentifier().
//
// No call throws. A failed call returns false (or a ResultSet without rows), keeps the failure in
// lastError() and reports it through the ErrorHandler; a statement that fails leaves the database
// as it was. Not thread-safe: use it from one thread at a time (DatabaseQueue serialises units of
// work for several threads).
class Database {
 public:
  // Does not open the file; see open().
  explicit Database(std::string path, ErrorHandler errorHandler = {});
  ~Database();  // closes
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& databasePath() const { return path_; }

  // Opens the file for reading and writing, creating it when missing (but not its folder). True
  // when the database is open afterwards, also when it already was.
  bool open();
  // Closes the result sets still open on this connection, rolls back an open transaction and
  // closes the connection. Nothing happens when it is not open.
  void close();
  bool isOpen() const { return connection_ != nullptr; }

  // Runs the first statement of `sql` (an INSERT, UPDATE, DELETE, CREATE ...) to completion with
  // `arguments` bound; text after the first statement is ignored, as SQLite does. True on success.
  // A statement that returns rows is a failure here.
  bool executeUpdate(std::string_view sql, const Arguments& arguments = {});
  bool executeUpdateNamed(std::string_view sql, const NamedArguments& arguments);

  // Prepares the first statement of `sql` with `arguments` bound; the rows come from next(). A
  // statement that fails to prepare or bind gives a ResultSet without rows.
  ResultSet executeQuery(std::string_view sql, const Arguments& arguments = {});
  ResultSet executeQueryNamed(std::string_view sql, const NamedArguments& arguments);

  // Whether a table of this name exists; letter case is ignored (ASCII).
  bool tableExists(std::string_view tableName);
  // Whether `tableName` exists and has a column of this name; letter case is ignored.
  bool columnExists(std::string_view tableName, std::string_view columnName);

  // A transaction that takes the write lock at once. Nested transactions are not supported:
  // beginning one while another is open fails.
  bool beginTransaction();
  bool commit();
  bool rollback();
  bool isInTransaction() const;

  // The failure of the last call; code 0 when it succeeded.
  const Error& lastError() const { return lastError_; }
  bool hadError() const { return lastError_.failed(); }

  // `name` as an SQL identifier in double quotes with every inner double quote doubled, so that
  // any text, quotes and semicolons included, names one table or column and nothing else.
  static std::string quoteIdentifier(std::string_view name);

 private:
  using Binder = std::function<Error(SQLite::Statement&)>;

  std::unique_ptr<SQLite::Statement> prepare(std::string_view sql, const Binder& bind);
  bool runUpdate(std::string_view sql, const Binder& bind);
  ResultSet runQuery(std::string_view sql, const Binder& bind);
  bool fail(Error error, std::string_view sql);
  void closeOpenResultSets();
  // A statement of runUpdate kept prepared for the next run of the same text, or null.
  std::unique_ptr<SQLite::Statement> takeCachedUpdate(std::string_view sql);

  const std::string path_;
  const ErrorHandler errorHandler_;
  std::unique_ptr<SQLite::Database> connection_;
  Error lastError_;
  std::vector<std::weak_ptr<StatementCursor>> openCursors_;
  // Update statements by text, reset and unbound between runs; finalized before closing.
  std::map<std::string, std::unique_ptr<SQLite::Statement>, std::less<>> updateCache_;
};

}  // namespace platform::db
