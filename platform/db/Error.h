#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::db {

// The failure of the last database call: SQLite's result code (SQLITE_ERROR, SQLITE_CONSTRAINT,
// ...; the wrapper's own checks use SQLITE_MISUSE and SQLITE_RANGE) and its message. Code 0: none.
struct Error {
  int code = 0;
  std::string message;

  bool failed() const { return code != 0; }
};

// Receives one line per failed call, on the calling thread, while the call is running: it must not
// use the database. The line names the database file, the error and the statement text (never the
// bound values, which may hold message bodies or secrets).
using ErrorHandler = std::function<void(const std::string& line)>;

// Hands `error` to `handler`, or writes it to standard error (the console) when no handler is set.
void reportError(const ErrorHandler& handler, std::string_view databasePath, const Error& error,
                 std::string_view sql);

}  // namespace platform::db
