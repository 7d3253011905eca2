#include "platform/db/Error.h"

#include <cstdio>

namespace platform::db {

void reportError(const ErrorHandler& handler, std::string_view databasePath, const Error& error,
                 std::string_view sql) {
  std::string line = "DB error " + std::to_string(error.code) + ": \"" + error.message + "\" in " +
                     std::string(databasePath);
  if (!sql.empty()) line += " running \"" + std::string(sql) + "\"";
  if (handler) {
    handler(line);
    return;
  }
  // Until the platform logger exists, failures go to the console as the callers expect.
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace platform::db
