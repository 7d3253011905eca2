/*
 * Steps a prepared SQLite statement and turns the columns of its current row into C++ values. The
 * state sits in a shared StatementCursor, so a statement finalized elsewhere is noticed here on
 * the next call. Typed reads go through two stages: readableColumn resolves an index or name, or
 * reports the failure and yields -1, and read turns -1 into a fallback and catches what SQLiteCpp
 * throws. A column can be read only after next() has returned true.
 */
#include "platform/db/ResultSet.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>

#include "platform/db/StatementCursor.h"

namespace platform::db {
namespace {

std::string readText(const SQLite::Column& column) {
  // Text first, then its byte count, as SQLite asks; the count keeps embedded NULs.
  const char* text = column.getText();
  const int bytes = column.getBytes();
  return bytes > 0 ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

// SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back as an
// empty Blob; isNull() tells them apart.
Blob readBlob(const SQLite::Column& column) {
  const auto* bytes = static_cast<const uint8_t*>(column.getBlob());
  const int count = column.getBytes();
  if (bytes == nullptr || count <= 0) return {};
  return Blob(bytes, bytes + count);
}

// Free functions because read takes a plain function pointer as its reader.
bool readIsNull(const SQLite::Column& column) { return column.isNull(); }
int readInt(const SQLite::Column& column) { return column.getInt(); }
int64_t readInt64(const SQLite::Column& column) { return column.getInt64(); }
double readDouble(const SQLite::Column& column) { return column.getDouble(); }

// Chooses by the type of the value in this row, not the declared type of the column, so one column
// may give an integer in one row and a text in the next. NULL takes the default branch.
Value readValue(const SQLite::Column& column) {
  switch (column.getType()) {
    case SQLITE_INTEGER:
      return Value(column.getInt64());
    case SQLITE_FLOAT:
      return Value(column.getDouble());
    case SQLITE_TEXT:
      return Value(readText(column));
    case SQLITE_BLOB:
      return Value(readBlob(column));
    default:
      return Value();
  }
}

}  // namespace

ResultSet::ResultSet() = default;

ResultSet::ResultSet(std::shared_ptr<StatementCursor> cursor) : cursor_(std::move(cursor)) {}

// Closes explicitly so that the statement is finalized even while another owner still holds the
// cursor.
ResultSet::~ResultSet() { close(); }

ResultSet::ResultSet(ResultSet&& other) noexcept = default;

ResultSet& ResultSet::operator=(ResultSet&& other) noexcept {
  // Without this check, assigning a result set to itself would finalize its own statement.
  if (this != &other) {
    close();
    cursor_ = std::move(other.cursor_);
  }
  return *this;
}

bool ResultSet::next() {
  if (!cursor_ || !cursor_->statement) return false;
  try {
    cursor_->hasRow = cursor_->statement->executeStep();
  } catch (const std::exception& e) {
    cursor_->hasRow = false;
    // The exception may come while SQLite's own code is SQLITE_OK. SQLITE_ERROR then stands in,
    // since a code of 0 would make lastError() look like no failure.
    cursor_->fail({cursor_->statement->getErrorCode() != SQLITE_OK
                       ? cursor_->statement->getErrorCode()
                       : SQLITE_ERROR,
                   e.what()});
    // Comes after the error code is read, because that code is fetched through the statement
    // released here.
    cursor_->finalize();
  }
  return cursor_->hasRow;
}

// The cursor itself stays, so lastError() remains readable after closing.
void ResultSet::close() {
  if (cursor_) cursor_->finalize();
}

bool ResultSet::isClosed() const { return !cursor_ || !cursor_->statement; }

int ResultSet::columnCount() const { return isClosed() ? 0 : cursor_->statement->getColumnCount(); }

std::string ResultSet::columnName(int index) const {
  if (index < 0 || index >= columnCount()) return {};
  return cursor_->statement->getColumnName(index);
}

std::vector<std::string> ResultSet::columnNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < columnCount(); ++i) names.push_back(columnName(i));
  return names;
}

int ResultSet::columnIndex(std::string_view name) const {
  // The cached names outlive the statement; this check keeps a closed result set from answering
  // out of them.
  if (isClosed()) return -1;
  std::vector<std::string>& names = cursor_->lowerCaseNames;
  // Filled once per cursor and needs no current row. For columns "dateTime, DATETIME" it holds
  // "datetime" twice, and the search returns 0, the first match.
  if (names.empty()) {
    for (int i = 0; i < columnCount(); ++i) names.push_back(toLowerAscii(columnName(i)));
  }
  auto found = std::find(names.begin(), names.end(), toLowerAscii(name));
  return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

int ResultSet::readableColumn(int index) const {
  // Without a cursor there is no handler to report to and no place to store an error, so the
  // failure is silent.
  if (!cursor_) return -1;
  if (!cursor_->statement || !cursor_->hasRow) {
    cursor_->fail({SQLITE_MISUSE, "no current row to read column " + std::to_string(index)});
    return -1;
  }
  if (index < 0 || index >= columnCount()) {
    cursor_->fail({SQLITE_RANGE, "column index " + std::to_string(index) + " out of range"});
    return -1;
  }
  return index;
}

// An unknown name is reported here and a known one is passed to the index overload for the row
// check, so a failed lookup is reported once, not twice.
int ResultSet::readableColumn(std::string_view name) const {
  if (!cursor_) return -1;
  const int index = columnIndex(name);
  if (index < 0) {
    cursor_->fail({SQLITE_RANGE, "no column named \"" + std::string(name) + "\""});
    return -1;
  }
  return readableColumn(index);
}

// A non-negative index must come straight from readableColumn, as the cursor and statement are
// used without another check.
template <typename T>
T ResultSet::read(int index, T fallback, T (*reader)(const SQLite::Column&)) const {
  if (index < 0) return fallback;
  try {
    return reader(cursor_->statement->getColumn(index));
  } catch (const std::exception& e) {
    cursor_->fail({SQLITE_ERROR, e.what()});
    return fallback;
  }
}

Value ResultSet::value(int index) const { return read(readableColumn(index), Value(), readValue); }

Value ResultSet::value(std::string_view name) const {
  return read(readableColumn(name), Value(), readValue);
}

bool ResultSet::isNull(int index) const { return read(readableColumn(index), true, readIsNull); }

bool ResultSet::isNull(std::string_view name) const {
  return read(readableColumn(name), true, readIsNull);
}

std::string ResultSet::text(int index) const {
  return read(readableColumn(index), std::string(), readText);
}

std::string ResultSet::text(std::string_view name) const {
  return read(readableColumn(name), std::string(), readText);
}

int ResultSet::intValue(int index) const { return read(readableColumn(index), 0, readInt); }

int ResultSet::intValue(std::string_view name) const {
  return read(readableColumn(name), 0, readInt);
}

int64_t ResultSet::int64Value(int index) const {
  // The fallback is int64_t{0} because T is deduced from both the fallback and the reader; a plain
  // 0 would deduce int and not compile.
  return read(readableColumn(index), int64_t{0}, readInt64);
}

int64_t ResultSet::int64Value(std::string_view name) const {
  return read(readableColumn(name), int64_t{0}, readInt64);
}

double ResultSet::doubleValue(int index) const {
  return read(readableColumn(index), 0.0, readDouble);
}

double ResultSet::doubleValue(std::string_view name) const {
  return read(readableColumn(name), 0.0, readDouble);
}

// Inherits the integer conversion: 2 is true, while a REAL 0.5 becomes 0 and is false.
bool ResultSet::boolValue(int index) const { return intValue(index) != 0; }

bool ResultSet::boolValue(std::string_view name) const { return intValue(name) != 0; }

Blob ResultSet::blob(int index) const { return read(readableColumn(index), Blob(), readBlob); }

Blob ResultSet::blob(std::string_view name) const {
  return read(readableColumn(name), Blob(), readBlob);
}

// The reference points into the cursor: a later failure overwrites it, and a successful step or
// read does not clear it.
const Error& ResultSet::lastError() const {
  static const Error kNone;
  return cursor_ ? cursor_->lastError : kNone;
}

}  // namespace platform::db
