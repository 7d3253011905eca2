/*
 * Builds a string from a printf-like format and a bounded list of typed arguments. formatArguments
 * scans the format from left to right, gathers the pieces of a conversion in a Spec and passes it
 * to convert with the next argument. convert first coerces the argument to the type the conversion
 * needs, then has printfOne rebuild a small format and run snprintf for padding and precision;
 * "%@" skips snprintf and goes through description. The caller's length modifier is applied by
 * narrowing the value beforehand, so the rebuilt format names the type that is really passed. No
 * state is kept between calls.
 */
#include "platform/foundation/StringFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/JSON.h"
#include "platform/foundation/Text.h"

namespace platform {
namespace {

using Kind = FormatArgument::Kind;

std::string shortestReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The parsed pieces stay as text so that printfOne can paste them back into a format; an empty
// piece was not given.
struct Spec {
  std::string flags;
  std::string width;
  std::string precision;  // with its '.', when given
  // Used for narrowing the value and not pasted into the rebuilt format, which gets its own
  // modifier.
  std::string length;
  char conversion = 0;
};

// Also supplies the values for %c, %p and '*'. A null pointer (arguments used up) and nil both
// give 0. An unsigned value above the signed maximum keeps its bits: 18446744073709551615 becomes
// -1 here, and convert casts it back to print it in full under %llu.
int64_t asSigned(const FormatArgument* a) {
  if (!a) return 0;
  switch (a->kind()) {
    case Kind::kBool:
    case Kind::kSigned:
      return a->signedValue();
    case Kind::kUnsigned:
      return static_cast<int64_t>(a->unsignedValue());
    case Kind::kReal:
      // A real takes the same route as a JSON number, so both follow one rule for becoming an
      // integer.
      return JSON::integerValue(nlohmann::json(a->realValue()));
    case Kind::kText:
      return Text::integerValue(a->textValue());
    case Kind::kJson:
      return JSON::integerValue(a->jsonValue());
    case Kind::kNil:
      return 0;
  }
  return 0;
}

double asReal(const FormatArgument* a) {
  if (!a) return 0;
  switch (a->kind()) {
    case Kind::kBool:
    case Kind::kSigned:
      return static_cast<double>(a->signedValue());
    case Kind::kUnsigned:
      return static_cast<double>(a->unsignedValue());
    case Kind::kReal:
      return a->realValue();
    case Kind::kText:
      return Text::doubleValue(a->textValue());
    case Kind::kJson:
      return JSON::doubleValue(a->jsonValue());
    case Kind::kNil:
      return 0;
  }
  return 0;
}

// Applies the length modifier the way a C vararg of that size would be read.
int64_t narrowSigned(int64_t v, const std::string& length) {
  if (length == "hh") return static_cast<signed char>(v);
  if (length == "h") return static_cast<int16_t>(v);
  // No modifier means a C int: 2^32 + 5 keeps its low 32 bits and gives 5. Anything other than
  // "hh", "h" or empty keeps all 64 bits.
  if (length.empty()) return static_cast<int32_t>(v);
  return v;
}

// Takes the bits from asSigned, so -1 under a plain %u is cut to 32 bits and prints 4294967295.
uint64_t narrowUnsigned(uint64_t v, const std::string& length) {
  if (length == "hh") return static_cast<unsigned char>(v);
  if (length == "h") return static_cast<uint16_t>(v);
  if (length.empty()) return static_cast<uint32_t>(v);
  return v;
}

// The type of `value` must match lengthForPrintf and conversion, because snprintf trusts its
// format. The first call only measures; the second writes into a buffer of that size.
std::string printfOne(const Spec& spec, const char* lengthForPrintf, char conversion, auto value) {
  const std::string format =
      "%" + spec.flags + spec.width + spec.precision + lengthForPrintf + conversion;
  const int needed = std::snprintf(nullptr, 0, format.c_str(), value);
  // A negative count is an snprintf error and zero is an empty result; both give an empty string.
  if (needed <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
  // The explicit length leaves out the terminator but keeps a NUL that %c of 0 writes as content.
  return std::string(buffer.data(), static_cast<size_t>(needed));
}

std::string convert(const Spec& spec, const FormatArgument* a) {
  switch (spec.conversion) {
    case 'd':
    case 'i':
      return printfOne(spec, "ll", 'd',
                       static_cast<long long>(narrowSigned(asSigned(a), spec.length)));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      return printfOne(spec, "ll", spec.conversion,
                       static_cast<unsigned long long>(
                           narrowUnsigned(static_cast<uint64_t>(asSigned(a)), spec.length)));
    case 'c':
      // Cutting to one byte makes 321 print like 65, as "A".
      return printfOne(spec, "", 'c', static_cast<int>(static_cast<unsigned char>(asSigned(a))));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return printfOne(spec, "", spec.conversion, asReal(a));
    case 'p':
      // An empty Spec keeps padding from landing between "0x" and the digits: 255 gives "0xff".
      return "0x" + printfOne(Spec{}, "ll", 'x', static_cast<unsigned long long>(asSigned(a)));
    case 's': {
      // Copied into a std::string because snprintf needs a terminated text, which a string_view
      // does not promise. Width and precision then count bytes, and they apply to "(null)" too.
      const std::string text = !a                         ? "(null)"
                               : a->kind() == Kind::kText ? std::string(a->textValue())
                                                          : StringFormat::description(*a);
      return printfOne(spec, "", 's', text.c_str());
    }
    case '@':
      // Flags, width, precision and length are parsed for "%@" but have no effect on it.
      return a ? StringFormat::description(*a) : "(null)";
  }
  return std::string();
}

bool isFlag(char c) {
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '\'';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string StringFormat::description(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "<null>";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      return shortestReal(value.get<double>());
    case nlohmann::json::value_t::string:
      // A string at the top level comes back bare; one inside an array or object goes through dump
      // below and is quoted.
      return value.get<std::string>();
    default:
      // Indent -1 gives the compact one-line form. The replace handler writes U+FFFD for invalid
      // UTF-8, where the default handler would throw.
      return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

std::string StringFormat::description(const FormatArgument& a) {
  switch (a.kind()) {
    case Kind::kNil:
      return "(null)";
    case Kind::kBool:
    case Kind::kSigned:
      return std::to_string(a.signedValue());
    case Kind::kUnsigned:
      return std::to_string(a.unsignedValue());
    case Kind::kReal:
      return shortestReal(a.realValue());
    case Kind::kText:
      return std::string(a.textValue());
    case Kind::kJson:
      return description(a.jsonValue());
  }
  return std::string();
}

std::string StringFormat::formatArguments(std::string_view format,
                                          std::initializer_list<FormatArgument> arguments) {
  const FormatArgument* next = arguments.begin();
  // Hands out arguments in order and gives null once they run out. '*' draws from the same list,
  // so "%*.*f" takes width, precision and then the value.
  auto take = [&]() -> const FormatArgument* { return next != arguments.end() ? next++ : nullptr; };
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    const size_t start = i - 1;
    Spec spec;
    while (i < format.size() && isFlag(format[i])) spec.flags += format[i++];
    if (i < format.size() && format[i] == '*') {
      ++i;
      // A negative width becomes text such as "-5", whose minus snprintf reads as the left-align
      // flag, as C does for '*'.
      spec.width = std::to_string(static_cast<int>(asSigned(take())));
    } else {
      while (i < format.size() && isDigit(format[i])) spec.width += format[i++];
    }
    if (i < format.size() && format[i] == '.') {
      // The dot is kept even with no digits after it, since printf reads a bare "." as precision
      // 0.
      spec.precision = format[i++];
      if (i < format.size() && format[i] == '*') {
        ++i;
        spec.precision += std::to_string(std::max<int64_t>(0, asSigned(take())));
      } else {
        while (i < format.size() && isDigit(format[i])) spec.precision += format[i++];
      }
    }
    // Takes a whole run of these letters. 'L' has no effect on the real conversions, because the
    // value passed is a double.
    while (i < format.size() &&
           std::string_view("hlqzjtL").find(format[i]) != std::string_view::npos) {
      spec.length += format[i++];
    }
    // The format ended inside a conversion, so the text from its '%' on is copied: "50%" stays
    // "50%".
    if (i >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    spec.conversion = format[i++];
    if (spec.conversion == '%') {
      out += '%';
      continue;
    }
    if (std::string_view("diuxXocfFeEgGaAps@").find(spec.conversion) == std::string_view::npos) {
      // The value argument is not taken here and stays for the next conversion: "%k %d" with 1
      // gives "%k 1".
      out.append(format.substr(start, i - start));  // not a conversion: kept as written
      continue;
    }
    out += convert(spec, take());
  }
  return out;
}

}  // namespace platform
