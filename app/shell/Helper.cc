/*
 * Gives the screens stateless helpers for measuring text, reading colours, building a confirm
 * alert and testing typed or server input. The text tests work on UTF-8 bytes, except the Chinese
 * one, which converts to UTF-16 first. Bad input is answered with false, an empty optional, the
 * clear colour or a fixed default instead of an error. The JSON overload of the blank test narrows
 * its value to text and passes it on, and the e-mail test builds on it.
 */
#include "app/shell/Helper.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "app/shell/PostDataSignature.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

namespace {

constexpr size_t kMobileLength = 11;
constexpr size_t kHexColorLength = 6;
constexpr double kColorComponentMax = 255;
constexpr double kBorderGrey = 228 / 255.0;
constexpr double kBorderWidth = 1;
constexpr const char* kConfirmTitle = "确定";
// The largest finite single-precision value: the platform's "unlimited" text extent.
constexpr double kUnlimitedExtent = 3.40282347e+38;
constexpr int kTextMeasureOptions = NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin |
                                    NSStringDrawing::NSStringDrawingUsesFontLeading |
                                    NSStringDrawing::NSStringDrawingTruncatesLastVisibleLine;
constexpr char16_t kFirstIdeograph = 0x4E00;
constexpr char16_t kLastIdeograph = 0x9FA5;

// A plain range test, free of the locale. The bytes of a multi-byte UTF-8 character fall outside
// it, so full-width digits do not count.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Judges one byte by itself. "%" passes here, so imageUrl must still check the two digits after
// it; spaces, quotes, angle brackets and non-ASCII bytes fail.
bool isUrlCharacter(char c) {
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) ||
         kAllowed.find(c) != std::string_view::npos;
}

bool isHex(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

CGSize measure(const std::string& text, CGSize size, double fontSize) {
  NSTextAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(fontSize);
  return NSStringDrawing::boundingRectWithSize(text, size, kTextMeasureOptions, attributes).size;
}

// Expects upper-case letters, so callers convert first. "BB" gives 11 * 16 + 11 = 187. One bad
// digit makes the whole pair 0: "FG" is 0, not 240.
int hexPair(char16_t high, char16_t low) {
  auto digit = [](char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  int h = digit(high);
  int l = digit(low);
  return h < 0 || l < 0 ? 0 : h * 16 + l;
}

}  // namespace

double Helper::textHeightFromTextString(const std::string& text, double width, double fontSize) {
  return measure(text, CGSize{width, kUnlimitedExtent}, fontSize).height;
}

double Helper::textWidthFromTextString(const std::string& text, double height, double fontSize) {
  return measure(text, CGSize{kUnlimitedExtent, height}, fontSize).width;
}

UIColor Helper::colorWithHexString(std::string_view text, double alpha) {
  // The usual form, six hexadecimal digits after an optional "#", is read in place.
  std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
  auto isHex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  };
  // Because each digit is checked here, hexPair's fallback to 0 cannot occur on this path.
  // Surrounding white space, a "0X" prefix or a wrong digit leads to the slower path below.
  if (digits.size() == kHexColorLength && std::all_of(digits.begin(), digits.end(), isHex)) {
    auto upper = [](char c) { return char16_t(c >= 'a' ? c - 'a' + 'A' : c); };
    auto component = [&](size_t at) {
      return hexPair(upper(digits[at]), upper(digits[at + 1])) / kColorComponentMax;
    };
    return UIColor::colorWithRed(component(0), component(2), component(4), alpha);
  }
  std::u16string hex = platform::Text::utf16(
      platform::Text::trim(text, platform::Text::CharacterSet::kWhitespaceAndNewline));
  for (char16_t& c : hex) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  // This length is taken before a prefix is removed, so it only weeds out short text. "#12345" has
  // six units, passes here and fails the exact test below with five.
  if (hex.size() < kHexColorLength) return UIColor::clearColor();
  // Upper-casing has already turned "0x" into "0X". The order matters: "0X#FFFFFF" loses both
  // prefixes, while "#0XFFFFFF" loses only "#" and ends as clear with eight units left.
  if (hex.starts_with(u"0X")) hex.erase(0, 2);
  if (hex.starts_with(u"#")) hex.erase(0, 1);
  if (hex.size() != kHexColorLength) return UIColor::clearColor();
  return UIColor::colorWithRed(hexPair(hex[0], hex[1]) / kColorComponentMax,
                               hexPair(hex[2], hex[3]) / kColorComponentMax,
                               hexPair(hex[4], hex[5]) / kColorComponentMax, alpha);
}

void Helper::ViewSetBord(UIView& view) {
  view.layer().borderWidth = kBorderWidth;
  view.layer().borderColor = UIColor::colorWithWhite(kBorderGrey, 1);
}

void Helper::alertViewWithTitle(
    const std::string& title, const std::string& message,
    const std::function<void(std::shared_ptr<UIAlertController>)>& block) {
  alertViewWithTitle(title, message, block, nullptr);
}

void Helper::alertViewWithTitle(
    const std::string& title, const std::string& message,
    const std::function<void(std::shared_ptr<UIAlertController>)>& block,
    std::function<void()> backBlock) {
  auto alert = UIAlertController::alertControllerWithTitle(title, message,
                                                           UIAlertControllerStyleAlert);
  // The action owns the moved callback, so it outlives this call. The test inside is needed
  // because calling an empty std::function throws, and the three-argument form passes nullptr.
  alert->addAction(UIAlertAction::actionWithTitle(
      kConfirmTitle, UIAlertActionStyleDefault, [backBlock = std::move(backBlock)](UIAlertAction&) {
        if (backBlock) backBlock();
      }));
  // Runs after the action is added, so the caller receives a finished alert. No reference is kept
  // here; the block must present or store it.
  if (block) block(alert);
}

std::optional<std::string> Helper::imageUrl(const nlohmann::json& object) {
  std::string text = PostDataSignature::parameterText(object);
  if (text.empty()) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isUrlCharacter(text[i])) return std::nullopt;
    // Both digits must exist before they are read. In "a%2" the sign is at 1 and 1 + 2 >= 3
    // refuses it; in "a%20" 3 >= 4 is false and the digits are tested.
    if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
      return std::nullopt;
    }
  }
  return text;
}

bool Helper::testMobileIsTrue(std::string_view text) {
  // The length counts bytes and is tested first, which makes reading text[0] and text[1] valid for
  // empty or short input.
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
  // One unit is enough for each comparison, since the range lies below the surrogates. A character
  // stored as a surrogate pair therefore does not count.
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
  // Sunday has no row; it reaches the final return like any unknown text.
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
  // The type test is still needed after the blank test: a number is not blank, and get_ref would
  // throw on it.
  if (isBlankString(mobile) || !mobile.is_string()) return false;
  return mobile.get_ref<const std::string&>().find('@') != std::string::npos;
}
