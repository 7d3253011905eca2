/*
 * Builds a value from a C string and reads stored values back without converting between types.
 */
#include "platform/db/Value.h"

namespace platform::db {

Value::Value(const char* text) {
  if (text != nullptr) data_ = std::string(text);
}

// A stored 2.5 gives 0 here, not 2, because only an int64_t alternative matches.
int64_t Value::integer() const {
  const int64_t* number = std::get_if<int64_t>(&data_);
  return number != nullptr ? *number : 0;
}

double Value::real() const {
  const double* number = std::get_if<double>(&data_);
  return number != nullptr ? *number : 0.0;
}

const std::string& Value::text() const {
  // Static so that the returned reference stays valid when no text is stored.
  static const std::string kEmpty;
  const std::string* text = std::get_if<std::string>(&data_);
  return text != nullptr ? *text : kEmpty;
}

const Blob& Value::blob() const {
  static const Blob kEmpty;
  const Blob* blob = std::get_if<Blob>(&data_);
  return blob != nullptr ? *blob : kEmpty;
}

}  // namespace platform::db
