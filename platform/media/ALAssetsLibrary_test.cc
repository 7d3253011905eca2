#include "platform/media/ALAssetsLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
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

constexpr auto kPatience = platform::test::GuardOfWait(std::chrono::seconds(30));

struct Reported {
  std::vector<std::shared_ptr<ALAssetsGroup>> groups;
  bool ended = false;
  std::string failure;
};

std::vector<std::shared_ptr<ALAsset>> assetsOf(const ALAssetsGroup& group) {
  std::vector<std::shared_ptr<ALAsset>> assets;
  group.enumerateAssetsUsingBlock(
      [&](const std::shared_ptr<ALAsset>& asset, int64_t, bool&) { assets.push_back(asset); });
  return assets;
}

// Whether every picture left in the albums has its thumbnail.
bool loaded(const Reported& reported) {
  for (const auto& group : reported.groups) {
    for (const auto& asset : assetsOf(*group)) {
      if (!asset->thumbnail()) return false;
    }
  }
  return true;
}

// The library's albums once reported, and with `load` once every thumbnail is made (or its
// picture dropped).
Reported enumerate(uint32_t types = platform::ALAssetsGroupAll, bool load = true) {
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
  if (load) {
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded(*reported); }, kPatience));
  }
  return *reported;
}

// The asset's full-screen image, once decoded.
std::shared_ptr<UIImage> fullScreenImage(const ALAsset& asset) {
  bool answered = false;
  std::shared_ptr<UIImage> image;
  asset.requestFullScreenImage([&](const std::shared_ptr<UIImage>& made) {
    image = made;
    answered = true;
  });
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, kPatience));
  return image;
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
  addAlbumFile("X", "b2.jpg", testbed::CutGreyJpeg(64, 48, 10, /*endMarker=*/true));
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/X/c.jpg") << "not a picture";
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/X/d.png");
  std::filesystem::create_directories(ALAssetsLibrary::albumsFolder() + "/Empty");
  std::ofstream(ALAssetsLibrary::albumsFolder() + "/Empty/x.png") << "\x89PNG broken";

  Reported all = enumerate();
  ASSERT_EQ(all.groups.size(), 2u);
  EXPECT_EQ(all.groups[0]->numberOfAssets(), 0);
  EXPECT_EQ(all.groups[0]->posterImage(), nullptr);
  const auto& album = all.groups[1];
  ASSERT_EQ(album->numberOfAssets(), 2) << "the cut JPEG is dropped once its thumbnail fails";
  const std::vector<std::shared_ptr<ALAsset>> assets = assetsOf(*album);
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(fullScreenImage(*assets[0])->pixelAt(5, 5), 0xFFFF0000u);
  auto wide = fullScreenImage(*assets[1]);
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

// Albums come as listed from their files' headers, none waiting for a thumbnail; the thumbnails
// follow one by one, the last album's first and each album's newest picture first, each told by
// a notification of its album, and a picture whose thumbnail fails is dropped from its album.
TEST_F(ALAssetsLibraryTest, AlbumsComeAtOnceAndTheirThumbnailsOneByOne) {
  addAlbumPicture("A", "1.png", 0xFF0000FF);
  addAlbumPicture("B", "1.png", 0xFF00FF00);
  addAlbumFile("B", "2.jpg", testbed::CutGreyJpeg(64, 48, 10, /*endMarker=*/true));
  addAlbumPicture("B", "3.png", 0xFFFF0000);
  // At each change: the album changed, how many pictures it holds, and which of the library's
  // pictures have their thumbnails.
  struct Change {
    std::string album;
    int64_t pictures;
    std::vector<std::string> withThumbnails;
  };
  std::vector<Change> changes;
  std::vector<std::shared_ptr<ALAsset>> assets;  // of the albums reported, as reported
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [&](const platform::Notification& notification) {
        auto group = std::any_cast<std::shared_ptr<ALAssetsGroup>>(notification.object);
        Change change{group->valueForProperty(ALAssetsGroup::ALAssetsGroupPropertyName),
                      group->numberOfAssets(),
                      {}};
        for (const auto& asset : assets) {
          if (!asset->thumbnail()) continue;
          const std::filesystem::path path = asset->path();
          change.withThumbnails.push_back(path.parent_path().filename().string() + "/" +
                                          path.filename().string());
        }
        changes.push_back(change);
      },
      platform::ALAssetsLibraryChangedNotification);

  std::vector<std::string> reported;
  std::vector<std::shared_ptr<ALAssetsGroup>> held;  // thumbnails are made for albums held
  ALAssetsLibrary().enumerateGroupsWithTypes(
      platform::ALAssetsGroupAll,
      [&](const std::shared_ptr<ALAssetsGroup>& group, bool&) {
        if (!group) return;
        held.push_back(group);
        reported.push_back(group->valueForProperty(ALAssetsGroup::ALAssetsGroupPropertyName) +
                           "(" + std::to_string(group->numberOfAssets()) + ")");
        for (const auto& asset : assetsOf(*group)) {
          assets.push_back(asset);
          EXPECT_FALSE(asset->thumbnail()) << asset->path() << " came with its album";
        }
      },
      {});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changes.size() == 4; }, kPatience));
  EXPECT_EQ(reported, (std::vector<std::string>{"A(1)", "B(3)"})) << "listed from their headers";
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  using Names = std::vector<std::string>;
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].album, "B");
  EXPECT_EQ(changes[0].withThumbnails, Names{"B/3.png"});
  EXPECT_EQ(changes[1].album, "B");
  EXPECT_EQ(changes[1].pictures, 2) << "the cut JPEG dropped";
  EXPECT_EQ(changes[2].withThumbnails, (Names{"B/1.png", "B/3.png"}));
  EXPECT_EQ(changes[3].album, "A");
  EXPECT_EQ(changes[3].withThumbnails, (Names{"A/1.png", "B/1.png", "B/3.png"}));
}

// Pictures of 5792 x 5792 (134 MB each decoded) in small files: complete ones, and 220-byte ones
// whose scan data stops after 76 bytes.
void addLargeAlbums() {
  const std::vector<uint8_t> whole = testbed::GreyJpeg(5792, 5792);
  const std::vector<uint8_t> cut = testbed::CutGreyJpeg(5792, 5792, 76, /*endMarker=*/false);
  for (int i = 0; i < 4; ++i) addAlbumFile("Large", std::to_string(i) + ".jpg", whole);
  for (int i = 0; i < 10; ++i) addAlbumFile("Cut", std::to_string(i) + ".jpg", cut);
}

// An album is listed from its files' headers and its thumbnails decode at thumbnail size, each
// kind reduced as it decodes: large pictures cost the library a few megabytes, not their decoded
// size, and it keeps only thumbnails.
TEST_F(ALAssetsLibraryTest, LargePicturesLoadAtThumbnailSizeAndNoneIsKeptWhole) {
  constexpr int64_t kSmallGrowth = (int64_t{30} << 20) * platform::test::kSanitizedMemoryScale;
  addLargeAlbums();
  addAlbumFile("Kinds", "gif.gif", testbed::HalvesGif(5000, 5000));
  addAlbumFile("Kinds", "png.png", testbed::ZeroPng(5792, 5792));
  addAlbumFile("Kinds", "progressive.jpg",
               testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792),
                                      testbed::JpegScans::kProgressive));
  addAlbumPicture("Good", "1.png", 0xFF0000FF, 600, 300);
  Reported all;
  const int64_t growth = testbed::PeakMemoryGrowth([&] { all = enumerate(); });
  ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
  EXPECT_LT(growth, kSmallGrowth);
  ASSERT_EQ(names(all), (std::vector<std::string>{"Cut", "Good", "Kinds", "Large"}));
  EXPECT_EQ(all.groups[0]->numberOfAssets(), 0);  // headers of pictures, data of none
  EXPECT_EQ(all.groups[2]->numberOfAssets(), 3);
  ASSERT_EQ(all.groups[3]->numberOfAssets(), 4);
  for (const auto& group : {all.groups[2], all.groups[3]}) {
    for (const auto& asset : assetsOf(*group)) {
      SCOPED_TRACE(asset->path());
      EXPECT_EQ(asset->thumbnail()->pixelWidth(), ALAsset::kThumbnailPixels);
      EXPECT_EQ(asset->thumbnail()->pixelHeight(), ALAsset::kThumbnailPixels);
    }
  }

  // The full-screen image is made at the screen's size, and lives only while it is used.
  const std::vector<std::shared_ptr<ALAsset>> assets = assetsOf(*all.groups[3]);
  std::weak_ptr<UIImage> released;
  const int64_t shownGrowth = testbed::PeakMemoryGrowth([&] {
    auto shown = fullScreenImage(*assets[0]);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 750);  // the 375-point screen at scale 2
    EXPECT_EQ(shown->pixelHeight(), 750);
    EXPECT_EQ(fullScreenImage(*assets[0]), shown);
    released = shown;
  });
  EXPECT_LT(shownGrowth, kSmallGrowth);
  EXPECT_TRUE(released.expired()) << "the asset keeps its full-screen image";
}

// A picture longer than the toolkit holds whole on a side (a panorama) is listed and shown fitted,
// as its thumbnail and its full-screen image, decoded reduced.
TEST_F(ALAssetsLibraryTest, PicturesLongerThanTheToolkitHoldsAreShownFitted) {
  constexpr int64_t kSmallGrowth = (int64_t{30} << 20) * platform::test::kSanitizedMemoryScale;
  addAlbumFile("Long", "1.png", testbed::ZeroPng(30000, 600));
  addAlbumFile("Long", "2.jpg", testbed::GreyJpeg(600, 30000));
  addAlbumFile("Long", "3.jpg", testbed::GreyJpeg(65000, 100));
  Reported all;
  const int64_t growth = testbed::PeakMemoryGrowth([&] { all = enumerate(); });
  ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
  EXPECT_LT(growth, kSmallGrowth);
  ASSERT_EQ(names(all), (std::vector<std::string>{"Long"}));
  const std::vector<std::shared_ptr<ALAsset>> assets = assetsOf(*all.groups[0]);
  ASSERT_EQ(assets.size(), 3u);
  const CGSize thumbnails[] = {CGSizeMake(150, 3), CGSizeMake(3, 150), CGSizeMake(150, 1)};
  const CGSize screens[] = {CGSizeMake(750, 15), CGSizeMake(26, 1334), CGSizeMake(750, 1)};
  for (size_t i = 0; i < assets.size(); ++i) {
    SCOPED_TRACE(assets[i]->path());
    ASSERT_TRUE(assets[i]->thumbnail());
    EXPECT_EQ(assets[i]->thumbnail()->size(), thumbnails[i]);
    auto shown = fullScreenImage(*assets[i]);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), screens[i]);
  }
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
  EXPECT_EQ(fullScreenImage(*asset)->size(), CGSizeMake(200, 400));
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
  const uint32_t pixel = fullScreenImage(*newest)->pixelAt(8, 8);
  EXPECT_LT(pixel & 0xFF0000, 0x100000u);  // JPEG keeps blue within a few steps
  EXPECT_GT(pixel & 0xFF, 0xF0u);
}

}  // namespace
