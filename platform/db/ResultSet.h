#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Error.h"
#include "platform/db/Value.h"

namespace SQLite {
class Column;
}

namespace platform::db {

struct StatementCursor;

// The rows of one query, stepped one at a time with next(). Columns are read by index (from 0) or
// by name (case-insensitive, the first column of that name). Reading without a current row, an
// index out of range or a name the query does not return gives an empty value (NULL, 0, false, an
// empty text or blob) and reports the error; it never throws.
//
// Used on the thread that owns the Database, while the Database is open: closing the Database
// closes its result sets (next() then returns false). A default-constructed ResultSet, or the one a
// failed query returns, has no rows.
class ResultSet {
 public:
  ResultSet();
  ~ResultSet();
  ResultSet(ResultSet&& other) noexcept;
  ResultSet& operator=(ResultSet&& other) noexcept;
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  // Steps to the next row: true when there is one; false at the end, on a failure (reported) and
  // once closed.
  bool next();
  // Finalizes the statement; later reads give empty values. The destructor closes too.
  void close();
  bool isClosed() const;

  int columnCount() const;
  std::string columnName(int index) const;
  std::vector<std::string> columnNames() const;
  // The index of the column called `name` (case-insensitive), or -1.
  int columnIndex(std::string_view name) const;

  Value value(int index) const;
  Value value(std::string_view name) const;
  bool isNull(int index) const;
  bool isNull(std::string_view name) const;
  std::string text(int index) const;  // NULL reads as an empty text
  std::string text(std::string_view name) const;
  int intValue(int index) const;  // SQLite's conversions: NULL is 0, a text its numeric prefix
  int intValue(std::string_view name) const;
  int64_t int64Value(int index) const;
  int64_t int64Value(std::string_view name) const;
  double doubleValue(int index) const;
  double doubleValue(std::string_view name) const;
  bool boolValue(int index) const;  // intValue != 0
  bool boolValue(std::string_view name) const;
  Blob blob(int index) const;
  Blob blob(std::string_view name) const;

  // The last failure of this result set (stepping or reading); code 0 when none.
  const Error& lastError() const;

 private:
  friend class Database;
  explicit ResultSet(std::shared_ptr<StatementCursor> cursor);

  // The index of a readable column of the current row, or -1 after reporting why there is none.
  int readableColumn(int index) const;
  int readableColumn(std::string_view name) const;
  // Reads column `index` of the current row with `reader`; `fallback` when index is -1.
  template <typename T>
  T read(int index, T fallback, T (*reader)(const SQLite::Column&)) const;

  std::shared_ptr<StatementCursor> cursor_;
};

}  // namespace platform::db
