#include "app/ChatRoom/CommonTools.h"

#include <gtest/gtest.h>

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

namespace {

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
  EXPECT_EQ(CommonTools::getExpressionStrById(0), "\xF0\x9F\x98\x84");  // U+1F604
  EXPECT_EQ(CommonTools::getExpressionStrById(169), pua(0xE24F));       // no pair: unchanged
}

TEST(CommonTools, ImageTypesByTheirLeadingBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int type;
  };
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
  EXPECT_EQ(CommonTools::getTimeString(3661), "01小时01分01秒");
  EXPECT_EQ(CommonTools::cleanPhone("+8613812345678"), "13812345678");
  EXPECT_EQ(CommonTools::cleanPhone("008613812345678"), "13812345678");
  EXPECT_EQ(CommonTools::cleanPhone("8613812345678"), "8613812345678");
  EXPECT_EQ(CommonTools::base64forData({'M', 'a'}), "TWE=");
  EXPECT_EQ(CommonTools::base64forData({}), "");
  EXPECT_TRUE(NSStringContainsString::myContainsString("fireMessage", "Message"));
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
  EXPECT_EQ(square->pixelAt(1, 5), 0xFFFF0000u);
  EXPECT_EQ(square->pixelAt(8, 5), 0xFF0000FFu);
  // Into the same proportions: filled exactly.
  std::shared_ptr<UIImage> half = CommonTools::compressImage(wide, CGSizeMake(20, 10));
  EXPECT_EQ(half->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(half->pixelAt(19, 9), 0xFF0000FFu);

  platform::test::TemporaryFolder folder;
  const auto headOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(CommonTools::writeImage(wide, folder.path() + "/a.png"));
  EXPECT_EQ(CommonTools::getImageTypeByData(headOf(folder.path() + "/a.png")),
            CommonTools::kImageTypePNG);
  ASSERT_TRUE(CommonTools::writeImage(wide, folder.path() + "/b.PNG"));
  EXPECT_EQ(CommonTools::getImageTypeByData(headOf(folder.path() + "/b.PNG")),
            CommonTools::kImageTypeJPEG);
  EXPECT_FALSE(CommonTools::writeImage(wide, ""));
  EXPECT_FALSE(CommonTools::writeImage(nullptr, folder.path() + "/c.png"));
  EXPECT_FALSE(CommonTools::writeImage(wide, folder.path() + "/missing/d.png"));
  EXPECT_FALSE(
      CommonTools::writeImage(UIImage::placeholderNamed("none"), folder.path() + "/e.jpg"));

  std::shared_ptr<UIImage> dot = CommonTools::createImageWithColor(UIColor::greenColor());
  EXPECT_EQ(dot->pixelWidth(), 1);
  EXPECT_EQ(dot->pixelAt(0, 0), 0xFF00FF00u);
}

TEST(NSStringCharacters, PinyinAndInitialOfNames) {
  EXPECT_EQ(NSStringCharacters::pinyinOfName("张三"), "zhang san");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName("张三"), "Z");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName("李"), "L");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName("émile"), "E");
  EXPECT_EQ(NSStringCharacters::pinyinOfName("Tom"), "Tom");
  EXPECT_EQ(NSStringCharacters::firstCharacterOfName(""), "");
}

}  // namespace
