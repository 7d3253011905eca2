#include "platform/uikit/UIImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Settings.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/MissingPictures.h"
#include "platform/uikit/NamedImages.h"
#include "platform/uikit/UIGraphics.h"

namespace {

namespace fs = std::filesystem;

// A picture of `size` points at `scale`: left half red, right half blue.
std::shared_ptr<UIImage> twoColourPicture(CGSize size, CGFloat scale) {
  UIGraphicsBeginImageContextWithOptions(size, false, scale);
  CGContextRef c = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(c, UIColor::redColor());
  CGContextFillRect(c, CGRectMake(0, 0, size.width / 2, size.height));
  CGContextSetFillColorWithColor(c, UIColor::blueColor());
  CGContextFillRect(c, CGRectMake(size.width / 2, 0, size.width / 2, size.height));
  std::shared_ptr<UIImage> image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

class ResourceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("uikit-resources-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_ / "icons");
    platform::Settings::set("resources", folder_.string());
  }
  void TearDown() override {
    platform::Settings::clear("resources");
    UIImage::clearNamedCache();
    fs::remove_all(folder_);
  }
  void write(const fs::path& relative, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_ / relative, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  fs::path folder_;
};

TEST(UIImage, PngAndJpegDataRoundTrip) {
  std::shared_ptr<UIImage> picture = twoColourPicture(CGSizeMake(20, 10), 1);
  ASSERT_EQ(picture->pixelWidth(), 20);
  EXPECT_EQ(picture->pixelAt(2, 5), 0xFFFF0000u);

  auto png = UIImage::imageWithData(UIImagePNGRepresentation(picture));
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->size(), CGSizeMake(20, 10));
  EXPECT_EQ(png->pixelAt(17, 5), 0xFF0000FFu);

  auto jpeg = UIImage::imageWithData(UIImageJPEGRepresentation(picture, 0.9));
  ASSERT_NE(jpeg, nullptr);
  uint32_t red = jpeg->pixelAt(3, 5);
  EXPECT_GT((red >> 16) & 0xFF, 200u);
  EXPECT_LT(red & 0xFF, 60u);

  EXPECT_EQ(UIImage::imageWithData({0x89, 'P', 'N', 'G', 1, 2, 3}), nullptr);
  EXPECT_EQ(UIImage::imageWithData({0xFF, 0xD8, 0xFF, 0, 0}), nullptr);
  EXPECT_EQ(UIImage::imageWithData({}), nullptr);
}

// JPEG keeps no transparency: a picture is written as drawn over white, its transparent parts
// white, its half-transparent ones half their colour and half white.
TEST(UIImage, JpegShowsTransparencyOverWhite) {
  struct Band {
    const char* what;
    uint32_t colour, shown;
  };
  const Band bands[] = {
      {"transparent", 0x00000000, 0xFFFFFFFF},
      {"transparent red", 0x00FF0000, 0xFFFFFFFF},
      {"half-transparent yellow", 0x80FFFF00, 0xFFFFFF7F},
      {"opaque blue", 0xFF0000FF, 0xFF0000FF},
  };
  // Bands of 16 x 16 pixels: each a whole block of the JPEG's colour planes, so that none takes
  // colour from the next.
  constexpr int kSide = 16;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kSide; ++y) {
    for (const Band& band : bands) pixels.insert(pixels.end(), kSide, band.colour);
  }
  auto picture = UIImage::imageWithPixels(kSide * int(std::size(bands)), kSide, pixels);
  auto jpeg = UIImage::imageWithData(UIImageJPEGRepresentation(picture, 1));
  ASSERT_NE(jpeg, nullptr);
  for (size_t i = 0; i < std::size(bands); ++i) {
    const uint32_t shown = jpeg->pixelAt(int64_t(i) * kSide + kSide / 2, kSide / 2);
    for (int shift = 0; shift < 32; shift += 8) {
      SCOPED_TRACE(testing::Message() << bands[i].what << ": " << std::hex << shown);
      EXPECT_NEAR(int((shown >> shift) & 0xFF), int((bands[i].shown >> shift) & 0xFF), 3);
    }
  }
}

TEST(UIImage, JpegLargerThanADrawableSurfaceIsRefused) {
  std::vector<uint8_t> jpeg = UIImageJPEGRepresentation(twoColourPicture(CGSizeMake(8, 8), 1), 0.8);
  // The frame header (FF C0: length, precision, height, width) claims 40000 pixels across,
  // beyond what an image surface can hold.
  size_t frame = 2;
  while (frame + 8 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
  ASSERT_LT(frame + 8, jpeg.size());
  jpeg[frame + 7] = 40000 >> 8;
  jpeg[frame + 8] = 40000 & 0xFF;
  EXPECT_EQ(UIImage::imageWithData(jpeg), nullptr);
}

TEST_F(ResourceFolder, NamedPicturesComeFromTheBundleElsePlaceholders) {
  write("icons/back@2x.png", UIImagePNGRepresentation(twoColourPicture(CGSizeMake(32, 16), 1)));
  write("blue_bg.jpg", UIImageJPEGRepresentation(twoColourPicture(CGSizeMake(8, 8), 1), 0.8));
  platform::uikit::forgetMissingPictures();

  auto back = UIImage::imageNamed("back");
  EXPECT_FALSE(back->isPlaceholder());
  EXPECT_EQ(back->scale(), 2);
  EXPECT_EQ(back->size(), CGSizeMake(16, 8));
  EXPECT_EQ(back->name(), "back");
  EXPECT_EQ(UIImage::imageNamed("back"), back);  // cached
  // Named with its extension, the denser file is found all the same.
  auto named = UIImage::imageNamed("back.png");
  EXPECT_FALSE(named->isPlaceholder());
  EXPECT_EQ(named->size(), CGSizeMake(16, 8));

  EXPECT_FALSE(UIImage::imageNamed("blue_bg")->isPlaceholder());

  auto missing = UIImage::imageNamed("正在加载 切图");
  EXPECT_TRUE(missing->isPlaceholder());
  EXPECT_EQ(missing->name(), "正在加载 切图");
  EXPECT_EQ(missing->size(), CGSizeZero);
  EXPECT_EQ(UIImagePNGRepresentation(missing).size(), 0u);

  // The names given a placeholder are listed, sorted, each once; a name asked for again after
  // they were forgotten is listed again though its placeholder was kept.
  NamedImages()("a missing one");
  UIImage::imageNamed("正在加载 切图");
  using Names = std::vector<std::string>;
  EXPECT_EQ(platform::uikit::missingPictures(), (Names{"a missing one", "正在加载 切图"}));
  platform::uikit::forgetMissingPictures();
  EXPECT_EQ(platform::uikit::missingPictures(), Names{});
  UIImage::imageNamed("back");
  UIImage::imageNamed("正在加载 切图");
  EXPECT_EQ(platform::uikit::missingPictures(), Names{"正在加载 切图"});
  platform::uikit::forgetMissingPictures();
}

TEST_F(ResourceFolder, SeveralLookupsAtOnceReadTheFolderOnceAndAnswerAsImageNamed) {
  write("back.png", UIImagePNGRepresentation(twoColourPicture(CGSizeMake(8, 8), 1)));
  const NamedImages pictures;
  EXPECT_EQ(pictures("back"), UIImage::imageNamed("back"));
  EXPECT_TRUE(pictures("missing")->isPlaceholder());
  const NamedImages::Version version = pictures.version();
  EXPECT_EQ(NamedImages().version(), version);

  // The folder changes after the lookups were made: they keep to theirs, later ones follow.
  const fs::path other = folder_ / "other";
  fs::create_directories(other);
  std::ofstream(other / "back.png", std::ios::binary) << std::string(4, 'x');
  platform::Settings::set("resources", other.string());
  EXPECT_FALSE(pictures("back")->isPlaceholder());
  EXPECT_TRUE(UIImage::imageNamed("back")->isPlaceholder());  // not a picture there
  EXPECT_TRUE(NamedImages()("back")->isPlaceholder());
  EXPECT_NE(NamedImages().version(), version);
  // And back: the first folder's pictures again.
  platform::Settings::set("resources", folder_.string());
  EXPECT_EQ(NamedImages()("back"), pictures("back"));
  EXPECT_EQ(NamedImages().version(), version);
  // Forgotten, they are read anew: what was kept from them is not theirs any more.
  const std::shared_ptr<UIImage> back = pictures("back");
  UIImage::clearNamedCache();
  EXPECT_NE(NamedImages().version(), version);
  EXPECT_NE(NamedImages()("back"), back);
}

TEST(UIImage, StretchableCapsKeepTheirPixels) {
  // 10 x 10: a 4-point red left cap, blue beyond it.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(10, 10), false, 1);
  CGContextRef c = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(c, UIColor::blueColor());
  CGContextFillRect(c, CGRectMake(0, 0, 10, 10));
  CGContextSetFillColorWithColor(c, UIColor::redColor());
  CGContextFillRect(c, CGRectMake(0, 0, 4, 10));
  auto source = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();

  auto capped = source->stretchableImageWithLeftCapWidth(4, 0);
  EXPECT_EQ(capped->leftCapWidth(), 4);
  EXPECT_EQ(capped->capInsets().right, 5);

  UIGraphicsBeginImageContextWithOptions(CGSizeMake(100, 10), false, 1);
  capped->drawInRect(CGRectMake(0, 0, 100, 10));
  auto drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  EXPECT_EQ(drawn->pixelAt(2, 5), 0xFFFF0000u);   // inside the cap
  EXPECT_EQ(drawn->pixelAt(10, 5), 0xFF0000FFu);  // a plain stretch would still be red here
  EXPECT_EQ(drawn->pixelAt(98, 5), 0xFF0000FFu);
}

TEST(UIImage, RenderingModeVariantsAreMadeOncePerModeAndCopiesStartWithout) {
  auto source = twoColourPicture(CGSizeMake(4, 2), 1);
  auto original = source->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal);
  auto templated = source->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
  EXPECT_EQ(original->renderingMode(), UIImageRenderingModeAlwaysOriginal);
  EXPECT_EQ(templated->renderingMode(), UIImageRenderingModeAlwaysTemplate);
  EXPECT_EQ(source->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal), original);
  EXPECT_EQ(original->bitmap(), source->bitmap());
  EXPECT_EQ(source->renderingMode(), UIImageRenderingModeAutomatic);
  // A capped copy has its own variants, which keep its caps.
  auto capped = source->stretchableImageWithLeftCapWidth(1, 0);
  auto cappedOriginal = capped->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal);
  EXPECT_NE(cappedOriginal, original);
  EXPECT_EQ(cappedOriginal->leftCapWidth(), 1);
  EXPECT_EQ(cappedOriginal->renderingMode(), UIImageRenderingModeAlwaysOriginal);
  // So has a variant: back to automatic is a new image, not the source.
  auto back = original->imageWithRenderingMode(UIImageRenderingModeAutomatic);
  EXPECT_NE(back, original);
  EXPECT_EQ(back->renderingMode(), UIImageRenderingModeAutomatic);
  EXPECT_EQ(back->bitmap(), source->bitmap());
}

}  // namespace

namespace {

TEST(UIImage, PixelsInABlockAreThePixelsOneByOne) {
  // 3 x 2 with transparent and half-covered pixels, which come back unpremultiplied.
  const std::vector<uint32_t> pixels = {0xFFFF0000u, 0x80336699u, 0x00000000u,
                                        0x400000FFu, 0xFF00FF00u, 0xC0FFFFFFu};
  auto image = UIImage::imageWithPixels(3, 2, pixels);
  ASSERT_TRUE(image);
  const std::vector<uint32_t> block = image->pixelsIn(1, 0, 2, 2);
  ASSERT_EQ(block.size(), 4u);
  EXPECT_EQ(block, (std::vector<uint32_t>{image->pixelAt(1, 0), image->pixelAt(2, 0),
                                          image->pixelAt(1, 1), image->pixelAt(2, 1)}));
  EXPECT_EQ(image->pixelsIn(0, 0, 3, 2).front(), 0xFFFF0000u);
  EXPECT_EQ(image->pixelsIn(0, 0, 3, 2).back(), image->pixelAt(2, 1));
  EXPECT_TRUE(image->pixelsIn(2, 0, 2, 1).empty()) << "past the right edge";
  EXPECT_TRUE(image->pixelsIn(0, 1, 1, 2).empty()) << "past the bottom";
  EXPECT_TRUE(image->pixelsIn(0, 0, 0, 1).empty());
  EXPECT_TRUE(UIImage::imageNamed("no such picture")->pixelsIn(0, 0, 1, 1).empty());
}

TEST(UIImage, GifShowsItsFirstFrame) {
  // 2 x 1: a red and a blue pixel from a two-colour table; then a truncated copy.
  const std::vector<uint8_t> gif = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, global table of 2
      0xFF, 0, 0, 0, 0, 0xFF,                                // red, blue
      0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                       // image 2 x 1
      2, 2, 0x44, 0x0A, 0,                                   // LZW: clear, 0, 1, end
      0x3B};
  auto image = UIImage::imageWithData(gif);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), CGSizeMake(2, 1));
  EXPECT_EQ(image->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->pixelAt(1, 0), 0xFF0000FFu);
  EXPECT_FALSE(UIImage::imageWithData(std::vector<uint8_t>(gif.begin(), gif.begin() + 12)));
}

}  // namespace
