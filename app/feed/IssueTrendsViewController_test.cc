#include "app/feed/IssueTrendsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>

#include "app/feed/IssueTrendsEditViewController.h"
#include "app/feed/MyCameraController.h"
#include "app/feed/SelectCamerasCell.h"
#include "app/feed/SelectView.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MineViewController.h"
#include "app/shell/MineViewTableViewCell.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/UserInfoViewController.h"
#include "app/shell/TabBarController.h"
#include "app/shell/testing/AppScreenTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/MainLoopPasses.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/ScenarioStore.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace {

using app::test::AppScreenTest;
using nlohmann::json;
using platform::test::addAlbumFile;
using platform::test::addAlbumPicture;
using platform::uikit::TestUser;
using IssueTrendsViewControllerScreen = IssueTrendsViewController;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr double kIssueTrendsViewControllerW = 375;
constexpr auto kPatience = platform::test::GuardOfWait(std::chrono::seconds(60));

bool near(uint32_t pixel, uint32_t colour) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((pixel >> shift) & 0xFF);
    const int b = static_cast<int>((colour >> shift) & 0xFF);
    if (std::abs(a - b) > 12) return false;
  }
  return true;
}

uint32_t centrePixel(UIView& view) {
  auto image = platform::uikit::Snapshot::imageOfView(view);
  return image->pixelAt(image->pixelWidth() / 2, image->pixelHeight() / 2);
}

class IssueTrendsViewControllerTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    server.setScenario(std::make_shared<testbed::ScenarioStore>(
        json::parse(R"({"accounts": [{"userId": 1001, "mobile": "13800138001",
                                      "password": "p", "nickName": "Anna Smith"}]})")));
    signIn(1001, "Anna Smith");
  }
  // Whether the chooser shows its `albums` albums that hold pictures, each with every thumbnail
  // made, and the preview shows a picture of the library.
  bool loaded(size_t albums) const {
    if (screen->photoGroupsArr.size() != albums || screen->photosArr.size() < 2) return false;
    for (const auto& group : screen->photoGroupsArr) {
      bool missing = false;
      group->enumerateAssetsUsingBlock(
          [&](const std::shared_ptr<platform::ALAsset>& asset, int64_t, bool& stop) {
            stop = missing = !asset->thumbnail();
          });
      if (missing) return false;
    }
    return previewShows(*screen->photosArr[size_t(screen->selectPhotoIndex)]);
  }
  // Whether the preview shows `asset`'s picture: one of its size fitted to the screen (the test's
  // pictures differ in size where they are previewed in turn).
  bool previewShows(const platform::ALAsset& asset) const {
    const auto& shown = screen->photoImageView->image;
    const std::optional<CGSize> stored = UIImagePixelSizeOfFile(asset.path());
    if (!shown || !shown->name().empty() || !stored) return false;
    const double factor = std::min({1.0, 2 * kIssueTrendsViewControllerW / stored->width,
                                    2 * 667 / stored->height});
    return shown->pixelWidth() == int64_t(stored->width * factor) &&
           shown->pixelHeight() == int64_t(stored->height * factor);
  }
  // Shows the chooser on the home tab once loaded(albums).
  void open(size_t albums = 1) {
    nav = showOnHomeTab(screen);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded(albums); }, kPatience));
    drainRunLoop();
  }
  std::string albumRow(int64_t row) {
    auto cell = std::dynamic_pointer_cast<SelectCamerasCell>(
        screen->tableView->cellForRowAtIndexPath({0, row}));
    return cell ? cell->cameraLabel->text() : "";
  }
  void expectFrame(const UIView& view, CGRect expected) {
    const CGRect frame = view.frame();
    EXPECT_NEAR(frame.origin.x, expected.origin.x, 0.01);
    EXPECT_NEAR(frame.origin.y, expected.origin.y, 0.01);
    EXPECT_NEAR(frame.size.width, expected.size.width, 0.01);
    EXPECT_NEAR(frame.size.height, expected.size.height, 0.01);
  }

  std::shared_ptr<IssueTrendsViewControllerScreen> screen =
      std::make_shared<IssueTrendsViewControllerScreen>();
  std::shared_ptr<UINavigationController> nav;
};

TEST_F(IssueTrendsViewControllerTest, ListsAlbumsNewestFirstAndPreviewsTheNewestPicture) {
  addAlbumPicture("X", "1.png", kRed);
  addAlbumPicture("Y", "1.png", kGreen);
  addAlbumPicture("Z", "1.png", kRed);
  addAlbumPicture("Z", "2.png", kBlue, 400, 200);
  // Z's newest file reads as a picture but does not decode: the album drops it, and the preview
  // goes to the picture before it.
  addAlbumFile("Z", "3.jpg", testbed::CutGreyJpeg(64, 48, 10, /*endMarker=*/true));
  addAlbumPicture("Broken", "1.png", kRed);
  std::ofstream(platform::ALAssetsLibrary::albumsFolder() + "/Broken/1.png") << "not a picture";
  open(3);
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->title, "保存");
  ASSERT_EQ(screen->photoGroupsArr.size(), 3u);
  EXPECT_EQ(albumRow(0), "Z(2)");
  EXPECT_EQ(albumRow(1), "Y(1)");
  EXPECT_EQ(albumRow(2), "X(1)");
  ASSERT_EQ(screen->photosArr.size(), 3u);
  EXPECT_EQ(screen->photosArr[0], nullptr);  // the camera tile
  EXPECT_EQ(screen->photoImageView->image->pixelWidth(), 400);
  EXPECT_EQ(screen->photoImageView->image->pixelAt(1, 1), kBlue);
  EXPECT_EQ(screen->selectPhotoIndex, 1);
  EXPECT_TRUE(screen->isFitFill);

  // The title opens and closes the list; a row loads its album and closes it.
  TestUser::tap(*screen->titleView);
  drainRunLoop();
  EXPECT_EQ(screen->titleView->selectType(), 0);
  EXPECT_EQ(screen->tableView->frame().origin.y, 64);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("albums.png"), 2);
  ASSERT_TRUE(TestUser::selectRow(*screen->tableView, {0, 1}));
  drainRunLoop();
  EXPECT_EQ(screen->titleView->selectType(), 1);
  EXPECT_LT(screen->tableView->frame().origin.y, 0);
  ASSERT_EQ(screen->photosArr.size(), 2u);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return screen->photoImageView->image->pixelAt(1, 1) == kGreen; }, kPatience));
}

// Albums of three small files of large pictures (5000 x 5000 GIFs of 20 KB, 5792 x 5792 PNGs of
// 100 KB and progressive JPEGs of 200 KB) beside a good album: each album comes before any of its
// thumbnails and at once, fills tile by tile, costs no more memory than 30 MB over what the
// chooser takes, and no pass of the main run loop keeps the main thread busy over 0.1 s.
TEST_F(IssueTrendsViewControllerTest, AlbumsOfLargePicturesComeAtOnceAndFillTileByTile) {
  constexpr int64_t kSmallGrowth = (int64_t{30} << 20) * platform::test::kSanitizedMemoryScale;
  constexpr auto kAppears = std::chrono::milliseconds(500);
  constexpr auto kLongestPass = std::chrono::milliseconds(100);
  struct Kind {
    const char* what;
    const char* extension;
    std::vector<uint8_t> bytes;
    int side;
  };
  const Kind kinds[] = {
      {"GIF", "gif", testbed::HalvesGif(5000, 5000), 5000},
      {"PNG", "png", testbed::ZeroPng(5792, 5792), 5792},
      {"progressive JPEG", "jpg",
       testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792), testbed::JpegScans::kProgressive),
       5792},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    std::filesystem::remove_all(platform::ALAssetsLibrary::albumsFolder());
    addAlbumPicture("Good", "1.png", kBlue, 400, 200);
    for (int i = 0; i < 3; ++i) {
      addAlbumFile("Large", std::to_string(i) + "." + kind.extension, kind.bytes);
    }
    screen = std::make_shared<IssueTrendsViewControllerScreen>();
    // When the large album came, and how many of its thumbnails had come with it.
    std::optional<std::chrono::steady_clock::duration> appeared;
    int thumbnailsWithTheAlbum = 0;
    // Whether a thumbnail came (on its own pass) before both albums were listed.
    bool thumbnailBeforeTheAlbums = false;
    platform::NotificationCenter::defaultCenter().addObserver(
        this,
        [&](const platform::Notification&) {
          thumbnailBeforeTheAlbums =
              thumbnailBeforeTheAlbums || screen->photoGroupsArr.size() < 2;
        },
        platform::ALAssetsLibraryChangedNotification);
    platform::test::MainLoopPasses passes;
    const auto start = std::chrono::steady_clock::now();
    const int64_t growth = testbed::PeakMemoryGrowth([&] {
      nav = showOnHomeTab(screen);
      passes = platform::test::pumpMainLoopUntil(
          [&] {
            if (!appeared && screen->photoGroupsArr.size() == 2) {
              appeared = std::chrono::steady_clock::now() - start;
              for (const auto& asset : screen->photosArr) {
                thumbnailsWithTheAlbum += asset && asset->thumbnail() ? 1 : 0;
              }
            }
            return loaded(2);
          },
          kPatience);
    });
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(passes.done);
    ASSERT_TRUE(appeared);
    EXPECT_LT(thumbnailsWithTheAlbum, 3) << "the album waited for its thumbnails";
    EXPECT_FALSE(thumbnailBeforeTheAlbums);
    if (platform::test::kRealTimeFiguresMeasured) {
      EXPECT_LT(*appeared, kAppears);
    }
    EXPECT_LT(passes.longest, kLongestPass);
    ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
    EXPECT_LT(growth, kSmallGrowth);
    EXPECT_EQ(albumRow(0), "Large(3)");
    EXPECT_EQ(albumRow(1), "Good(1)");
    ASSERT_EQ(screen->photosArr.size(), 4u);
    for (int64_t item = 1; item <= 3; ++item) {
      auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
          screen->collectionView->cellForItemAtIndexPath({0, item}));
      ASSERT_TRUE(cell && cell->image->image);
      EXPECT_EQ(cell->image->image->pixelWidth(), platform::ALAsset::kThumbnailPixels);
    }
    EXPECT_EQ(screen->photoImageView->image->pixelWidth(), 2 * kIssueTrendsViewControllerW);
  }
}

// Pictures of 5792 x 5792 in files of a few hundred kilobytes, complete and cut after 220
// bytes: the chooser pays for the thumbnails and the preview it shows, not for the pictures'
// decoded size (134 MB each), and leaves the cut ones out.
TEST_F(IssueTrendsViewControllerTest, LargeAndCutPicturesCostOnlyWhatIsShown) {
  constexpr int64_t kSmallGrowth = (int64_t{30} << 20) * platform::test::kSanitizedMemoryScale;
  const std::vector<uint8_t> large = testbed::GreyJpeg(5792, 5792);
  const std::vector<uint8_t> cut = testbed::CutGreyJpeg(5792, 5792, 76, /*endMarker=*/false);
  for (int i = 0; i < 4; ++i) addAlbumFile("Large", std::to_string(i) + ".jpg", large);
  for (int i = 0; i < 10; ++i) addAlbumFile("Cut", std::to_string(i) + ".jpg", cut);
  addAlbumPicture("Good", "1.png", kBlue);
  const int64_t growth = testbed::PeakMemoryGrowth([&] { open(2); });
  ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
  EXPECT_LT(growth, kSmallGrowth);
  EXPECT_EQ(albumRow(0), "Large(4)");
  EXPECT_EQ(albumRow(1), "Good(1)");
  EXPECT_EQ(screen->photoImageView->image->pixelWidth(), 2 * kIssueTrendsViewControllerW);
  auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
      screen->collectionView->cellForItemAtIndexPath({0, 1}));
  ASSERT_TRUE(cell && cell->image->image);
  EXPECT_EQ(cell->image->image->pixelWidth(), platform::ALAsset::kThumbnailPixels);
}

TEST_F(IssueTrendsViewControllerTest, FitsFillsZoomsTurnsAndCollapses) {
  addAlbumPicture("X", "1.png", kRed, 200, 400);   // tall
  addAlbumPicture("X", "2.png", kBlue, 400, 200);  // wide, shown first
  open();
  // A wide picture fits as a centred band.
  expectFrame(*screen->photoImageView, CGRectMake(0, 0, kIssueTrendsViewControllerW, 187));
  expectFrame(*screen->imageScollView, CGRectMake(0, 94, kIssueTrendsViewControllerW, 187));
  screen->photoFillClick();  // fill: the square's height, panning sideways
  expectFrame(*screen->photoImageView, CGRectMake(0, 0, 750, kIssueTrendsViewControllerW));
  expectFrame(*screen->imageScollView,
              CGRectMake(0, 0, kIssueTrendsViewControllerW, kIssueTrendsViewControllerW));
  EXPECT_EQ(screen->imageScollView->contentSize.width, 750);
  screen->photoFillClick();  // back to fit
  EXPECT_EQ(screen->ysHeight, 187);

  // Zoom never leaves 1-2, and a second pinch goes on from where the first ended.
  ASSERT_TRUE(TestUser::pinch(*screen->photoImageView, 3));
  EXPECT_EQ(screen->scale, 2);
  expectFrame(*screen->photoImageView, CGRectMake(0, 0, 2 * kIssueTrendsViewControllerW, 374));
  screen->imageScollView->setContentOffset(
      CGPointMake(kIssueTrendsViewControllerW / 2, 0));  // fingers on the middle
  ASSERT_TRUE(TestUser::pinch(*screen->photoImageView, 0.75));
  EXPECT_EQ(screen->scale, 1.5);
  ASSERT_TRUE(TestUser::pinch(*screen->photoImageView, 0.1));
  EXPECT_EQ(screen->scale, 1);
  expectFrame(*screen->photoImageView, CGRectMake(0, 0, kIssueTrendsViewControllerW, 187));

  // A tall picture fits across the width and pans up and down; filling it fits it.
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 2}));
  EXPECT_EQ(screen->selectPhotoIndex, 2);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return screen->photoImageView->image->pixelHeight() == 400; }, kPatience));
  expectFrame(*screen->imageScollView,
              CGRectMake(0, 0, kIssueTrendsViewControllerW, kIssueTrendsViewControllerW));
  EXPECT_EQ(screen->imageScollView->contentSize.height, 750);
  screen->photoFillClick();
  expectFrame(*screen->photoImageView, CGRectMake(0, 0, kIssueTrendsViewControllerW, 750));
  // The item shown changes nothing; the camera tile opens the camera, and leaving it without a
  // picture changes nothing either.
  auto shown = screen->photoImageView->image;
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 2}));
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 0}));
  drainRunLoop();
  auto camera = std::dynamic_pointer_cast<MyCameraController>(nav->topViewController());
  ASSERT_TRUE(camera);
  ASSERT_TRUE(TestUser::tap(*camera->cancelButton));
  drainRunLoop();
  ASSERT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(screen->photoImageView->image, shown);
  EXPECT_EQ(screen->selectPhotoIndex, 2);

  for (int turn = 0; turn < 5; ++turn) TestUser::tap(*screen->revolveButton);
  const CGAffineTransform turned = screen->imageScollView->transform();
  EXPECT_NEAR(std::atan2(turned.b, turned.a), std::numbers::pi / 2, 1e-9);

  TestUser::tap(*screen->moveButton);
  drainRunLoop();
  EXPECT_TRUE(screen->revolveButton->isHidden());
  EXPECT_TRUE(screen->photoFillType->isHidden());
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(screen->photoToolView->frame().origin.y, 20 - kIssueTrendsViewControllerW);
  EXPECT_EQ(screen->collectionView->frame().origin.y, 20 + 40);
  platform::uikit::Snapshot::writePNG(*window, artifactPath("collapsed.png"), 2);
  TestUser::tap(*screen->moveButton);
  drainRunLoop();
  EXPECT_FALSE(screen->revolveButton->isHidden());
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_EQ(screen->photoToolView->frame().origin.y, 64);
}

TEST_F(IssueTrendsViewControllerTest, SavingUploadsTheSquareAndTheProfileAndMeTabDrawIt) {
  addAlbumPicture("X", "1.png", kBlue, 400, 200);
  auto profile = std::make_shared<UserInfoViewController>();
  screens->makeAccount =
      [this](AppScreens::AccountScreen which) -> std::shared_ptr<UIViewController> {
    return which == AppScreens::AccountScreen::kHeadPicture ? screen : nullptr;
  };
  nav = showOnHomeTab(profile);
  ASSERT_TRUE(awaitRequests(UserInfoViewController::kRecordPath, 1));
  profile->headButtonClick();
  drainRunLoop();
  ASSERT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded(1); }, kPatience));
  platform::uikit::Snapshot::writePNG(*window, artifactPath("head-picture.png"), 2);

  // The square as shown: the band is blue, above it nothing is drawn.
  auto square = screen->renderSquare();
  ASSERT_EQ(square->pixelWidth(), 2 * kIssueTrendsViewControllerW);
  EXPECT_EQ(square->pixelAt(375, 375), kBlue);
  EXPECT_EQ(square->pixelAt(375, 10) >> 24, 0u);

  ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
  ASSERT_TRUE(awaitRequests(IssueTrendsViewControllerScreen::kUploadPath, 1));
  const auto upload = requestsTo(IssueTrendsViewControllerScreen::kUploadPath)[0];
  EXPECT_EQ(upload.field("userId"), "1001");
  ASSERT_EQ(upload.parts.size(), 1u);
  EXPECT_EQ(upload.parts[0].name, "myPic");
  auto sent = UIImage::imageWithData(
      std::vector<uint8_t>(upload.parts[0].data.begin(), upload.parts[0].data.end()));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->pixelWidth(), 2 * kIssueTrendsViewControllerW);
  EXPECT_TRUE(near(sent->pixelAt(375, 375), kBlue));
  // JPEG keeps no transparency: the margins the picture leaves come as the chooser shows them,
  // white.
  for (const int y : {10, 740}) {
    EXPECT_TRUE(near(sent->pixelAt(375, y), 0xFFFFFFFF))
        << y << ": " << std::hex << sent->pixelAt(375, y);
  }
  const json stored = AppUserDefaults::objectForKey(AppUserDefaults::kHeadPic);
  EXPECT_EQ(stored, server.scenario()->record(1001)["headPic"]);
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(alertMessage(), "上传成功");

  ASSERT_TRUE(tapButton("OK"));
  drainRunLoop();
  EXPECT_EQ(nav->topViewController(), profile);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return near(centrePixel(*profile->_headImageView), kBlue); },
      std::chrono::seconds(10)));
  platform::uikit::Snapshot::writePNG(*window, artifactPath("profile-new-head.png"), 2);

  auto me = std::make_shared<MineViewController>();
  nav->pushViewController(me, /*animated=*/false);
  drainRunLoop();
  auto header = std::dynamic_pointer_cast<MineViewTableViewCell>(
      me->tableView->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(header);
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return near(centrePixel(*header->iconImage), kBlue); }, std::chrono::seconds(10)));
  platform::uikit::Snapshot::writePNG(*window, artifactPath("me-new-head.png"), 2);
}

// Holds the library's loading thread once it has posted the report of its `after`th album,
// until released: the albums after it are reported only then.
class LibraryHold {
 public:
  explicit LibraryHold(size_t after = 1) {
    platform::ALAssetsLibrary::setBetweenReportsForTest([this, after](size_t posted) {
      std::unique_lock<std::mutex> lock(lock_);
      if (posted != after) return;
      held_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
    });
  }
  ~LibraryHold() {
    release();
    platform::ALAssetsLibrary::setBetweenReportsForTest(nullptr);
  }
  void release() {
    std::lock_guard<std::mutex> lock(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits, without running the main loop, until the library is held: the reports up to the
  // held album's are posted, and come together on the next pass.
  bool held() {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
};

// A picture of `width` x `height`, its left half red and its right half blue.
std::shared_ptr<UIImage> redAndBlueHalves(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = i % size_t(width) < size_t(width) / 2 ? kRed : kBlue;
  }
  return UIImage::imageWithPixels(width, height, pixels);
}

// A phone photo of 4032 x 3024 as JPEG, its left half red and its right half blue.
std::vector<uint8_t> phonePhoto() {
  return UIImageJPEGRepresentation(redAndBlueHalves(4032, 3024), 0.9);
}

// 保存 and 下一步 tapped at once, while the picked photo still decodes for the preview (about a
// fifth of a second for a phone's photo), or before the library has listed it (the preview shows
// the placeholder), go with that photo: not with the placeholder the chooser opens on, nor with
// the picture picked before it. The saved square, and the post made from the square handed on,
// are the photo fitted across the square: red on the left, blue on the right.
TEST_F(IssueTrendsViewControllerTest, SaveAndNextTappedAtOnceGoWithThePickedPhoto) {
  const std::vector<uint8_t> photo = phonePhoto();
  enum class Tap { kBeforeListing, kAsListed, kAfterAnother };
  struct Case {
    const char* what;
    bool post;
    Tap tap;
  };
  const Case cases[] = {
      {"保存 before the library lists the photo", false, Tap::kBeforeListing},
      {"保存 as the chooser opens", false, Tap::kAsListed},
      {"保存 right after picking the photo", false, Tap::kAfterAnother},
      {"下一步 before the library lists the photo", true, Tap::kBeforeListing},
      {"下一步 as the chooser opens", true, Tap::kAsListed},
      {"下一步 right after picking the photo", true, Tap::kAfterAnother},
  };
  answer(IssueTrendsEditViewController::kPostPath, {{"success", true}, {"message", "发布成功"}});
  size_t saved = 0, posted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(platform::ALAssetsLibrary::albumsFolder());
    addAlbumFile("Camera Roll", "1.jpg", photo);
    const bool afterAnother = c.tap == Tap::kAfterAnother;
    if (afterAnother) addAlbumPicture("Camera Roll", "2.png", kGreen, 400, 300);
    screen = std::make_shared<IssueTrendsViewControllerScreen>();
    screen->isHead = c.post;
    std::optional<LibraryHold> hold;
    if (c.tap == Tap::kBeforeListing) {
      // An album listed from its files' headers takes a while: the tap comes first. The library
      // is then held after reporting "Other", until its newest (green) picture shows: the tap
      // still waits for the photo "Camera Roll" brings.
      for (int i = 0; i < 30; ++i) {
        addAlbumPicture("Other", std::to_string(i) + ".png", kGreen, 40, 30);
      }
      hold.emplace();
      tabs = std::make_shared<TabBarController>();
      show(tabs);
      nav = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().at(0));
      nav->pushViewController(screen, /*animated=*/false);
      ASSERT_EQ(screen->photoImageView->image->name(), "morentupian") << "listed before the tap";
    } else {
      nav = showOnHomeTab(screen);
      const size_t items = afterAnother ? 3 : 2;  // the camera tile, then the pictures
      ASSERT_TRUE(runUntil([&] { return screen->photosArr.size() == items; }));
      if (afterAnother) {
        ASSERT_TRUE(runUntil([&] { return previewShows(*screen->photosArr[1]); }));
        ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 2}));
      }
      const platform::ALAsset& picked = *screen->photosArr[size_t(screen->selectPhotoIndex)];
      ASSERT_FALSE(previewShows(picked)) << "the photo decoded before the tap";
    }
    ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
    if (hold) {
      ASSERT_TRUE(runUntil(
          [&] { return screen->photosArr.size() == 31 && previewShows(*screen->photosArr[1]); }));
      drainRunLoop();
      hold->release();
    }
    std::string jpeg;
    if (!c.post) {
      ASSERT_TRUE(awaitRequests(IssueTrendsViewControllerScreen::kUploadPath, ++saved));
      jpeg = requestsTo(IssueTrendsViewControllerScreen::kUploadPath).back().parts.at(0).data;
    } else {
      std::shared_ptr<IssueTrendsEditViewController> composer;
      ASSERT_TRUE(runUntil([&] {
        composer =
            std::dynamic_pointer_cast<IssueTrendsEditViewController>(nav->topViewController());
        return composer != nullptr;
      }));
      drainRunLoop();
      ASSERT_TRUE(TestUser::tap(*composer->textExplainButton));
      drainRunLoop();
      ASSERT_TRUE(TestUser::type(*composer->explainTextView, "Sea at dusk"));
      composer->view()->endEditing(true);
      drainRunLoop();
      ASSERT_TRUE(TestUser::tapBarButton(*nav, *composer->navigationItem()->rightBarButtonItem()));
      ASSERT_TRUE(awaitRequests(IssueTrendsEditViewController::kPostPath, ++posted));
      jpeg = requestsTo(IssueTrendsEditViewController::kPostPath).back().parts.at(0).data;
    }
    settle();
    auto sent = UIImage::imageWithData(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->pixelWidth(), 2 * kIssueTrendsViewControllerW);
    const uint32_t left = sent->pixelAt(187, 375), right = sent->pixelAt(562, 375);
    EXPECT_TRUE(near(left, kRed)) << std::hex << left;
    EXPECT_TRUE(near(right, kBlue)) << std::hex << right;
  }
}

// 保存 and 下一步 tapped while the library still lists its albums (the preview shows the
// placeholder) go, each tap once, with the picture the listing ends on, or with the one the user
// picks before that shows: not with an album's picture shown meanwhile, and not with nothing.
// Albums "A0".. come before "Camera Roll", each of a small green picture ('g'), or of one that
// does not decode ('x', so that none shows before the roll comes); the library is held after
// one of them. The steps: a tap before the albums' reports ('o'), after the held album's report
// while its picture decodes ('h'), after the roll's report ('r'); the green picture of the roll
// picked once it is listed, while its photo decodes ('g'); the camera opened ('c'). With no
// picture that decodes, or once the camera opens, nothing goes.
TEST_F(IssueTrendsViewControllerTest, TapsWhileTheLibraryListsGoWithThePictureItEndsOn) {
  enum class Roll { kPhoto, kSmall, kBadFirst, kOnlyBad, kPhotoOverGreen, kEmpty };
  enum class Goes { kPhoto, kGreen, kNothing };
  struct Case {
    const char* what;
    std::string albums;  // before "Camera Roll"
    size_t holdAfter;    // the album the library is held after; 0: none
    Roll roll;
    bool post;
    std::string steps;
    Goes goes;
  };
  using enum Roll;
  const Case cases[] = {
      {"only a roll, 保存", "", 0, kPhoto, false, "o", Goes::kPhoto},
      {"only a roll, 下一步 twice", "", 0, kSmall, true, "oo", Goes::kPhoto},
      {"1 album, 保存", "g", 1, kPhoto, false, "h", Goes::kPhoto},
      {"1 album, 下一步", "g", 1, kSmall, true, "h", Goes::kPhoto},
      {"3 albums held after 1, 下一步", "ggg", 1, kSmall, true, "h", Goes::kPhoto},
      {"3 albums held after 2, 保存 twice", "ggg", 2, kPhoto, false, "oh", Goes::kPhoto},
      {"3 albums held after 3, 保存 twice", "xxx", 3, kPhoto, false, "hr", Goes::kPhoto},
      {"5 albums held after 4, 保存 5 times", "xxxxx", 4, kSmall, false, "oohhr", Goes::kPhoto},
      {"5 albums held after 5, 下一步 5 times", "ggggg", 5, kPhoto, true, "hhhhh", Goes::kPhoto},
      {"undecodable newest, 保存", "", 0, kBadFirst, false, "o", Goes::kPhoto},
      {"3 albums, undecodable newest, 下一步", "ggg", 2, kBadFirst, true, "oh", Goes::kPhoto},
      {"3 albums, a roll of an undecodable", "ggg", 3, kOnlyBad, false, "oh", Goes::kGreen},
      {"3 albums, an empty roll", "ggg", 2, kEmpty, false, "oh", Goes::kGreen},
      {"green picked as the photo decodes", "g", 1, kPhotoOverGreen, false, "ohg", Goes::kGreen},
      {"camera opened", "g", 1, kPhoto, true, "hc", Goes::kNothing},
      {"a roll of an undecodable only", "", 0, kOnlyBad, false, "o", Goes::kNothing},
  };
  // Refused uploads show nothing, so that every tap can be made.
  answer(IssueTrendsViewControllerScreen::kUploadPath, {{"success", false}, {"message", "x"}});
  const std::vector<uint8_t> photo = phonePhoto();
  // The photo at 400 x 300 as PNG: it decodes at once.
  const std::vector<uint8_t> small = UIImagePNGRepresentation(redAndBlueHalves(400, 300));
  const std::vector<uint8_t> undecodable = testbed::CutGreyJpeg(64, 48, 10, /*endMarker=*/true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(platform::ALAssetsLibrary::albumsFolder());
    for (size_t i = 0; i < c.albums.size(); ++i) {
      const std::string album = "A" + std::to_string(i);
      if (c.albums[i] == 'g') addAlbumPicture(album, "1.png", kGreen);
      if (c.albums[i] == 'x') addAlbumFile(album, "1.jpg", undecodable);
    }
    // Reported after the A albums, before the roll: the library is held after an A album.
    std::filesystem::create_directories(platform::ALAssetsLibrary::albumsFolder() + "/Empty");
    std::filesystem::create_directories(platform::ALAssetsLibrary::albumsFolder() + "/Camera Roll");
    if (c.roll == kPhotoOverGreen) addAlbumPicture("Camera Roll", "0.png", kGreen);
    if (c.roll == kPhoto || c.roll == kPhotoOverGreen) addAlbumFile("Camera Roll", "1.jpg", photo);
    if (c.roll == kSmall || c.roll == kBadFirst) addAlbumFile("Camera Roll", "1.png", small);
    if (c.roll == kBadFirst || c.roll == kOnlyBad) {
      addAlbumFile("Camera Roll", "2.jpg", undecodable);
    }
    const size_t pictures = platform::ALAssetsLibrary::allPicturePaths().size();
    auto thumbnails = std::make_shared<size_t>(0);  // made or failed
    platform::NotificationCenter::defaultCenter().addObserver(
        this, [thumbnails](const platform::Notification&) { ++*thumbnails; },
        platform::ALAssetsLibraryChangedNotification);
    const size_t uploads = requestsTo(IssueTrendsViewControllerScreen::kUploadPath).size();
    screen = std::make_shared<IssueTrendsViewControllerScreen>();
    screen->isHead = c.post;
    std::optional<LibraryHold> hold;
    if (c.holdAfter > 0) hold.emplace(c.holdAfter);
    tabs = std::make_shared<TabBarController>();
    show(tabs);
    nav = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().at(0));
    nav->pushViewController(screen, /*animated=*/false);
    if (hold) {
      ASSERT_TRUE(hold->held());
    }
    // Whether the grid shows the album `album`.
    auto heads = [&](const std::string& album) {
      return screen->photosArr.size() > 1 &&
             screen->photosArr[1]->path().find("/" + album + "/") != std::string::npos;
    };
    size_t taps = 0;
    for (const char step : c.steps) {
      switch (step) {
        case 'o':
          ASSERT_TRUE(screen->photoGroupsArr.empty()) << "listed before the tap";
          break;
        case 'h':
          // The held album's report comes on one pass with those before it; its picture
          // decodes.
          ASSERT_TRUE(runUntil([&] { return heads("A" + std::to_string(c.holdAfter - 1)); }));
          break;
        case 'r':
          hold->release();
          ASSERT_TRUE(runUntil([&] { return heads("Camera Roll"); }));
          break;
        case 'g':
          hold->release();
          ASSERT_TRUE(runUntil([&] { return heads("Camera Roll"); }));
          platform::RunLoop::main().runOnce();  // the end of the listing
          ASSERT_FALSE(previewShows(*screen->photosArr[1])) << "the photo decoded first";
          ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 2}));
          continue;
        case 'c':
          ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 0}));
          continue;
        default:
          FAIL() << "no step " << step;
      }
      ASSERT_EQ(screen->photoImageView->image->name(), "morentupian");
      ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
      ++taps;
    }
    if (hold) hold->release();
    // The square each save uploaded, or each 下一步 handed to a composer.
    auto sent = [&] {
      std::vector<std::shared_ptr<UIImage>> squares;
      const auto made = requestsTo(IssueTrendsViewControllerScreen::kUploadPath);
      for (size_t i = uploads; i < made.size(); ++i) {
        const std::string& jpeg = made[i].parts.at(0).data;
        squares.push_back(UIImage::imageWithData(std::vector<uint8_t>(jpeg.begin(), jpeg.end())));
      }
      for (const auto& controller : nav->viewControllers()) {
        if (auto composer = std::dynamic_pointer_cast<IssueTrendsEditViewController>(controller)) {
          squares.push_back(composer->selectedImage);
        }
      }
      return squares;
    };
    if (c.goes != Goes::kNothing) {
      ASSERT_TRUE(runUntil([&] { return sent().size() >= taps; }));
    }
    // The listing is over by the last thumbnail's pass (a picture that does not decode leaves
    // its album then), and its end is posted before it.
    ASSERT_TRUE(runUntil([&] { return *thumbnails == pictures; }));
    ASSERT_TRUE(runUntil([&] {
      return loaded(screen->photoGroupsArr.size()) ||
             (screen->photoGroupsArr.empty() && screen->photosArr.empty());
    }));
    drainRunLoop();
    settle();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    const std::vector<std::shared_ptr<UIImage>> squares = sent();
    EXPECT_EQ(squares.size(), c.goes == Goes::kNothing ? 0 : taps);
    for (const auto& square : squares) {
      ASSERT_TRUE(square);
      ASSERT_EQ(square->pixelWidth(), 2 * kIssueTrendsViewControllerW);
      const uint32_t left = square->pixelAt(187, 375), right = square->pixelAt(562, 375);
      const bool green = c.goes == Goes::kGreen;
      EXPECT_TRUE(near(left, green ? kGreen : kRed) && near(right, green ? kGreen : kBlue))
          << std::hex << left << " " << right;
    }
  }
}

// A 保存 waiting for a picked photo goes with it only: picking another picture before the photo
// shows drops it, and the next 保存 saves the picture then shown, once. (Before, each tap saved
// what the preview showed at that moment.)
TEST_F(IssueTrendsViewControllerTest, ASaveWaitingForAPhotoIsDroppedWhenAnotherPictureShowsFirst) {
  addAlbumFile("Camera Roll", "1.jpg", phonePhoto());
  addAlbumPicture("Camera Roll", "2.png", kGreen, 400, 300);
  addAlbumPicture("Camera Roll", "3.png", kBlue, 300, 400);
  // Refused uploads show nothing, so that every tap can be made.
  answer(IssueTrendsViewControllerScreen::kUploadPath, {{"success", false}, {"message", "x"}});
  nav = showOnHomeTab(screen);
  // The newest shows once the album's listing is over (it may not pick again).
  ASSERT_TRUE(runUntil(
      [&] { return screen->photosArr.size() == 4 && previewShows(*screen->photosArr[1]); }));
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 3}));  // the photo
  ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 2}));  // the green picture
  ASSERT_TRUE(runUntil([&] { return previewShows(*screen->photosArr[2]); }));
  ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
  ASSERT_TRUE(awaitRequests(IssueTrendsViewControllerScreen::kUploadPath, 1));
  settle();
  const auto uploads = requestsTo(IssueTrendsViewControllerScreen::kUploadPath);
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& jpeg = uploads.back().parts.at(0).data;
  auto sent = UIImage::imageWithData(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  ASSERT_TRUE(sent);
  EXPECT_TRUE(near(sent->pixelAt(375, 375), kGreen)) << std::hex << sent->pixelAt(375, 375);
}

TEST_F(IssueTrendsViewControllerTest, ARefusedUploadChangesNothing) {
  addAlbumPicture("X", "1.png", kBlue);
  AppUserDefaults::setObject("old.png", AppUserDefaults::kHeadPic);
  answer(IssueTrendsViewControllerScreen::kUploadPath,
         {{"success", false}, {"message", "上传失败"}, {"rows", "x.png"}});
  open();
  screen->nextWalkClick();
  ASSERT_TRUE(awaitRequests(IssueTrendsViewControllerScreen::kUploadPath, 1));
  EXPECT_EQ(AppUserDefaults::objectForKey(AppUserDefaults::kHeadPic), "old.png");
  EXPECT_FALSE(shownAlert());
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(IssueTrendsViewControllerTest, AnEmptyLibraryKeepsThePlaceholder) {
  nav = showOnHomeTab(screen);
  drainRunLoop();
  EXPECT_TRUE(screen->photoGroupsArr.empty());
  EXPECT_EQ(screen->collectionView->numberOfItemsInSection(0), 0);
  EXPECT_EQ(screen->photoImageView->image->name(), "morentupian");
}

TEST_F(IssueTrendsViewControllerTest, PostModeTakesACameraPictureAndHandsTheSquareOn) {
  platform::AVCaptureDevice::resetForTest();
  addAlbumPicture("X", "1.png", kRed);
  addAlbumPicture("X", "2.png", kGreen);
  screen->isHead = true;
  open();
  EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->title, "下一步");
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 2}));
  EXPECT_EQ(screen->selectPhotoIndex, 2);

  // The camera tile opens the camera; its picture replaces the preview, the index stays.
  ASSERT_TRUE(TestUser::selectItem(*screen->collectionView, {0, 0}));
  drainRunLoop();
  auto camera = std::dynamic_pointer_cast<MyCameraController>(nav->topViewController());
  ASSERT_TRUE(camera);
  ASSERT_TRUE(TestUser::tap(*camera->shutterButton));
  ASSERT_TRUE(runUntil([&] { return nav->topViewController() == screen; }));
  drainRunLoop();
  EXPECT_EQ(screen->selectPhotoIndex, 2);
  EXPECT_EQ(screen->photoImageView->image->pixelWidth(), platform::AVCaptureDevice::kFrameWidth);
  EXPECT_EQ(screen->ysHeight, static_cast<int64_t>(720 * kIssueTrendsViewControllerW / 1280));
  platform::uikit::Snapshot::writePNG(*window, artifactPath("post-mode-camera.png"));

  ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
  drainRunLoop();
  auto composer =
      std::dynamic_pointer_cast<IssueTrendsEditViewController>(nav->topViewController());
  ASSERT_TRUE(composer);
  ASSERT_TRUE(composer->selectedImage);
  EXPECT_EQ(composer->selectedImage->pixelWidth(), screen->renderSquare()->pixelWidth());
  // The square holds the pattern's band in its middle.
  const auto bars =
      platform::AVCaptureDevice(platform::AVCaptureDevicePositionBack).patternColours();
  const uint32_t middle = composer->selectedImage->pixelAt(
      composer->selectedImage->pixelWidth() / 8, composer->selectedImage->pixelHeight() / 2);
  EXPECT_TRUE(near(middle, bars[0]));
  EXPECT_TRUE(requestsTo(IssueTrendsViewControllerScreen::kUploadPath).empty());
}

// With a library without pictures the preview shows the placeholder: 保存 and 下一步 save and
// hand on nothing.
TEST_F(IssueTrendsViewControllerTest, WithoutPicturesSaveAndNextSendNothing) {
  answer(IssueTrendsViewControllerScreen::kUploadPath,
         {{"success", true}, {"message", "上传成功"}, {"rows", "head.png"}});
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post ? "下一步" : "保存");
    const size_t uploads = requestsTo(IssueTrendsViewControllerScreen::kUploadPath).size();
    screen = std::make_shared<IssueTrendsViewControllerScreen>();
    screen->isHead = post;
    nav = showOnHomeTab(screen);
    ASSERT_EQ(screen->photoImageView->image->name(), "morentupian");
    ASSERT_TRUE(TestUser::tapBarButton(*nav, *screen->navigationItem()->rightBarButtonItem()));
    drainRunLoop();
    EXPECT_FALSE(platform::RunLoop::main().runUntil(
        [&] {
          return requestsTo(IssueTrendsViewControllerScreen::kUploadPath).size() > uploads ||
                 nav->topViewController() != screen;
        },
        std::chrono::seconds(1)))
        << "the placeholder went";
  }
}

}  // namespace
