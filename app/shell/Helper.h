#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/uikit/UIColor.h"

class UIAlertController;
class UIView;

// The screens' toolbox: text measurement, input tests, the blank test of the request signature,
// colours from hexadecimal text, weekday numbers and the test that tells a host (a user in the
// United States) from a user in China. No instances, no state. Text measurement: main thread
// (it uses the drawing fonts); the rest any thread.
class Helper {
 public:
  // Height of the text's bounding rectangle in the system font of `fontSize`, wrapped at `width`
  // with unlimited height (line-fragment origin, font leading, truncated last line); not rounded.
  static double textHeightFromTextString(const std::string& text, double width, double fontSize);
  // The width of the same rectangle for `height` and unlimited width.
  static double textWidthFromTextString(const std::string& text, double height, double fontSize);

  // "#00bbfe", "0X333333" or "00BBFE" (white space and new lines around it are ignored) with
  // `alpha`; the clear colour for anything else. A pair that is not hexadecimal reads 0.
  static UIColor colorWithHexString(std::string_view text, double alpha);

  // URL text made from the "%@" text of `object` (picture addresses from the server); empty when
  // that text is not a valid address.
  static std::optional<std::string> imageUrl(const nlohmann::json& object);

  // The whole text is 11 digits beginning 13, 15, 17 or 18.
  static bool testMobileIsTrue(std::string_view text);
  // The whole text is one or more ASCII letters.
  static bool testEnglishLetterIsTrue(std::string_view text);
  // At least one character is a CJK ideograph U+4E00-U+9FA5.
  static bool testChineseIsTrue(std::string_view text);

  // True for null, and for a text that is empty after trimming the white space set (spaces and
  // tabs; a new line is content); false for any other text or value.
  static bool isBlankString(const nlohmann::json& value);
  static bool isBlankString(std::string_view text);
  static bool isBlankString(const std::string& text) { return isBlankString(std::string_view(text)); }
  static bool isBlankString(const char* text) {
    return text == nullptr || isBlankString(std::string_view(text));
  }

  // A 1-point border in grey 228/255 on the view's layer.
  static void ViewSetBord(UIView& view);

  // Builds an alert controller (alert style) titled `title` with `message` and one default-style
  // action "确定" that only closes it, then hands it to `block` (the caller presents it from its
  // own screen). With `backBlock`, "确定" calls it when tapped. Main thread.
  static void alertViewWithTitle(const std::string& title, const std::string& message,
                                 const std::function<void(std::shared_ptr<UIAlertController>)>& block);
  static void alertViewWithTitle(const std::string& title, const std::string& message,
                                 const std::function<void(std::shared_ptr<UIAlertController>)>& block,
                                 std::function<void()> backBlock);

  // "Monday"/"星期一" -> "1" ... "Saturday"/"星期六" -> "6"; anything else -> "7" (Sunday).
  static std::string createStringWith(std::string_view weekday);
  // A user's "mobile" text: hosts hold an e-mail address there, users in China a phone number.
  static bool isAmericauserWith(const nlohmann::json& mobile);
};
