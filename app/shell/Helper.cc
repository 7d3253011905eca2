#include "app/shell/Helper.h"

#include <array>
#include <nlohmann/json.hpp>

#include "app/shell/PostDataSignature.h"
#include "platform/foundation/Text.h"

namespace {

constexpr size_t kMobileLength = 11;
constexpr char16_t kFirstIdeograph = 0x4E00;
constexpr char16_t kLastIdeograph = 0x9FA5;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isUrlCharacter(char c) {
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) ||
         kAllowed.find(c) != std::string_view::npos;
}

bool isHex(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> Helper::imageUrl(const nlohmann::json& object) {
  std::string text = PostDataSignature::parameterText(object);
  if (text.empty()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isUrlCharacter(text[i])) return std::nullopt;
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return std::nullopt;
    }
  }
  return text;
}

bool Helper::testMobileIsTrue(std::string_view text) {
  if (text.size() != kMobileLength || text[0] != '1') return false;
  if (text[1] != '3' && text[1] != '5' && text[1] != '7' && text[1] != '8') return false;
  for (char c : text.substr(2)) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

bool Helper::testEnglishLetterIsTrue(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

bool Helper::testChineseIsTrue(std::string_view text) {
  for (char16_t unit : platform::Text::utf16(text)) {
    if (unit >= kFirstIdeograph && unit <= kLastIdeograph) return true;
  }
  return false;
}

bool Helper::isBlankString(const nlohmann::json& value) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  return isBlankString(std::string_view(value.get_ref<const std::string&>()));
}

bool Helper::isBlankString(std::string_view text) { return platform::Text::isBlank(text); }

std::string Helper::createStringWith(std::string_view weekday) {
  struct Day {
    std::string_view english;
    std::string_view chinese;
    std::string_view number;
  };
  static constexpr std::array<Day, 6> kDays = {{
      {"Monday", "星期一", "1"},
      {"Tuesday", "星期二", "2"},
      {"Wednesday", "星期三", "3"},
      {"Thursday", "星期四", "4"},
      {"Friday", "星期五", "5"},
      {"Saturday", "星期六", "6"},
  }};
  for (const Day& day : kDays) {
    if (weekday == day.english || weekday == day.chinese) return std::string(day.number);
  }
  return "7";
}

bool Helper::isAmericauserWith(const nlohmann::json& mobile) {
  if (isBlankString(mobile) || !mobile.is_string()) return false;
  return mobile.get_ref<const std::string&>().find('@') != std::string::npos;
}
