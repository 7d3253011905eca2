#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIColor;
class UIImage;

// The chat module's small shared tools (class operations only): a one-colour image, the emoji of
// the emoji keyboard by key number, image scaling, writing and type detection, input checks, a
// duration text, phone-number cleaning and base64 text. The image operations are main-thread
// only (they draw through UIGraphics); the rest run on any thread.
class CommonTools {
 public:
  // Image types of getImageTypeByData.
  static constexpr int kImageTypeJPEG = 0;
  static constexpr int kImageTypeGIF = 1;
  static constexpr int kImageTypeBMP = 2;
  static constexpr int kImageTypePNG = 3;
  static constexpr int kImageTypeUnknown = 4;

  // An image of 1 x 1 point at scale 1, filled with `color`.
  static std::shared_ptr<UIImage> createImageWithColor(const UIColor& color);
  // The carrier code of a key number of the emoji keyboard (0 to 170); any other number gives the
  // code of number 1.
  static std::string getExpressionById(int64_t number);
  // That code as Unicode emoji; the three codes without a Unicode pair come back unchanged.
  static std::string getExpressionStrById(int64_t number);
  // `image` scaled to fill `size` (points, scale 1), centred, the overflow cut away. Null for a
  // missing image or an empty size.
  static std::shared_ptr<UIImage> compressImage(const std::shared_ptr<UIImage>& image, CGSize size);
  // Writes `image` to `path` atomically: PNG when the extension is exactly "png", else JPEG of
  // quality 0.7. False for a missing image or path, an empty encoding or a failed write.
  static bool writeImage(const std::shared_ptr<UIImage>& image, const std::string& path);
  // The type by the leading bytes of `data` (kImageType...).
  static int getImageTypeByData(const std::vector<uint8_t>& data);

  // Checks of every character (an empty text passes): letters and digits, letters, digits,
  // digits and "+".
  static bool isNumberCharaterString(std::string_view text);
  static bool isCharaterString(std::string_view text);
  static bool isNumberString(std::string_view text);
  static bool isValidSmsString(std::string_view text);
  // True when the text is not empty and holds nothing but the marks of kIllegalMarks.
  static bool hasillegalString(std::string_view text);
  static bool verifyEmail(std::string_view text);
  // True when the text holds a run of at least three digits.
  static bool verifyPhone(std::string_view text);
  // True when the whole text is "1" followed by ten digits.
  static bool verifyMobilePhone(std::string_view text);
  // "%02d秒", "%02d分%02d秒" from 60 s on, "%02d小时%02d分%02d秒" from an hour on.
  static std::string getTimeString(int64_t seconds);
  // Drops a leading "+86", or failing that a leading "0086".
  static std::string cleanPhone(std::string_view phone);
  static std::string base64forData(const std::vector<uint8_t>& data);

  // The ASCII and full-width marks that hasillegalString looks for.
  static constexpr std::string_view kIllegalMarks =
      "/／!！@@#＃$￥%^……&&*＊(（)）——_++|“”:：｛{}｝《<>》?？~～、-；;";
};
