/*
 * Independent helpers: emoji text for keyboard keys, making, scaling and saving pictures, telling
 * a picture's type from its first bytes, checks on typed text, and formatting of durations, phone
 * numbers and Base64. Few of them build on each other: getExpressionStrById converts what
 * getExpressionById returns, compressImage does its scaling through drawnToFill, and writeImage
 * encodes a picture before writeAtomically stores it. The text checks compare single bytes, except
 * hasillegalString, which compares UTF-16 units.
 */
#include "app/ChatRoom/CommonTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/ChatRoom/EmojiConvertor.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageUpright.h"

namespace {

// The carrier code of each key of the emoji keyboard, by key number.
constexpr char32_t kKeyboardCodes[] = {
    0xE415, 0xE056, 0xE057, 0xE414, 0xE405, 0xE106, 0xE418, 0xE417, 0xE40D, 0xE40A, 0xE404, 0xE105,
    0xE409, 0xE40E, 0xE402, 0xE108, 0xE403, 0xE058, 0xE407, 0xE401, 0xE40F, 0xE40B, 0xE406, 0xE413,
    0xE411, 0xE412, 0xE410, 0xE107, 0xE059, 0xE416, 0xE408, 0xE40C, 0xE11A, 0xE10C, 0xE022, 0xE023,
    0xE329, 0xE32E, 0xE335, 0xE337, 0xE336, 0xE13C, 0xE331, 0xE03E, 0xE11D, 0xE05A, 0xE00E, 0xE421,
    0xE420, 0xE00D, 0xE056, 0xE011, 0xE22E, 0xE22F, 0xE231, 0xE230, 0xE00F, 0xE14C, 0xE111, 0xE425,
    0xE001, 0xE002, 0xE005, 0xE004, 0xE04E, 0xE11C, 0xE003, 0xE04A, 0xE04B, 0xE049, 0xE048, 0xE04C,
    0xE13D, 0xE43E, 0xE04F, 0xE052, 0xE053, 0xE524, 0xE52C, 0xE52A, 0xE531, 0xE050, 0xE527, 0xE051,
    0xE10B, 0xE52B, 0xE52F, 0xE109, 0xE528, 0xE01A, 0xE52D, 0xE521, 0xE52E, 0xE055, 0xE525, 0xE10A,
    0xE522, 0xE054, 0xE520, 0xE032, 0xE303, 0xE307, 0xE308, 0xE437, 0xE445, 0xE11B, 0xE448, 0xE033,
    0xE112, 0xE325, 0xE312, 0xE310, 0xE126, 0xE008, 0xE03D, 0xE00C, 0xE12A, 0xE009, 0xE145, 0xE144,
    0xE03F, 0xE116, 0xE10F, 0xE101, 0xE13F, 0xE12F, 0xE311, 0xE113, 0xE30F, 0xE42B, 0xE42A, 0xE018,
    0xE016, 0xE015, 0xE131, 0xE12B, 0xE03C, 0xE041, 0xE322, 0xE10E, 0xE43C, 0xE323, 0xE31C, 0xE034,
    0xE035, 0xE045, 0xE047, 0xE30C, 0xE044, 0xE120, 0xE33B, 0xE33F, 0xE344, 0xE340, 0xE147, 0xE33A,
    0xE34B, 0xE345, 0xE01D, 0xE10D, 0xE136, 0xE435, 0xE252, 0xE132, 0xE138, 0xE139, 0xE332, 0xE333,
    0xE24E, 0xE24F, 0xE537};
constexpr int64_t kFallbackKey = 1;
constexpr double kJpegQuality = 0.7;

constexpr std::string_view kDigits = "0123456789";
// The order has no meaning, since the string is only searched. As a fixed ASCII list it does not
// depend on the locale, and no byte of a multi-byte UTF-8 character matches it.
constexpr std::string_view kLetters = "QWERTYUIOPLKJHGFDSAZXCVBNMqwertyuioplkjhgfdsazxcvbnm";

// True for an empty text, as no character fails. The checks built on it inherit this, so a caller
// that needs at least one character has to test for that itself.
bool allIn(std::string_view text, std::string_view allowed) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters of an e-mail address's parts.
bool isMailCharacter(char c) {
  // "@" is not in the list; verifyEmail relies on this to refuse a second one.
  return isDigit(c) || kLetters.find(c) != std::string_view::npos ||
         std::string_view("._%+-").find(c) != std::string_view::npos;
}

bool startsWith(std::string_view bytes, std::initializer_list<uint8_t> prefix) {
  // The size test comes first so that short data is not read past its end. The cast is needed
  // where char is signed: a byte 0xFF would otherwise compare as -1 and not match 255.
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](uint8_t want, char have) { return static_cast<uint8_t>(have) == want; });
}

// Writes under a temporary name and renames, so a failure while writing leaves an earlier file at
// `path` as it was.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".writing";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing pushes the buffered bytes out while the result can still be tested; a full disk
    // noticed only when the stream closes would go unseen.
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) std::filesystem::remove(temporary, error);
  return !error;
}

}  // namespace

std::shared_ptr<UIImage> CommonTools::createImageWithColor(const UIColor& color) {
  const CGRect rect = CGRectMake(0, 0, 1, 1);
  // One point at scale 1 is a single pixel. The context is not opaque, so a translucent colour
  // keeps its alpha.
  UIGraphicsBeginImageContextWithOptions(rect.size, /*opaque=*/false, /*scale=*/1);
  color.setFill();
  UIRectFill(rect);
  std::shared_ptr<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

std::string CommonTools::getExpressionById(int64_t number) {
  const int64_t count = static_cast<int64_t>(std::size(kKeyboardCodes));
  // A number outside the table, negative ones included, becomes key 1 (0xE056), so the lookup
  // stays within bounds.
  const int64_t key = (number < 0 || number >= count) ? kFallbackKey : number;
  const char32_t code = kKeyboardCodes[key];
  // Every keyboard code lies in the private-use area: three bytes of UTF-8.
  std::string text;
  // Splits the code into 4, 6 and 6 bits: 0xE415 gives the bytes EE 90 95. The pattern holds only
  // for codes from 0x800 to 0xFFFF, so a table entry outside that range would need another
  // encoding.
  text += static_cast<char>(0xE0 | (code >> 12));
  text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  text += static_cast<char>(0x80 | (code & 0x3F));
  return text;
}

std::string CommonTools::getExpressionStrById(int64_t number) {
  static const EmojiConvertor& converter = EmojiConvertor::sharedInstance();
  // A private-use character has no standard meaning, hence the conversion for text that is to be
  // read as Unicode emoji.
  return converter.convertEmojiSoftbankToUnicode(getExpressionById(number));
}

namespace {

// `image` drawn to fill a new picture of `size` points at scale 1, centred (then moved by
// `shift`), the overflow cut.
std::shared_ptr<UIImage> drawnToFill(const UIImage& image, CGSize size,
                                     CGPoint shift = CGPointZero) {
  const CGSize own = image.size();
  // Both sides are divisors below, so an empty picture is refused first.
  if (own.width <= 0 || own.height <= 0) return nullptr;
  CGRect drawn;
  // A picture relatively taller than the target is fitted by width and cut above and below: 100 x
  // 300 into 60 x 60 is drawn 180 high from y = -60. Otherwise it is fitted by height: 300 x 100
  // is drawn 180 wide from x = -60.
  if (own.height / own.width > size.height / size.width) {
    const CGFloat height = size.width * own.height / own.width;
    drawn = CGRectMake(0, (size.height - height) / 2, size.width, height);
  } else {
    const CGFloat width = size.height * own.width / own.height;
    drawn = CGRectMake((size.width - width) / 2, 0, width, size.height);
  }
  // Contexts form a stack, so each begin needs its end, and the picture has to be fetched between
  // the two.
  UIGraphicsBeginImageContextWithOptions(size, /*opaque=*/false, /*scale=*/1);
  image.drawInRect(CGRectOffset(drawn, shift.x, shift.y));
  std::shared_ptr<UIImage> scaled = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return scaled;
}

}  // namespace

std::shared_ptr<UIImage> CommonTools::compressImage(const std::shared_ptr<UIImage>& image,
                                                    CGSize size) {
  if (!image || size.width <= 0 || size.height <= 0) return nullptr;
  const UIImageOrientation orientation = image->imageOrientation();
  // A picture already stored at that size comes out as it is: drawing it would only copy it, into
  // two new buffers of its size.
  if (orientation == UIImageOrientationUp && !image->isPlaceholder() && image->scale() == 1 &&
      image->capInsets() == UIEdgeInsetsZero && image->pixelWidth() == size.width &&
      image->pixelHeight() == size.height) {
    return image;
  }
  // These are drawn directly because the route below hands on only pixels, scale and orientation,
  // which would lose the cap insets.
  if (orientation == UIImageOrientationUp || image->isPlaceholder() ||
      image->capInsets() != UIEdgeInsetsZero) {
    return drawnToFill(*image, size);
  }
  // A turned picture is scaled as stored onto the canvas turned back, and only the small result
  // is turned upright: filling and centring come out the same either way. The partly covered
  // pixels a fractional size leaves at the canvas's far edge must land there once turned: along a
  // stored axis the turn reverses, the picture moves by them.
  const bool sideways = UIImageOrientationIsSideways(orientation);
  // A quarter turn swaps the sides: for a result of 60 x 80 the canvas is 80 x 60.
  const CGSize canvas = sideways ? CGSizeMake(size.height, size.width) : size;
  // Down and RightMirrored are in both lists because they reverse both stored axes; UpMirrored
  // reverses x alone.
  const bool reversesX =
      orientation == UIImageOrientationDown || orientation == UIImageOrientationLeft ||
      orientation == UIImageOrientationUpMirrored || orientation == UIImageOrientationRightMirrored;
  const bool reversesY = orientation == UIImageOrientationDown ||
                         orientation == UIImageOrientationRight ||
                         orientation == UIImageOrientationDownMirrored ||
                         orientation == UIImageOrientationRightMirrored;
  // The part of the last pixel that a fractional side leaves uncovered: 99.5 gives 0.5, a whole
  // number gives 0 and thus no shift.
  auto spare = [](CGFloat points) { return std::max<CGFloat>(1, std::ceil(points)) - points; };
  const CGPoint shift =
      CGPointMake(reversesX ? spare(canvas.width) : 0, reversesY ? spare(canvas.height) : 0);
  // Marked as upright so that drawing does not turn the stored pixels; the real orientation is put
  // back on the scaled result.
  auto stored = UIImage::imageWithCGImage(image, image->scale(), UIImageOrientationUp);
  auto scaled = drawnToFill(*stored, canvas, shift);
  return scaled ? UIImageUpright(UIImage::imageWithCGImage(scaled, 1, orientation)) : nullptr;
}

bool CommonTools::writeImage(const std::shared_ptr<UIImage>& image, const std::string& path) {
  if (!image || path.empty()) return false;
  // The comparison is exact: "a.png" is written as PNG, while "a.PNG" or any other ending gets
  // JPEG, which keeps no transparency.
  const bool png = std::filesystem::path(path).extension() == ".png";
  const std::vector<uint8_t> bytes =
      png ? UIImagePNGRepresentation(image) : UIImageJPEGRepresentation(image, kJpegQuality);
  // An encoding without bytes stops here, before the file at `path` is touched.
  if (bytes.empty()) return false;
  return writeAtomically(path, bytes);
}

// Each signature starts with a different byte or differs only within one type, so the order of the
// tests does not affect the answer. Empty or too short data falls through to unknown. Nothing
// after the signature is examined, so a match does not show that the picture can be decoded.
int CommonTools::getImageTypeByData(const std::vector<uint8_t>& data) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (startsWith(bytes, {0xFF, 0xD8})) return kImageTypeJPEG;
  if (startsWith(bytes, {0x47, 0x49, 0x46, 0x38, 0x37, 0x61}) ||
      startsWith(bytes, {0x47, 0x49, 0x46, 0x38, 0x39, 0x61})) {
    return kImageTypeGIF;
  }
  if (startsWith(bytes, {0x42, 0x4D})) return kImageTypeBMP;
  if (startsWith(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return kImageTypePNG;
  return kImageTypeUnknown;
}

bool CommonTools::isNumberCharaterString(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return isDigit(c) || kLetters.find(c) != std::string_view::npos;
  });
}

bool CommonTools::isCharaterString(std::string_view text) { return allIn(text, kLetters); }

bool CommonTools::isNumberString(std::string_view text) { return allIn(text, kDigits); }

bool CommonTools::isValidSmsString(std::string_view text) { return allIn(text, "0123456789+"); }

bool CommonTools::hasillegalString(std::string_view text) {
  // Tested apart because the all_of below would be true for an empty text.
  if (text.empty()) return false;
  const std::u16string marks = platform::Text::utf16(kIllegalMarks);
  const std::u16string units = platform::Text::utf16(text);
  // Every unit has to be among the marks: a single other character makes the answer false.
  return std::all_of(units.begin(), units.end(),
                     [&](char16_t unit) { return marks.find(unit) != std::u16string::npos; });
}

// The whole text is one or more address characters, "@", then a domain of address characters
// holding a "." that is neither its first nor its last character.
bool CommonTools::verifyEmail(std::string_view text) {
  const size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  if (!std::all_of(local.begin(), local.end(), isMailCharacter)) return false;
  // Three characters are the least that can hold a dot between two others; the test also keeps
  // size() - 2 below from wrapping around.
  if (domain.size() < 3 || !std::all_of(domain.begin(), domain.end(), isMailCharacter)) {
    return false;
  }
  return domain.substr(1, domain.size() - 2).find('.') != std::string_view::npos;
}

// Looks for three digits in a row anywhere in the text: "ab123" passes, "12-34" does not, because
// any other character sets the run back to 0.
bool CommonTools::verifyPhone(std::string_view text) {
  size_t run = 0;
  for (char c : text) {
    run = isDigit(c) ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

bool CommonTools::verifyMobilePhone(std::string_view text) {
  // The length is tested first, so front() is not reached for an empty text.
  return text.size() == 11 && text.front() == '1' && allIn(text, kDigits);
}

// Fields are padded to two digits and leading units left out: 59 gives "59秒", 65 gives "01分05秒",
// 3661 gives "01小时01分01秒". Hours are not folded into days and may take more digits. A negative
// value takes the first branch, so -5 gives "-5秒".
std::string CommonTools::getTimeString(int64_t seconds) {
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%02lld秒", static_cast<long long>(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%02lld分%02lld秒", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(
        text, sizeof text, "%02lld小时%02lld分%02lld秒", static_cast<long long>(seconds / 3600),
        static_cast<long long>(seconds % 3600 / 60), static_cast<long long>(seconds % 60));
  }
  return text;
}

// Removes at most one prefix and changes nothing else: "+86123" and "0086123" give "123", "86123"
// stays whole, and spaces or dashes are kept.
std::string CommonTools::cleanPhone(std::string_view phone) {
  if (phone.starts_with("+86")) return std::string(phone.substr(3));
  if (phone.starts_with("0086")) return std::string(phone.substr(4));
  return std::string(phone);
}

std::string CommonTools::base64forData(const std::vector<uint8_t>& data) {
  // The view carries its length, so zero bytes in the data do not end it early, and no copy is
  // made to build it.
  return platform::Base64::encode(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
