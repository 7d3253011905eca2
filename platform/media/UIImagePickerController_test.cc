/*
 * Drives the picker's ForTest actions in place of a user and checks what its delegate hears. Each
 * test fills an album folder under a temporary home, makes a picker wired to a recording delegate,
 * and inspects the recorded info. Library picks finish later, through a background thread and the
 * main run loop, so the fixture's pick() runs that loop until the done callback arrives. Camera
 * shots, movies and cancelling reach the delegate before the call returns and need no waiting.
 */
#include "platform/media/UIImagePickerController.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/MainLoopPasses.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/UIImage.h"
#include "testing/hostile/PictureBombs.h"

// Covers choosing from the library (order, reference URLs and the assets they name, GIF bytes
// kept, pictures whole or within the bounds asked for), the camera's still picture, movies,
// cancelling, and the sources a picker takes.

namespace {

// Keeps each info in the order heard, so a test can tell both what came and how many times the
// delegate was called.
class PickerRecorder : public UIImagePickerControllerDelegate {
 public:
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                          const platform::UserInfo& info) override {
    picked.push_back(info);
  }
  void imagePickerControllerDidCancel(UIImagePickerController&) override { ++cancels; }
  std::vector<platform::UserInfo> picked;
  int cancels = 0;
};

class PickerTest : public ::testing::Test {
 protected:
  std::shared_ptr<UIImagePickerController> picker(UIImagePickerControllerSourceType source) {
    auto made = std::make_shared<UIImagePickerController>();
    made->sourceType = source;
    // The picker holds its delegate weakly; the fixture's own share keeps the recorder alive
    // through the test.
    made->delegate = recorder;
    return made;
  }
  // Picks picture `index` of the library and waits until the pick ends; whether it picked a
  // picture (the delegate heard it) and what the pick cost the main thread.
  struct Pick {
    bool taken = false;   // what pickForTest returned
    std::optional<bool> picked;
    size_t heardAtReturn = 0;  // the delegate's picks when pickForTest returned
    std::chrono::nanoseconds longestPass{0};
  };
  // Starts a pick and runs the main loop until it ends. The picker must be owned by a shared_ptr
  // for the whole call, as the pick keeps only a weak reference and reports false once the picker
  // is gone.
  Pick pick(UIImagePickerController& library, size_t index) {
    Pick result;
    // Shared with the callback, which can still run after this function has given up waiting and
    // returned.
    auto picked = std::make_shared<std::optional<bool>>();
    result.taken = library.pickForTest(index, [picked](bool done) { *picked = done; });
    // Must be read before the loop runs: a count that has already grown here means the delegate
    // was called inside pickForTest.
    result.heardAtReturn = recorder->picked.size();
    // A refused pick does not call its callback, so waiting for it would last until the guard's 30
    // seconds ran out.
    if (!result.taken) return result;
    // Waits for done, not for the delegate, because a pick that finds no picture calls only done.
    const platform::test::MainLoopPasses passes = platform::test::pumpMainLoopUntil(
        [&] { return picked->has_value(); }, platform::test::GuardOfWait(std::chrono::seconds(30)));
    EXPECT_TRUE(passes.done);
    result.picked = *picked;
    result.longestPass = passes.longest;
    return result;
  }
  // Each test starts with an empty library of its own, which is what makes the exact file counts
  // below hold.
  platform::test::ScopedTemporaryHome home;
  std::shared_ptr<PickerRecorder> recorder = std::make_shared<PickerRecorder>();
};

TEST_F(PickerTest, PicksLibraryPicturesInOrderWithReferenceUrlsNamingThem) {
  platform::test::addAlbumPicture("Trips", "b.png", 0xFF00FF00, 20, 10);
  const std::string camera =
      platform::test::addAlbumPicture(platform::ALAssetsLibrary::kCameraAlbum, "a.png", 0xFFFF0000);
  const std::string gif = platform::ALAssetsLibrary::albumsFolder() + "/Trips/c.gif";
  const std::vector<uint8_t> gifBytes = {
      'G',  'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 0xFF, 0xFF,
      0xFF, 0x2C, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
  std::ofstream(gif, std::ios::binary)
      .write(reinterpret_cast<const char*>(gifBytes.data()), std::streamsize(gifBytes.size()));
  std::ofstream(platform::ALAssetsLibrary::albumsFolder() + "/Trips/d.txt") << "no picture";
  const auto paths = platform::ALAssetsLibrary::allPicturePaths();
  // b.png, c.gif and a.png count; d.txt does not. The camera album's picture is number 2 although
  // it was added second, so number 1 is the GIF.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[2], camera);  // the camera album last

  auto library = picker(UIImagePickerControllerSourceTypePhotoLibrary);
  ASSERT_EQ(pick(*library, 1).picked, true);
  // Index 3 is past the last of three files, so the call refuses at once and the recorder still
  // holds one pick.
  EXPECT_FALSE(library->pickForTest(3));
  EXPECT_FALSE(library->shootForTest());
  ASSERT_EQ(recorder->picked.size(), 1u);
  const auto& info = recorder->picked[0];
  EXPECT_EQ(std::any_cast<std::string>(info.at(UIImagePickerControllerMediaType)), kUTTypeImage);
  const auto url = std::any_cast<std::string>(info.at(UIImagePickerControllerReferenceURL));
  // The id is the path relative to the albums folder, and the extension appears in capitals.
  EXPECT_EQ(url, "assets-library://asset/asset.GIF?id=Trips/c.gif&ext=GIF");
  EXPECT_EQ(std::any_cast<std::shared_ptr<UIImage>>(info.at(UIImagePickerControllerOriginalImage))
                ->size(),
            CGSizeMake(1, 1));

  // The URL names the file; its representation is the file's bytes unchanged.
  platform::ALAssetsLibrary assets;
  std::shared_ptr<platform::ALAsset> found;
  bool answered = false;
  assets.assetForURL(url,
                     [&](const std::shared_ptr<platform::ALAsset>& asset) {
                       found = asset;
                       answered = true;
                     },
                     {});
  // The answer comes through the main run loop, so the loop has to run before `found` means
  // anything.
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(5)));
  ASSERT_TRUE(found);
  const auto representation = found->defaultRepresentation();
  ASSERT_EQ(representation.size(), int64_t(gifBytes.size()));
  std::vector<uint8_t> read(gifBytes.size());
  EXPECT_EQ(representation.getBytes(read.data(), 0, read.size()), gifBytes.size());
  EXPECT_EQ(read, gifBytes);

  // URLs that name nothing, or something outside the library, find no asset.
  for (const std::string bad :
       {"assets-library://asset/asset.PNG?id=Trips/none.png&ext=PNG",
        "assets-library://asset/asset.TXT?id=../../etc/passwd&ext=TXT",
        "assets-library://asset/asset.PNG?id=&ext=PNG", "file:///etc/passwd"}) {
    SCOPED_TRACE(bad);
    // Both are cleared for each URL: a leftover true would end the wait at once, and a leftover
    // asset would be mistaken for this URL's answer.
    answered = false;
    found = nullptr;
    assets.assetForURL(bad,
                       [&](const std::shared_ptr<platform::ALAsset>& asset) {
                         found = asset;
                         answered = true;
                       },
                       {});
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(5)));
    EXPECT_FALSE(found);
  }
}

// The picker shows the library's pictures that decode: a file whose header reads as a picture's
// but whose data does not decode is not one of them. A picked picture is handed over whole,
// decoded off the main thread: the delegate hears it on a later pass of the main run loop, and
// no pass of the pick keeps the main thread busy long.
TEST_F(PickerTest, PicksOnlyPicturesThatDecodeAndDecodesThemOffTheMainThread) {
  constexpr auto kLongestPass = std::chrono::milliseconds(100);
  struct Case {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;  // of the picture picked; 0 when it is not shown
  };
  std::vector<uint8_t> headerOnlyPng = testbed::ZeroPng(64, 48);
  // 33 bytes are the 8-byte signature plus a 25-byte chunk: length 4, type 4, data 13, checksum 4.
  headerOnlyPng.resize(33);  // the signature and the header chunk
  // An empty end chunk follows directly, so the file is closed properly but carries no picture
  // data.
  headerOnlyPng.insert(headerOnlyPng.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  const std::vector<uint8_t> progressive =
      testbed::JpegWithScans(testbed::GreyJpeg(640, 480), testbed::JpegScans::kProgressive);
  // Rows without a width and height keep 0, which marks files the picker must skip. The large
  // pictures come first because they would hold up the main thread longest if decoded there.
  const Case cases[] = {
      {"a JPEG of 4000 x 3000", "a.jpg", testbed::GreyJpeg(4000, 3000), 4000, 3000},
      {"a GIF of 5000 x 5000 in 20 KB", "a.gif", testbed::HalvesGif(5000, 5000), 5000, 5000},
      {"a GIF of 5792 x 5792 in 24 KB", "a.gif", testbed::HalvesGif(5792, 5792), 5792, 5792},
      {"a progressive JPEG", "a.jpg", progressive, 640, 480},
      {"a CMYK JPEG", "a.jpg",
       testbed::InkJpeg(640, 480, 0x00FF8040, testbed::JpegInks::kAdobeCmyk), 640, 480},
      {"a YCCK JPEG", "a.jpg",
       testbed::InkJpeg(640, 480, 0x00FF8040, testbed::JpegInks::kAdobeYcck), 640, 480},
      {"a PNG header alone", "a.png", headerOnlyPng},
      {"a JPEG cut in its scan", "a.jpg", testbed::CutGreyJpeg(640, 480, 40, true)},
      {"a progressive JPEG cut after its first scan", "a.jpg",
       testbed::FirstScansOf(progressive, 1, true)},
      {"a GIF with one pixel's data", "a.gif", testbed::ShortGif(640, 480)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves just this case's file and b.png in the library, so the indices mean the same in every
    // round.
    std::filesystem::remove_all(platform::ALAssetsLibrary::albumsFolder());
    recorder->picked.clear();
    platform::test::addAlbumFile("Trips", c.file, c.bytes);
    // b.png comes after each case's "a" file. It is therefore number 1 when that file decodes and
    // number 0 when it does not.
    platform::test::addAlbumPicture("Trips", "b.png", 0xFF00FF00, 20, 10);
    auto library = picker(UIImagePickerControllerSourceTypePhotoLibrary);
    // The path list goes by what reads as a picture, so it counts the broken files too. That is
    // why an index within this count can still end without a picture.
    ASSERT_EQ(platform::ALAssetsLibrary::allPicturePaths().size(), 2u) << "both read as pictures";

    const Pick first = pick(*library, 0);
    ASSERT_TRUE(first.taken);
    EXPECT_EQ(first.heardAtReturn, 0u) << "the pick decoded on the main thread";
    // Holds for broken files as well: number 0 then falls through to b.png.
    ASSERT_EQ(first.picked, true);
    EXPECT_LT(first.longestPass, kLongestPass);
    ASSERT_EQ(recorder->picked.size(), 1u);
    const auto& info = recorder->picked[0];
    const auto url = std::any_cast<std::string>(info.at(UIImagePickerControllerReferenceURL));
    const auto original =
        std::any_cast<std::shared_ptr<UIImage>>(info.at(UIImagePickerControllerOriginalImage));
    const bool shown = c.width > 0;
    // Checking the URL together with the size shows that the path handed over belongs to the
    // picture, and not to the file that was skipped.
    EXPECT_EQ(url, shown ? platform::ALAssetsLibrary::assetURLForPath(
                               platform::ALAssetsLibrary::albumsFolder() + "/Trips/" + c.file)
                         : "assets-library://asset/asset.PNG?id=Trips/b.png&ext=PNG");
    EXPECT_EQ(original->pixelWidth(), shown ? c.width : 20);
    EXPECT_EQ(original->pixelHeight(), shown ? c.height : 10);

    // The second picture is there only when the first decodes.
    EXPECT_EQ(pick(*library, 1).picked, shown);
    // The failed second pick must not reach the delegate, so the count stays at 1.
    EXPECT_EQ(recorder->picked.size(), shown ? 2u : 1u);
  }
}

// Given bounds for its picks, the picker hands a picture over fitted within the bounds it gives
// for the picture's reference URL (a side may be unbounded), never enlarged.
TEST_F(PickerTest, PicksComeFittedWithinTheBoundsAskedFor) {
  // An infinite side puts no limit on the scale, which leaves the other side to decide it.
  constexpr double kAnyWidth = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    const char* file;
    std::vector<uint8_t> bytes;
    CGSize bounds;
    int width, height;  // of the picture handed over
  };
  // The tighter side sets the scale. 4000 x 3000 within 960 high scales by 960 / 3000 = 0.32,
  // giving 1280 x 960. 16384 x 960 within 960 wide gives a height of 960 * 960 / 16384 = 56.25, so
  // 56. The 20 x 10 picture would have to grow to reach 960 and so keeps its size.
  const Case cases[] = {
      {"a JPEG of 4000 x 3000 within 960 high", "a.jpg", testbed::GreyJpeg(4000, 3000),
       CGSizeMake(kAnyWidth, 960), 1280, 960},
      {"a GIF of 5000 x 5000 within 960 x 960", "a.gif", testbed::HalvesGif(5000, 5000),
       CGSizeMake(960, 960), 960, 960},
      {"a GIF of 16384 x 960 within 960 x 960", "a.gif", testbed::HalvesGif(16384, 960),
       CGSizeMake(960, 960), 960, 56},
      {"a PNG of 20 x 10 within 960 high", "a.png", testbed::ZeroPng(20, 10),
       CGSizeMake(kAnyWidth, 960), 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(platform::ALAssetsLibrary::albumsFolder());
    recorder->picked.clear();
    const std::string path = platform::test::addAlbumFile("Trips", c.file, c.bytes);
    auto library = picker(UIImagePickerControllerSourceTypePhotoLibrary);
    // Held by shared_ptr because the pick works on its own copy of the bounds function; a vector
    // captured by value would collect the URLs out of the test's sight.
    auto asked = std::make_shared<std::vector<std::string>>();
    // Runs on the decoding thread. The vector needs no lock, since the test reads it only after
    // done has arrived, and that is posted once decoding is over.
    library->pickedPictureBounds = [asked, bounds = c.bounds](const std::string& url) {
      asked->push_back(url);
      return bounds;
    };
    ASSERT_EQ(pick(*library, 0).picked, true);
    // One entry means the bounds were asked for once, for the picked file.
    EXPECT_EQ(*asked, std::vector<std::string>{platform::ALAssetsLibrary::assetURLForPath(path)});
    ASSERT_EQ(recorder->picked.size(), 1u);
    const auto original = std::any_cast<std::shared_ptr<UIImage>>(
        recorder->picked[0].at(UIImagePickerControllerOriginalImage));
    EXPECT_EQ(original->pixelWidth(), c.width);
    EXPECT_EQ(original->pixelHeight(), c.height);
  }
}

TEST_F(PickerTest, CameraShootsTheFrameFileAndTakesMoviesOnlyWhenAsked) {
  EXPECT_TRUE(
      UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
  auto camera = picker(UIImagePickerControllerSourceTypeCamera);
  // Refused for the source type alone, before the library is looked at.
  EXPECT_FALSE(camera->pickForTest(0));
  ASSERT_TRUE(camera->shootForTest());
  auto pattern = std::any_cast<std::shared_ptr<UIImage>>(
      recorder->picked.back().at(UIImagePickerControllerOriginalImage));
  // No frame file is set yet, so the shot is the pattern, drawn at the camera's full frame size.
  EXPECT_EQ(pattern->size(), CGSizeMake(1280, 720));
  // A shot is not a file of the library, so its info carries no reference URL.
  EXPECT_FALSE(recorder->picked.back().count(UIImagePickerControllerReferenceURL));

  const std::string still =
      platform::test::addAlbumPicture("frames", "still.png", 0xFF123456, 64, 48);
  // A frame file takes precedence over the pattern. Its single colour makes one pixel enough to
  // tell the two apart.
  platform::AVCaptureDevice::setFrameFileForTest(platform::AVCaptureDevicePositionBack, still);
  ASSERT_TRUE(camera->shootForTest());
  EXPECT_EQ(std::any_cast<std::shared_ptr<UIImage>>(
                recorder->picked.back().at(UIImagePickerControllerOriginalImage))
                ->pixelAt(3, 3),
            0xFF123456u);

  // A picker takes only pictures unless told otherwise, so the movie is refused until mediaTypes
  // changes.
  EXPECT_FALSE(camera->recordMovieForTest("/tmp/clip.mov"));
  camera->mediaTypes = {kUTTypeMovie};
  // The list was replaced, not extended, so the same camera now refuses pictures.
  EXPECT_FALSE(camera->shootForTest());
  ASSERT_TRUE(camera->recordMovieForTest("/tmp/clip.mov"));
  EXPECT_EQ(std::any_cast<std::string>(recorder->picked.back().at(UIImagePickerControllerMediaURL)),
            "file:///tmp/clip.mov");
  camera->cancelForTest();
  EXPECT_EQ(recorder->cancels, 1);

  // Both cameras have to go, because the camera source counts as available while any device is
  // left.
  platform::AVCaptureDevice::setDevicePresentForTest(platform::AVCaptureDevicePositionBack, false);
  platform::AVCaptureDevice::setDevicePresentForTest(platform::AVCaptureDevicePositionFront, false);
  EXPECT_FALSE(
      UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
  EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(
      UIImagePickerControllerSourceTypePhotoLibrary));
  // The frame file and the missing cameras were set through static calls, not on this picker, so
  // they would outlast the test.
  platform::AVCaptureDevice::resetForTest();
}

}  // namespace
