#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::uikit {

// A text that changes whenever one of the values put into it changes: bars compare it with the
// one they last laid out to skip a layout that would come out the same. Built without streams,
// since bars ask for it on every layout pass.
class Signature {
 public:
  Signature() { text_.reserve(160); }

  Signature& operator<<(std::string_view text) {
    text_ += text;
    return *this;
  }
  Signature& operator<<(const char* text) { return *this << std::string_view(text); }
  Signature& operator<<(char c) {
    text_ += c;
    return *this;
  }
  Signature& operator<<(bool value) { return *this << (value ? '1' : '0'); }
  Signature& operator<<(double value) { return put(value); }
  Signature& operator<<(const void* pointer) {
    return put(reinterpret_cast<std::uintptr_t>(pointer), 16);
  }

  const std::string& str() const { return text_; }

 private:
  template <typename T, typename... Base>
  Signature& put(T value, Base... base) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof(digits), value, base...).ptr;
    text_.append(digits, end);
    return *this;
  }

  std::string text_;
};

}  // namespace platform::uikit
