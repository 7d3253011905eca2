#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// One argument of StringFormat: a number, a text, a JSON value, or nil (nullptr).
class FormatArgument {
 public:
  enum class Kind { kNil, kBool, kSigned, kUnsigned, kReal, kText, kJson };

  FormatArgument(std::nullptr_t) : kind_(Kind::kNil) {}
  FormatArgument(bool value) : kind_(Kind::kBool), signed_(value ? 1 : 0) {}
  template <std::signed_integral T>
  FormatArgument(T value) : kind_(Kind::kSigned), signed_(value) {}
  template <std::unsigned_integral T>
  FormatArgument(T value) : kind_(Kind::kUnsigned), unsigned_(value) {}
  template <std::floating_point T>
  FormatArgument(T value) : kind_(Kind::kReal), real_(static_cast<double>(value)) {}
  FormatArgument(const char* text)
      : kind_(text ? Kind::kText : Kind::kNil), text_(text ? text : "") {}
  FormatArgument(const std::string& text) : kind_(Kind::kText), text_(text) {}
  FormatArgument(std::string_view text) : kind_(Kind::kText), text_(text) {}
  FormatArgument(const nlohmann::json& value) : kind_(Kind::kJson), json_(&value) {}

  Kind kind() const { return kind_; }
  int64_t signedValue() const { return signed_; }
  uint64_t unsignedValue() const { return unsigned_; }
  double realValue() const { return real_; }
  std::string_view textValue() const { return text_; }
  const nlohmann::json& jsonValue() const { return *json_; }

 private:
  Kind kind_;
  int64_t signed_ = 0;
  uint64_t unsigned_ = 0;
  double real_ = 0;
  std::string_view text_;
  const nlohmann::json* json_ = nullptr;
};

// Texts built from a format, as the platform's string formatting does: the C conversions (%d %i
// %u %x %X %o %c %s %f %e %g %p %%, with flags, width, precision, * and the length modifiers
// hh h l ll q z j t) and "%@", which writes an object's description: a text as it is, a number in
// its shortest form ("5", "1.5", "0.1"), a boolean as "1" or "0", JSON null (the null object) as
// "<null>", nil as "(null)", an array or dictionary as compact JSON.
//
// An integer conversion without a length modifier takes the low 32 bits, as on the phone ("%d"
// of 2^32 + 5 is "5"). Arguments are converted to what the conversion needs (a number for %s
// gives its description; a text for %d gives 0), and a missing argument reads as nil, so no
// format can read outside its arguments. Static only; any thread.
class StringFormat {
 public:
  template <class... Args>
  static std::string stringWithFormat(std::string_view format, const Args&... args) {
    return formatArguments(format, {FormatArgument(args)...});
  }
  static std::string formatArguments(std::string_view format,
                                     std::initializer_list<FormatArgument> arguments);

  // The "%@" text of a value.
  static std::string description(const nlohmann::json& value);
  static std::string description(const FormatArgument& argument);
};

}  // namespace platform
