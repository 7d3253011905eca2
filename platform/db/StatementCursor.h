#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Error.h"

namespace SQLite {
class Statement;
}

namespace platform::db {

// Internal to platform/db: the prepared statement behind a ResultSet. The Database keeps a weak
// reference to every live cursor so that closing the database finalizes their statements first
// (SQLite cannot close a connection that still has statements).
struct StatementCursor {
  StatementCursor(std::unique_ptr<SQLite::Statement> statement, std::string databasePath,
                  ErrorHandler errorHandler);
  ~StatementCursor();

  void finalize();
  void fail(Error error);

  std::unique_ptr<SQLite::Statement> statement;  // null once finalized
  std::string sql;
  std::string databasePath;
  ErrorHandler errorHandler;
  Error lastError;
  bool hasRow = false;
  std::vector<std::string> lowerCaseNames;  // filled on the first lookup by name
};

// SQL names compare without regard to ASCII letter case.
std::string toLowerAscii(std::string_view text);

}  // namespace platform::db
