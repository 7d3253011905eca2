/*
 * Runs SQL through SQLiteCpp on one connection and turns its exceptions into stored errors and
 * plain return values. Both update calls and both query calls wrap their arguments in a binder and
 * meet in runUpdate or runQuery. Updates run to completion there, and their statement goes back to
 * a cache keyed by text; queries hand the statement to a cursor shared with the returned
 * ResultSet. The connection keeps weak references to those cursors, because close() has to
 * finalize statements before it lets go of the connection. Failures to open, prepare, bind or run
 * pass through fail(), which records and reports them.
 */
#include "platform/db/Database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <set>

#include "platform/db/StatementCursor.h"

namespace platform::db {
namespace {

// Both sides of the comparison are in lower case: SQLite's lower() folds ASCII letters only, and
// tableExists puts its argument through toLowerAscii before binding it.
constexpr char kTableExistsQuery[] =
    "select [sql] from sqlite_master where [type] = 'table' and lower(name) = ?";
constexpr char kColumnExistsQuery[] = "select 1 from pragma_table_info(?) where lower(name) = ?";
// IMMEDIATE takes the write lock at once, so a unit of work never fails half-way on a lock upgrade.
constexpr char kBeginTransaction[] = "BEGIN IMMEDIATE TRANSACTION";
constexpr char kCommitTransaction[] = "COMMIT TRANSACTION";
constexpr char kRollbackTransaction[] = "ROLLBACK TRANSACTION";
// Order matters: parameterIndex takes the first match, so in a statement with both :id and @id the
// key "id" reaches :id, and @id needs its full name.
constexpr char kParameterPrefixes[] = {':', '@', '$'};
// Update statements kept prepared; texts built from data could otherwise grow the cache.
constexpr size_t kUpdateCacheLimit = 64;

Error errorOf(const SQLite::Exception& e) {
  // SQLiteCpp's own checks carry -1; they are plain errors to our callers.
  const int code = e.getErrorCode() > 0 ? e.getErrorCode() : SQLITE_ERROR;
  return {code, e.what()};
}

Error bindValue(SQLite::Statement& statement, int index, const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull:
      statement.bind(index);
      break;
    case Value::Type::kInteger:
      statement.bind(index, value.integer());
      break;
    case Value::Type::kReal:
      statement.bind(index, value.real());
      break;
    case Value::Type::kText:
      if (value.text().size() > INT_MAX) return {SQLITE_TOOBIG, "text value too long"};
      statement.bind(index, value.text());
      break;
    case Value::Type::kBlob: {
      const Blob& blob = value.blob();
      // The length is passed to SQLite as an int, so a larger size is turned away before the cast
      // below could wrap it.
      if (blob.size() > INT_MAX) return {SQLITE_TOOBIG, "blob value too long"};
      // SQLite binds NULL for a null pointer; an empty blob must stay a (zero-length) blob.
      static const uint8_t kNoBytes = 0;
      statement.bind(index, blob.empty() ? &kNoBytes : blob.data(), static_cast<int>(blob.size()));
      break;
    }
  }
  return {};
}

// Compares the counts before it binds, because SQLite runs a parameter without a value as NULL and
// would not complain. Two parameters and one value give SQLITE_RANGE and "statement takes 2
// values, 1 given".
Error bindPositional(SQLite::Statement& statement, const Arguments& arguments) {
  const int expected = statement.getBindParameterCount();
  if (arguments.size() != static_cast<size_t>(expected)) {
    return {SQLITE_RANGE, "statement takes " + std::to_string(expected) + " values, " +
                              std::to_string(arguments.size()) + " given"};
  }
  for (int i = 0; i < expected; ++i) {
    // SQLite numbers parameters from 1, the vector from 0.
    Error error = bindValue(statement, i + 1, arguments[i]);
    if (error.failed()) return error;
  }
  return {};
}

// The index of the parameter `key` names, or 0.
int parameterIndex(const SQLite::Statement& statement, const std::string& key) {
  if (key.empty()) return 0;
  if (std::find(std::begin(kParameterPrefixes), std::end(kParameterPrefixes), key.front()) !=
      std::end(kParameterPrefixes)) {
    return statement.getIndex(key.c_str());
  }
  // getIndex gives 0 for a name the statement lacks, so the next prefix is tried: "y" reaches $y
  // after :y and @y miss.
  for (char prefix : kParameterPrefixes) {
    const int index = statement.getIndex((prefix + key).c_str());
    if (index > 0) return index;
  }
  return 0;
}

Error bindNamed(SQLite::Statement& statement, const NamedArguments& arguments) {
  // Collects indexes, not keys: "v" and ":v" can name the same parameter and must count once, or a
  // missing value elsewhere could go unnoticed.
  std::set<int> bound;
  for (const auto& [key, value] : arguments) {
    const int index = parameterIndex(statement, key);
    if (index == 0) return {SQLITE_RANGE, "statement has no parameter named \"" + key + "\""};
    Error error = bindValue(statement, index, value);
    if (error.failed()) return error;
    bound.insert(index);
  }
  const int expected = statement.getBindParameterCount();
  if (bound.size() != static_cast<size_t>(expected)) {
    return {SQLITE_RANGE, "statement takes " + std::to_string(expected) + " values, " +
                              std::to_string(bound.size()) + " bound by name"};
  }
  return {};
}

}  // namespace

Database::Database(std::string path, ErrorHandler errorHandler)
    : path_(std::move(path)), errorHandler_(std::move(errorHandler)) {}

Database::~Database() { close(); }

bool Database::open() {
  lastError_ = {};
  // A second open() keeps the connection, with its cursors, cache and open transaction.
  if (connection_) return true;
  try {
    connection_ =
        std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  } catch (const SQLite::Exception& e) {
    return fail(errorOf(e), "");
  }
  return true;
}

void Database::close() {
  if (!connection_) return;
  // SQLite refuses to close a connection with live statements; it rolls back an open
  // transaction itself.
  closeOpenResultSets();
  updateCache_.clear();
  connection_.reset();
}

// Finalizes through the shared cursor, so a ResultSet the caller still holds sees its statement
// closed; lock() returns null for cursors whose last owner is gone.
void Database::closeOpenResultSets() {
  for (const std::weak_ptr<StatementCursor>& weak : openCursors_) {
    if (std::shared_ptr<StatementCursor> cursor = weak.lock()) cursor->finalize();
  }
  openCursors_.clear();
}

bool Database::executeUpdate(std::string_view sql, const Arguments& arguments) {
  return runUpdate(sql, [&](SQLite::Statement& s) { return bindPositional(s, arguments); });
}

bool Database::executeUpdateNamed(std::string_view sql, const NamedArguments& arguments) {
  return runUpdate(sql, [&](SQLite::Statement& s) { return bindNamed(s, arguments); });
}

ResultSet Database::executeQuery(std::string_view sql, const Arguments& arguments) {
  return runQuery(sql, [&](SQLite::Statement& s) { return bindPositional(s, arguments); });
}

ResultSet Database::executeQueryNamed(std::string_view sql, const NamedArguments& arguments) {
  return runQuery(sql, [&](SQLite::Statement& s) { return bindNamed(s, arguments); });
}

// Binds inside the try block, so an exception from a bind call ends as a recorded error like a
// failed prepare. Null means fail() has already run, and callers must not report again.
std::unique_ptr<SQLite::Statement> Database::prepare(std::string_view sql, const Binder& bind) {
  if (!connection_) {
    fail({SQLITE_MISUSE, "database is not open"}, sql);
    return nullptr;
  }
  try {
    auto statement = std::make_unique<SQLite::Statement>(*connection_, std::string(sql));
    Error bindError = bind(*statement);
    if (bindError.failed()) {
      fail(std::move(bindError), sql);
      return nullptr;
    }
    return statement;
  } catch (const SQLite::Exception& e) {
    fail(errorOf(e), sql);
    return nullptr;
  }
}

// Moves the statement out of the map, leaving runUpdate as its sole owner while it runs.
std::unique_ptr<SQLite::Statement> Database::takeCachedUpdate(std::string_view sql) {
  auto found = updateCache_.find(sql);
  if (found == updateCache_.end()) return nullptr;
  std::unique_ptr<SQLite::Statement> statement = std::move(found->second);
  updateCache_.erase(found);
  return statement;
}

bool Database::runUpdate(std::string_view sql, const Binder& bind) {
  lastError_ = {};
  std::unique_ptr<SQLite::Statement> statement = connection_ ? takeCachedUpdate(sql) : nullptr;
  bool succeeded = true;
  if (!statement) {
    // prepare also binds, so only a statement from the cache goes through the else branch. A bind
    // failure there does not return early, since the statement still has to be reset and put back.
    statement = prepare(sql, bind);
    if (!statement) return false;
  } else if (Error bindError = bind(*statement); bindError.failed()) {
    succeeded = fail(std::move(bindError), sql);
  }
  if (succeeded) {
    try {
      // exec throws when the statement yields a row, which makes a SELECT fail here.
      statement->exec();
    } catch (const SQLite::Exception& e) {
      succeeded = fail(errorOf(e), sql);
    }
  }
  // Reset and unbound, the statement holds no lock and no value until its next run. Text
  // without a statement (blank, a comment) prepares to nothing and is not kept.
  statement->tryReset();
  try {
    statement->clearBindings();
  } catch (const SQLite::Exception&) {
    return succeeded;
  }
  // Nothing is evicted: with 64 texts kept, a 65th is prepared anew on each run, while a kept one
  // finds room again because taking it out lowered the size to 63.
  if (updateCache_.size() < kUpdateCacheLimit) {
    updateCache_.emplace(std::string(sql), std::move(statement));
  }
  return succeeded;
}

ResultSet Database::runQuery(std::string_view sql, const Binder& bind) {
  lastError_ = {};
  std::unique_ptr<SQLite::Statement> statement = prepare(sql, bind);
  if (!statement) return ResultSet();
  auto cursor = std::make_shared<StatementCursor>(std::move(statement), path_, errorHandler_);
  // Drops entries whose cursors are gone, so the list does not grow with each query.
  std::erase_if(openCursors_, [](const std::weak_ptr<StatementCursor>& c) { return c.expired(); });
  openCursors_.push_back(cursor);
  return ResultSet(std::move(cursor));
}

// Stores the error before reporting, so a handler that looks at lastError() sees this failure.
// Returns false so that callers can pass the result straight on.
bool Database::fail(Error error, std::string_view sql) {
  lastError_ = std::move(error);
  reportError(errorHandler_, path_, lastError_, sql);
  return false;
}

bool Database::tableExists(std::string_view tableName) {
  ResultSet rows = executeQuery(kTableExistsQuery, {toLowerAscii(tableName)});
  return rows.next();
}

bool Database::columnExists(std::string_view tableName, std::string_view columnName) {
  ResultSet rows = executeQuery(kColumnExistsQuery, {tableName, toLowerAscii(columnName)});
  return rows.next();
}

bool Database::beginTransaction() { return executeUpdate(kBeginTransaction); }

bool Database::commit() { return executeUpdate(kCommitTransaction); }

bool Database::rollback() { return executeUpdate(kRollbackTransaction); }

// Asks SQLite, whose autocommit mode is off from BEGIN to COMMIT or ROLLBACK, so a transaction
// begun by plain SQL or rolled back by SQLite itself is seen too.
bool Database::isInTransaction() const {
  return connection_ && sqlite3_get_autocommit(connection_->getHandle()) == 0;
}

// Turns a"b into "a""b".
std::string Database::quoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace platform::db
