#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::db {

using Blob = std::vector<uint8_t>;

// One SQLite value: NULL, a 64-bit integer, a real, a text (UTF-8) or a blob. Used both for the
// values bound to a statement's parameters and for a column read back from a result set.
class Value {
 public:
  enum class Type { kNull, kInteger, kReal, kText, kBlob };

  Value() = default;
  Value(std::nullptr_t) {}  // NOLINT: implicit so that argument lists read naturally.
  // Every integer is stored as a signed 64-bit integer; an unsigned 64-bit value keeps its bits
  // (reading it back as int64 and casting to uint64_t gives the original). A bool is 0 or 1.
  template <std::integral T>
  Value(T number) : data_(static_cast<int64_t>(number)) {}  // NOLINT
  template <std::floating_point T>
  Value(T number) : data_(static_cast<double>(number)) {}     // NOLINT
  Value(std::string text) : data_(std::move(text)) {}         // NOLINT
  Value(std::string_view text) : data_(std::string(text)) {}  // NOLINT
  // A null pointer is NULL, as an absent text is.
  Value(const char* text);                      // NOLINT
  Value(Blob blob) : data_(std::move(blob)) {}  // NOLINT

  Type type() const { return static_cast<Type>(data_.index()); }
  bool isNull() const { return type() == Type::kNull; }

  // The stored value when it has that type, else 0, an empty text or an empty blob.
  int64_t integer() const;
  double real() const;
  const std::string& text() const;
  const Blob& blob() const;

  bool operator==(const Value& other) const = default;

 private:
  // The order matches Type.
  std::variant<std::monostate, int64_t, double, std::string, Blob> data_;
};

}  // namespace platform::db
