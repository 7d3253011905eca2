/*
 * Checks the chat module's shared tools against fixed expected values: emoji codes, image types,
 * text checks, durations, phone cleaning, base64, image scaling and writing, and the pinyin of
 * names. Table-driven cases put a label or number into the failure trace, so a failing row can be
 * found. The image cases draw or compute a small picture, pass it through compressImage or
 * writeImage, and read back pixels or file bytes. getImageTypeByData thus also judges what
 * writeImage wrote. Pixel values read as 0xAARRGGBB.
 */
#include "app/ChatRoom/CommonTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ChatRoom/EmojiConvertor.h"
#include "app/ChatRoom/NSStringCharacters.h"
#include "app/ChatRoom/NSStringContainsString.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageUpright.h"

namespace {

// Encodes one code point as three UTF-8 bytes, which is right for 0x800 to 0xFFFF and so covers
// the codes used here. For 0xE415 the top four bits give 0xEE, the middle six 0x90 and the low six
// 0x95.
std::string pua(char32_t c) {
  std::string out;
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

TEST(CommonTools, KeyboardNumbersGiveTheirEmoji) {
  const EmojiConvertor& converter = EmojiConvertor::sharedInstance();
  struct Case {
    int64_t number;
    char32_t code;
  };
  // Numbers 171 and -1 lie just outside the range and fall back to the code of number 1. Number 50
  // lies inside it and is expected to give that same code, so a code does not lead back to a
  // single number.
  for (Case c : {Case{0, 0xE415},
                 {1, 0xE056},
                 {50, 0xE056},
                 {171, 0xE056},
                 {-1, 0xE056},
                 {167, 0xE333},
                 {168, 0xE24E},
                 {169, 0xE24F},
                 {170, 0xE537}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(CommonTools::getExpressionById(c.number), pua(c.code));
    EXPECT_EQ(CommonTools::getExpressionStrById(c.number),
              converter.convertEmojiSoftbankToUnicode(pua(c.code)));
  }
  // The loop compares with the converter itself and would pass if both were wrong together. These
  // two literals pin one converted code and one that comes back unchanged.
  EXPECT_EQ(CommonTools::getExpressionStrById(0), "\xF0\x9F\x98\x84");  // U+1F604
  EXPECT_EQ(CommonTools::getExpressionStrById(169), pua(0xE24F));       // no pair: unchanged
}

TEST(CommonTools, ImageTypesByTheirLeadingBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int type;
  };
  // The near misses fix how much of each signature counts: two bytes are enough for JPEG, GIF
  // needs a 7 or 9 in its version, and PNG needs its eighth byte to match. Input shorter than a
  // signature must give the unknown type.
  const Case cases[] = {
      {"JPEG, two bytes", {0xFF, 0xD8}, CommonTools::kImageTypeJPEG},
      {"GIF87a", {'G', 'I', 'F', '8', '7', 'a', 0}, CommonTools::kImageTypeGIF},
      {"GIF89a", {'G', 'I', 'F', '8', '9', 'a'}, CommonTools::kImageTypeGIF},
      {"GIF88a", {'G', 'I', 'F', '8', '8', 'a'}, CommonTools::kImageTypeUnknown},
      {"BMP", {'B', 'M', 0, 0}, CommonTools::kImageTypeBMP},
      {"PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, CommonTools::kImageTypePNG},
      {"PNG with a wrong eighth byte",
       {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B},
       CommonTools::kImageTypeUnknown},
      {"too short", {0xFF}, CommonTools::kImageTypeUnknown},
      {"empty", {}, CommonTools::kImageTypeUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CommonTools::getImageTypeByData(c.bytes), c.type);
  }
}

TEST(CommonTools, InputChecks) {
  struct Case {
    bool (*check)(std::string_view);
    const char* what;
    const char* text;
    bool expected;
  };
  // Empty text passes isNumberString but fails hasillegalString, so callers must test for
  // emptiness themselves where it matters. The CJK rows hold multi-byte UTF-8: such a character
  // must not count as a letter, and full-width marks must be recognised whole.
  const Case cases[] = {
      {CommonTools::isNumberString, "digits", "0123", true},
      {CommonTools::isNumberString, "empty", "", true},
      {CommonTools::isNumberString, "a letter", "12a", false},
      {CommonTools::isNumberCharaterString, "letters and digits", "ab12Z", true},
      {CommonTools::isNumberCharaterString, "a CJK character", "ab中", false},
      {CommonTools::isCharaterString, "letters", "abXY", true},
      {CommonTools::isCharaterString, "a digit", "ab1", false},
      {CommonTools::isValidSmsString, "a plus", "+8613800", true},
      {CommonTools::isValidSmsString, "a dash", "138-00", false},
      {CommonTools::hasillegalString, "empty", "", false},
      {CommonTools::hasillegalString, "marks only", "?？！……", true},
      {CommonTools::hasillegalString, "a letter and a mark", "a?", false},
      {CommonTools::verifyEmail, "an address", "A.b+c@Mail-1.example.com", true},
      {CommonTools::verifyEmail, "no dot in the domain", "a@localhost", false},
      {CommonTools::verifyEmail, "a dot at the domain's end", "a@host.", false},
      {CommonTools::verifyEmail, "two @", "a@b@c.d", false},
      {CommonTools::verifyEmail, "nothing before @", "@b.cd", false},
      {CommonTools::verifyPhone, "three digits after letters", "ab123", true},
      {CommonTools::verifyPhone, "two digits", "a12b34", false},
      {CommonTools::verifyMobilePhone, "eleven digits", "13812345678", true},
      {CommonTools::verifyMobilePhone, "twelve digits", "138123456789", false},
      {CommonTools::verifyMobilePhone, "not a 1 first", "23812345678", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.check(c.text), c.expected) << c.text;
  }
}

TEST(CommonTools, DurationsPhonesAndBase64) {
  EXPECT_EQ(CommonTools::getTimeString(59), "59秒");
  EXPECT_EQ(CommonTools::getTimeString(5), "05秒");
  EXPECT_EQ(CommonTools::getTimeString(61), "01分01秒");
  // 3661 is 1 x 3600 + 1 x 60 + 1, so each of the three fields shows 01.
  EXPECT_EQ(CommonTools::getTimeString(3661), "01小时01分01秒");
  EXPECT_EQ(CommonTools::cleanPhone("+8613812345678"), "13812345678");
  EXPECT_EQ(CommonTools::cleanPhone("008613812345678"), "13812345678");
  // A bare "86" without "+" or "00" stays, since it may be the start of the number itself.
  EXPECT_EQ(CommonTools::cleanPhone("8613812345678"), "8613812345678");
  // Two bytes are 16 bits, which fill three base64 characters (19 T, 22 W, 4 E), and one "=" pads
  // the group to four.
  EXPECT_EQ(CommonTools::base64forData({'M', 'a'}), "TWE=");
  EXPECT_EQ(CommonTools::base64forData({}), "");
  EXPECT_TRUE(NSStringContainsString::myContainsString("fireMessage", "Message"));
  // An empty search text counts as not contained, unlike std::string::find, which would report it
  // at position 0.
  EXPECT_FALSE(NSStringContainsString::myContainsString("fireMessage", ""));
}

TEST(CommonTools, ImagesAreScaledByPixelsAndWrittenByExtension) {
  // A 40 x 20 image, red on its left half and blue on its right half.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 20), /*opaque=*/true, /*scale=*/1);
  UIColor::redColor().setFill();
  UIRectFill(CGRectMake(0, 0, 20, 20));
  UIColor::blueColor().setFill();
  UIRectFill(CGRectMake(20, 0, 20, 20));
  std::shared_ptr<UIImage> wide = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();

  // Into a square: drawn 20 high and 40 wide, centred, the sides cut.
  std::shared_ptr<UIImage> square = CommonTools::compressImage(wide, CGSizeMake(10, 10));
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->pixelWidth(), 10);
  EXPECT_EQ(square->pixelHeight(), 10);
  // The factor is the larger of 10/40 and 10/20, so 0.5: the picture becomes 20 x 10 and loses
  // five pixels on each side. Pixel 1 then comes from about column 12, which is red, and pixel 8
  // from about column 26, which is blue.
  EXPECT_EQ(square->pixelAt(1, 5), 0xFFFF0000u);
  EXPECT_EQ(square->pixelAt(8, 5), 0xFF0000FFu);
  // Into the same proportions: filled exactly.
  std::shared_ptr<UIImage> half = CommonTools::compressImage(wide, CGSizeMake(20, 10));
  EXPECT_EQ(half->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(half->pixelAt(19, 9), 0xFF0000FFu);

  platform::test::TemporaryFolder folder;
  // Reads the whole file. A file that cannot be opened gives an empty vector, which
  // getImageTypeByData reports as unknown, so the type checks below would fail too.
  const auto headOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(CommonTools::writeImage(wide, folder.path() + "/a.png"));
  EXPECT_EQ(CommonTools::getImageTypeByData(headOf(folder.path() + "/a.png")),
            CommonTools::kImageTypePNG);
  // The extension is compared with its case, so "PNG" takes the JPEG branch and the bytes do not
  // match the name.
  ASSERT_TRUE(CommonTools::writeImage(wide, folder.path() + "/b.PNG"));
  EXPECT_EQ(CommonTools::getImageTypeByData(headOf(folder.path() + "/b.PNG")),
            CommonTools::kImageTypeJPEG);
  EXPECT_FALSE(CommonTools::writeImage(wide, ""));
  EXPECT_FALSE(CommonTools::writeImage(nullptr, folder.path() + "/c.png"));
  // The folder "missing" does not exist, and the write is expected to fail rather than create it.
  EXPECT_FALSE(CommonTools::writeImage(wide, folder.path() + "/missing/d.png"));
  EXPECT_FALSE(
      CommonTools::writeImage(UIImage::placeholderNamed("none"), folder.path() + "/e.jpg"));

  std::shared_ptr<UIImage> dot = CommonTools::createImageWithColor(UIColor::greenColor());
  EXPECT_EQ(dot->pixelWidth(), 1);
  EXPECT_EQ(dot->pixelAt(0, 0), 0xFF00FF00u);
}

// A turned picture scaled as stored and turned afterwards matches the picture turned first and
// then scaled, in every orientation, into proportions of its own and others (cut both ways).
TEST(CommonTools, TurnedImagesScaleAsTurnedFirst) {
  // 48 x 30 stored pixels: four coloured quadrants, a gradient across each.
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Quadrants run 0 and 1 along the top, 2 and 3 below. The splits at 20 of 48 and 12 of 30
      // are off centre, so a wrong turn or mirroring moves the borders as well as the colours.
      const uint32_t quadrant = (x < 20 ? 0 : 1) + (y < 12 ? 0 : 2);
      const uint32_t colours[] = {0xFFE00000u, 0xFF00C000u, 0xFF0000F0u, 0xFFF0F0F0u};
      // x * 2 reaches 94 and y * 3 reaches 87, so each gradient stays within its own byte and
      // leaves alpha at 0xFF. At x = 10, y = 5 the pixel is 0xFFE0140F.
      pixels.push_back(colours[quadrant] | uint32_t(x * 2) << 8 | uint32_t(y * 3));
    }
  }
  const auto stored = UIImage::imageWithPixels(48, 30, pixels);
  // The last ones leave partly covered pixels at the far edges.
  const CGSize sizes[] = {CGSizeMake(12, 20), CGSizeMake(20, 12), CGSizeMake(9, 9),
                          CGSizeMake(7.5, 16), CGSizeMake(18.5, 6.25)};
  // Counts through the enum by value, which relies on the orientations being numbered without gaps
  // from 0 to RightMirrored.
  for (int o = 0; o <= int(UIImageOrientationRightMirrored); ++o) {
    auto turned = UIImage::imageWithCGImage(stored, 1, UIImageOrientation(o));
    for (const CGSize size : sizes) {
      SCOPED_TRACE(::testing::Message()
                   << "orientation " << o << ", " << size.width << "x" << size.height);
      auto scaled = CommonTools::compressImage(turned, size);
      auto reference = CommonTools::compressImage(UIImageUpright(turned), size);
      ASSERT_TRUE(scaled && reference);
      // The turn must already be in the pixels. A result that still carried an orientation would
      // be turned a second time when drawn.
      EXPECT_EQ(scaled->imageOrientation(), UIImageOrientationUp);
      // A fractional size rounds up to whole pixels: 7.5 points give 8 and 18.5 give 19.
      EXPECT_EQ(scaled->pixelWidth(), int64_t(std::ceil(size.width)));
      ASSERT_EQ(scaled->pixelWidth(), reference->pixelWidth());
      ASSERT_EQ(scaled->pixelHeight(), reference->pixelHeight());
      int worst = 0;
      for (int y = 0; y < scaled->pixelHeight(); ++y) {
        for (int x = 0; x < scaled->pixelWidth(); ++x) {
          // Shifts 0, 8, 16 and 24 pick blue, green, red and alpha in turn.
          for (int shift = 0; shift < 32; shift += 8) {
            const int a = int(scaled->pixelAt(x, y) >> shift & 0xFF);
            const int b = int(reference->pixelAt(x, y) >> shift & 0xFF);
            worst = std::max(worst, std::abs(a - b));
          }
        }
      }
      // The two paths resample in a different order, so rounding may differ by up to 2 steps of
      // 255 in a channel. Checking the largest difference gives one result per image instead of
      // one per pixel.
      EXPECT_LE(worst, 2);
    }
  }
}

// Latin text keeps its case in the pinyin, while the initial is upper-cased and loses its accent,
// as with "émile". An empty name gives an empty initial, so callers cannot count on having a
// character.
TEST(NSStringCharacters, PinyinAndInitialOfNames) {
  EXPECT_EQ(NSStringCharacters::pinyinOfName("张三"), "zhang san");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName("张三"), "Z");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName("李"), "L");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName("émile"), "E");
  EXPECT_EQ(NSStringCharacters::pinyinOfName("Tom"), "Tom");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName(""), "");
}

}  // namespace
