#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace platform::uikit {

// A byte string that changes whenever one of the values put into it changes: bars compare it
// with the one they last laid out to skip a layout that would come out the same. Numbers and
// pointers go in as their bytes and texts after their length, so two different runs of values
// never give the same bytes; nothing is formatted, since bars ask for it on every layout pass.
class Signature {
 public:
  Signature() { text_.reserve(160); }

  Signature& operator<<(std::string_view text) {
    put(text.size());
    text_ += text;
    return *this;
  }
  Signature& operator<<(const char* text) { return *this << std::string_view(text); }
  Signature& operator<<(char c) {
    text_ += c;
    return *this;
  }
  Signature& operator<<(bool value) { return *this << (value ? '1' : '0'); }
  Signature& operator<<(std::size_t count) { return put(count); }
  // NaNs of one sign are alike.
  Signature& operator<<(double value) {
    if (std::isnan(value)) value = std::copysign(std::numeric_limits<double>::quiet_NaN(), value);
    return put(value);
  }
  Signature& operator<<(const void* pointer) {
    return put(reinterpret_cast<std::uintptr_t>(pointer));
  }

  const std::string& str() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  template <typename T>
  Signature& put(const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    text_.append(bytes, sizeof(T));
    return *this;
  }

  std::string text_;
};

}  // namespace platform::uikit
