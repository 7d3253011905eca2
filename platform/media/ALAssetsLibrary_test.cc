#include "platform/media/ALAssetsLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/UIImage.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace {

using platform::ALAsset;
using platform::ALAssetsGroup;
using platform::ALAssetsLibrary;
using platform::test::addAlbumFile;
using platform::test::addAlbumPicture;

constexpr auto kPatience = std::chrono::seconds(10);

struct Reported {
  std::vector<std::shared_ptr<ALAssetsGroup>> groups;
  bool ended = false;
  std::string failure;
};

Reported enumerate(uint32_t types = platform::ALAssetsGroupAll) {
  auto reported = std::make_shared<Reported>();
  ALAssetsLibrary library;
  library.enumerateGroupsWithTypes(
      types,
      [reported](const std::shared_ptr<ALAssetsGroup>& group, bool&) {
        if (group) {
          reported->groups.push_back(group);
        } else {
          reported->ended = true;
        }
      },
      [reported](const std::string& error) { reported->failure = error; });
  EXPECT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return reported->ended || !reported->failure.empty(); }, kPatience));
  return *reported;
}

std::vector<std::string> names(const Reported& reported) {
  std::vector<std::string> result;
  for (const auto& group : reported.groups) {
    result.push_back(group->valueForProperty(ALAssetsGroup::ALAssetsGroupPropertyName));
  }
  return result;
}

class ALAssetsLibraryTest : public ::testing::Test {
 protected:
  platform::test::ScopedTemporaryHome home;
};

TEST_F(ALAssetsLibraryTest, ReportsAlbumsInNameOrderThenTheCameraAlbumThenNull) {
  EXPECT_TRUE(enumerate().groups.empty());  // no albums folder yet
  addAlbumPicture(ALAssetsLibrary::kCameraAlbum, "a.png", 0xFF00FF00);
  addAlbumPicture("Z", "1.png", 0xFFFF0000);
  addAlbumPicture("X", "1.png", 0xFF0000FF);
  addAlbumPicture("Y", "1.png", 0xFF00FF00);
  Reported all = enumerate();
  EXPECT_EQ(names(all), (std::vector<std::string>{"X", "Y", "Z", ALAssetsLibrary::kCameraAlbum}));
  EXPECT_EQ(names(enumerate(platform::ALAssetsGroupSavedPhotos)),
            std::vector<std::string>{ALAssetsLibrary::kCameraAlbum});
}

TEST_F(ALAssetsLibraryTest, AlbumHoldsOnlyPicturesThatDecodeOldestFirst) {
  addAlbumPicture("X", "b.png", 0xFF0000FF, 600, 300);
  addAlbumPicture("X", "a.png", 0xFFFF0000, 10, 20);
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/X/c.jpg") << "not a picture";
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/X/d.png");
  std::filesystem::create_directories(ALAssetsLibrary::albumsFolder() + "/Empty");
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/Empty/x.png") << "\x89PNG broken";

  Reported all = enumerate();
  ASSERT_EQ(all.groups.size(), 2u);
  EXPECT_EQ(all.groups[0]->numberOfAssets(), 0);
  EXPECT_EQ(all.groups[0]->posterImage(), nullptr);
  const auto& album = all.groups[1];
  ASSERT_EQ(album->numberOfAssets(), 2);
  std::vector<std::shared_ptr<ALAsset>> assets;
  album->enumerateAssetsUsingBlock(
      [&](const std::shared_ptr<ALAsset>& asset, int64_t, bool&) { assets.push_back(asset); });
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0]->fullScreenImage()->pixelAt(5, 5), 0xFFFF0000u);
  auto wide = assets[1]->fullScreenImage();
  EXPECT_EQ(wide->pixelWidth(), 600);  // fits the 750-pixel-wide screen as it is
  auto thumbnail = assets[1]->thumbnail();
  EXPECT_EQ(thumbnail->pixelWidth(), ALAsset::kThumbnailPixels);
  EXPECT_EQ(thumbnail->pixelHeight(), ALAsset::kThumbnailPixels / 2);
  EXPECT_EQ(album->posterImage(), thumbnail);  // the newest picture's

  int64_t visited = 0;
  album->enumerateAssetsUsingBlock([&](const std::shared_ptr<ALAsset>&, int64_t, bool& stop) {
    ++visited;
    stop = true;
  });
  EXPECT_EQ(visited, 1);
}

// Pictures of 5792 x 5792 (134 MB each decoded) in small files: complete ones, and 220-byte ones
// whose scan data stops after 76 bytes.
void addLargeAlbums() {
  const std::vector<uint8_t> whole = testbed::GreyJpeg(5792, 5792);
  const std::vector<uint8_t> cut = testbed::CutGreyJpeg(5792, 5792, 76, /*endMarker=*/false);
  for (int i = 0; i < 4; ++i) addAlbumFile("Large", std::to_string(i) + ".jpg", whole);
  for (int i = 0; i < 10; ++i) addAlbumFile("Cut", std::to_string(i) + ".jpg", cut);
}

// An album is listed from its files' headers and its thumbnails decode at thumbnail size: large
// pictures cost the library a few megabytes, not their decoded size, and it keeps only
// thumbnails.
TEST_F(ALAssetsLibraryTest, LargePicturesLoadAtThumbnailSizeAndNoneIsKeptWhole) {
  constexpr int64_t kSmallGrowth = (int64_t{30} << 20) * platform::test::kSanitizedMemoryScale;
  addLargeAlbums();
  addAlbumPicture("Good", "1.png", 0xFF0000FF, 600, 300);
  Reported all;
  const int64_t growth = testbed::PeakMemoryGrowth([&] { all = enumerate(); });
  ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
  EXPECT_LT(growth, kSmallGrowth);
  ASSERT_EQ(names(all), (std::vector<std::string>{"Cut", "Good", "Large"}));
  EXPECT_EQ(all.groups[0]->numberOfAssets(), 0);  // headers of pictures, data of none
  ASSERT_EQ(all.groups[2]->numberOfAssets(), 4);
  std::vector<std::shared_ptr<ALAsset>> assets;
  all.groups[2]->enumerateAssetsUsingBlock(
      [&](const std::shared_ptr<ALAsset>& asset, int64_t, bool&) { assets.push_back(asset); });
  for (const auto& asset : assets) {
    EXPECT_EQ(asset->thumbnail()->pixelWidth(), ALAsset::kThumbnailPixels);
    EXPECT_EQ(asset->thumbnail()->pixelHeight(), ALAsset::kThumbnailPixels);
  }

  // The full-screen image is made at the screen's size, and lives only while it is used.
  std::weak_ptr<UIImage> released;
  const int64_t shownGrowth = testbed::PeakMemoryGrowth([&] {
    auto shown = assets[0]->fullScreenImage();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 750);  // the 375-point screen at scale 2
    EXPECT_EQ(shown->pixelHeight(), 750);
    EXPECT_EQ(assets[0]->fullScreenImage(), shown);
    released = shown;
  });
  EXPECT_LT(shownGrowth, kSmallGrowth);
  EXPECT_TRUE(released.expired()) << "the asset keeps its full-screen image";
}

// The picker's list reads headers only: it names the cut pictures too, and decodes nothing.
TEST_F(ALAssetsLibraryTest, PictureListReadsHeadersOnly) {
  addLargeAlbums();
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/Cut/notes.txt") << "no picture";
  std::vector<std::string> paths;
  const int64_t growth =
      testbed::PeakMemoryGrowth([&] { paths = ALAssetsLibrary::allPicturePaths(); });
  EXPECT_EQ(paths.size(), 14u);
  ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
  EXPECT_LT(growth, int64_t{8} << 20);
}

// A camera picture stored 400 x 200 and turned a quarter is shown 200 x 400: its thumbnail and
// full-screen image keep the shown proportions.
TEST_F(ALAssetsLibraryTest, TurnedPicturesKeepTheirShownProportions) {
  auto stored = platform::test::solidPicture(0xFF0000FF, 400, 200);
  addAlbumFile("X", "turned.jpg",
               UIImageJPEGRepresentation(
                   UIImage::imageWithCGImage(stored, 1, UIImageOrientationRight), 0.9));
  Reported all = enumerate();
  ASSERT_EQ(all.groups.size(), 1u);
  std::shared_ptr<ALAsset> asset;
  all.groups[0]->enumerateAssetsUsingBlock(
      [&](const std::shared_ptr<ALAsset>& found, int64_t, bool&) { asset = found; });
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->thumbnail()->size(), CGSizeMake(75, 150));
  EXPECT_EQ(asset->fullScreenImage()->size(), CGSizeMake(200, 400));
}

TEST_F(ALAssetsLibraryTest, SavedPictureBecomesTheCameraAlbumsNewest) {
  addAlbumPicture(ALAssetsLibrary::kCameraAlbum, "IMG_000001.jpg", 0xFF00FF00);
  ALAssetsLibrary library;
  std::string saved;
  std::string failure = "not called";
  library.writeImageToSavedPhotosAlbum(platform::test::solidPicture(0xFF0000FF, 16, 16),
                                       [&](const std::string& path, const std::string& error) {
                                         saved = path;
                                         failure = error;
                                       });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !saved.empty(); }, kPatience));
  EXPECT_EQ(failure, "");
  Reported all = enumerate();
  ASSERT_EQ(all.groups.size(), 1u);
  ASSERT_EQ(all.groups[0]->numberOfAssets(), 2);
  std::shared_ptr<ALAsset> newest;
  all.groups[0]->enumerateAssetsUsingBlock(
      [&](const std::shared_ptr<ALAsset>& asset, int64_t, bool&) { newest = asset; });
  EXPECT_EQ(newest->path(), saved);
  const uint32_t pixel = newest->fullScreenImage()->pixelAt(8, 8);
  EXPECT_LT(pixel & 0xFF0000, 0x100000u);  // JPEG keeps blue within a few steps
  EXPECT_GT(pixel & 0xFF, 0xF0u);
}

}  // namespace
