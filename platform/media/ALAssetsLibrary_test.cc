#include "platform/media/ALAssetsLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/UIImage.h"

namespace {

using platform::ALAsset;
using platform::ALAssetsGroup;
using platform::ALAssetsLibrary;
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
