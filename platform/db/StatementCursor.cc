/*
 * Keeps a prepared statement together with what is needed to report its failures, even after the
 * statement has been finalized.
 */
#include "platform/db/StatementCursor.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>

namespace platform::db {

StatementCursor::StatementCursor(std::unique_ptr<SQLite::Statement> statement,
                                 std::string databasePath, ErrorHandler errorHandler)
    : statement(std::move(statement)),
      databasePath(std::move(databasePath)),
      errorHandler(std::move(errorHandler)) {
  // The parameter of the same name is already moved from, hence `this->`. The text is copied
  // because fail may run after finalize.
  if (this->statement) sql = this->statement->getQuery();
}

StatementCursor::~StatementCursor() = default;

void StatementCursor::finalize() {
  statement.reset();
  hasRow = false;
}

void StatementCursor::fail(Error error) {
  lastError = std::move(error);
  reportError(errorHandler, databasePath, lastError, sql);
}

std::string toLowerAscii(std::string_view text) {
  std::string lower(text);
  // Taking unsigned char matters for UTF-8 bytes: std::tolower is undefined for negative values
  // other than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace platform::db
