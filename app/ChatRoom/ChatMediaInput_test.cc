// Covers what the chat screen sends besides text: hold-to-talk recording (inside, outside, at
// the limit, the numbering, the indicator and its level pictures), pictures from the library and
// the camera (sizes, upright pixels, transparency over white, GIF bytes within the sent height,
// what large picks cost, camera permission), burn mode, and video clips converted to MP4.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "common_audio/test/AudioAnalysis.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageBody.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/MainLoopPasses.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/UIImagePickerController.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/media/testing/AlbumPictures.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/PictureBombs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ChatMediaInputTest : public chatroom::test::ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    platform::media::VirtualAudioDevice::shared().resetForTest();
    platform::media::VirtualAudioDevice::shared().setSine(300, 8000);
    platform::AVCaptureDevice::resetForTest();
    ChatViewController::setRecordingNumberForTest(0);
    screen = std::make_shared<ChatViewController>("1002");
    screen->setChatDic({{"ChatPeopleNickName", "Amy"}, {"chatPeopleId", 1002}});
    navigation = std::make_shared<UINavigationController>(screen);
    window->setRootViewController(navigation);
    settle();
  }
  void TearDown() override {
    platform::AVCaptureDevice::resetForTest();
    ChatScreenTest::TearDown();
    platform::media::VirtualAudioDevice::shared().resetForTest();
  }
  void dropScreens() override {
    screen.reset();
    navigation.reset();
  }

  // Moves the clock in 10 ms steps, each waiting for the microphone to capture it.
  void record(std::chrono::milliseconds span) {
    auto& device = platform::media::VirtualAudioDevice::shared();
    for (auto done = 0ms; done < span; done += 10ms) {
      clock_.advance(10ms);
      if (clock_.now() - started_ <= 60s) {
        ASSERT_TRUE(
            device.waitForCaptured(captured_ + 80 * ((clock_.now() - started_) / 10ms), 10s));
      }
      platform::RunLoop::main().runOnce();
    }
    settle();
  }
  void touchDown() {
    started_ = clock_.now();
    captured_ = platform::media::VirtualAudioDevice::shared().capturedFrames();
    screen->recordButtonTouchDown();
  }
  void finishStop() {
    clock_.advanceAndRun(600ms);
    settleAll();
  }
  std::vector<std::shared_ptr<ECMessage>> sent() const {
    std::vector<std::shared_ptr<ECMessage>> out;
    for (const auto& m : screen->messageArray()) {
      if (m) out.push_back(m);
    }
    return out;
  }
  bool indicatorInFront() const {
    return screen->view()->subviews().back() == screen->amplitudeImageView();
  }
  std::string hudText() const {
    auto hud = ProgressHUD::HUDForView(*screen->view());
    return hud ? hud->labelText : "";
  }
  std::shared_ptr<UIImagePickerController> presentedPicker() const {
    return std::dynamic_pointer_cast<UIImagePickerController>(navigation->presentedViewController());
  }
  // Picks the library's picture `index` in the picker on show, waits until the pick ends and
  // the screen sent what it made of it (saved off the main run loop); whether a picture was
  // picked and sent.
  bool pick(size_t index) {
    auto picker = presentedPicker();
    auto picked = std::make_shared<std::optional<bool>>();
    const size_t before = sent().size();
    if (!picker || !picker->pickForTest(index, [picked](bool done) { *picked = done; })) {
      return false;
    }
    if (!pumpUntil([&] { return picked->has_value(); }) || !**picked) return false;
    const bool sentIt = pumpUntil([&] { return sent().size() > before; });
    settleAll();
    return sentIt;
  }
  static std::string writeJpeg(const std::string& album, const std::string& name,
                               const std::shared_ptr<UIImage>& image) {
    const fs::path folder = fs::path(platform::ALAssetsLibrary::albumsFolder()) / album;
    fs::create_directories(folder);
    const auto bytes = UIImageJPEGRepresentation(image, 0.95);
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // A picture in four quadrants: red, green / blue, white.
  static std::shared_ptr<UIImage> quadrants(int width, int height) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool right = x >= width / 2;
        const bool bottom = y >= height / 2;
        pixels[size_t(y) * width + x] =
            bottom ? (right ? 0xFFFFFFFF : 0xFF0000FF) : (right ? 0xFF00FF00 : 0xFFFF0000);
      }
    }
    return UIImage::imageWithPixels(width, height, pixels);
  }
  static bool near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
    }
    return true;
  }

  // Picks the library's first picture and pumps the main loop until the screen sent it; what
  // the pick cost the main loop and the process's peak memory.
  struct PickCost {
    platform::test::MainLoopPasses passes;
    int64_t growth = -1;
  };
  PickCost pickMeasured() {
    PickCost cost;
    const size_t before = sent().size();
    screen->pictureBtnTap();
    auto picker = presentedPicker();
    if (!picker) return cost;
    auto picked = std::make_shared<std::optional<bool>>();
    cost.growth = testbed::PeakMemoryGrowth([&] {
      if (!picker->pickForTest(0, [picked](bool done) { *picked = done; })) return;
      // Until the screen sent it: a picture is sent from a later pass than the pick's.
      cost.passes = platform::test::pumpMainLoopUntil(
          [&] { return picked->has_value() && sent().size() > before; },
          platform::test::GuardOfWait(30s));
    });
    return cost;
  }
  // Puts `bytes` as the album's only picture, `file`, picks it and checks what sending it cost;
  // the body sent, null (with a failure) when nothing was.
  struct Sent {
    PickCost cost;
    std::shared_ptr<ECImageMessageBody> body;
  };
  Sent sendMeasured(const char* file, const std::vector<uint8_t>& bytes) {
    fs::remove_all(platform::ALAssetsLibrary::albumsFolder());
    platform::test::addAlbumFile("Picked", file, bytes);
    const size_t before = sent().size();
    Sent sent{pickMeasured(), nullptr};
    settleAll();
    if (!sent.cost.passes.done || this->sent().size() != before + 1) {
      ADD_FAILURE() << "nothing sent";
      return sent;
    }
    expectSmallCost(sent.cost.passes, sent.cost.growth, "the sender");
    sent.body = std::dynamic_pointer_cast<ECImageMessageBody>(this->sent().back()->messageBody);
    EXPECT_TRUE(sent.body) << "no picture sent";
    return sent;
  }
  // What sendMeasured sent, with the picture and its thumbnail as stored (null when missing).
  struct SentFiles {
    std::shared_ptr<ECImageMessageBody> body;
    std::shared_ptr<UIImage> picture, thumbnail;
  };
  SentFiles sendFiles(const char* file, const std::vector<uint8_t>& bytes) {
    SentFiles sent{sendMeasured(file, bytes).body, nullptr, nullptr};
    if (!sent.body) return sent;
    sent.picture = UIImage::imageWithContentsOfFile(sent.body->localPath);
    sent.thumbnail = UIImage::imageWithContentsOfFile(sent.body->localPath + ".jpg_thum");
    return sent;
  }
  // The passes and growth bounds every picture's send and show is held to.
  static void expectSmallCost(const platform::test::MainLoopPasses& passes, int64_t growth,
                              const char* side) {
    constexpr auto kLongestPass = 100ms;
    constexpr int64_t kSmallGrowth = (int64_t{30} << 20) * platform::test::kSanitizedMemoryScale;
    SCOPED_TRACE(side);
    // A time bound: a sanitizer build, several times slower, runs the same passes unmeasured.
    if (platform::test::kRealTimeFiguresMeasured) {
      EXPECT_LT(passes.longest, kLongestPass)
          << "longest pass " << std::chrono::duration<double, std::milli>(passes.longest).count()
          << " ms";
    }
    ASSERT_GE(growth, 0) << "the peak memory cannot be read here";
    EXPECT_LT(growth, kSmallGrowth) << "grew " << (growth >> 20) << " MB";
  }
  // Another chat, `session`, that received the picture file `sent` (downloaded into its own
  // file), opened in the window: its picture cell once the cell shows a picture (null if it
  // never does), with what showing it cost.
  struct Received {
    std::shared_ptr<ChatViewImageCell> cell;
    platform::test::MainLoopPasses passes;
    int64_t growth = -1;
  };
  Received receive(const std::string& sent, const std::string& session) {
    const std::string path = platform::Folders::documents() + "/in-" + session + ".jpg";
    fs::copy_file(sent, path, fs::copy_options::overwrite_existing);
    auto body = std::make_shared<ECImageMessageBody>(path, fs::path(path).filename().string());
    body->mediaDownloadStatus = kECMediaDownloadSuccessed;
    auto message = std::make_shared<ECMessage>("1001", body);
    message->messageId = "in-" + session;
    message->sessionId = session;
    message->from = session;
    message->to = "1001";
    message->messageState = kECMessageStateReceived;
    message->timestamp = "1700000000000";
    DeviceDBHelper::sharedInstance().addNewMessage(*message, session);
    EXPECT_TRUE(IMMsgDBAccess::sharedInstance().updateMessageLocalPath(
        message->messageId, path, int64_t(kECMediaDownloadSuccessed), session));
    Received received;
    std::shared_ptr<UINavigationController> other;
    auto shows = [&] {
      window->layoutIfNeeded();
      received.cell = platform::uikit::TestUser::find<ChatViewImageCell>(*window);
      return received.cell && showsPicture(*received.cell);
    };
    received.growth = testbed::PeakMemoryGrowth([&] {
      auto chat = std::make_shared<ChatViewController>(session);
      chat->setChatDic({{"ChatPeopleNickName", "Bo"}, {"chatPeopleId", std::stoi(session)}});
      other = std::make_shared<UINavigationController>(chat);
      window->setRootViewController(other);
      received.passes =
          platform::test::pumpMainLoopUntil(shows, platform::test::GuardOfWait(30s));
    });
    if (!received.passes.done) received.cell.reset();
    window->setRootViewController(navigation);
    settle();
    return received;
  }
  // Whether the cell shows a picture of its own: not a resource's (its placeholder).
  static bool showsPicture(ChatViewImageCell& cell) {
    const auto& image = cell.displayImageForTest()->image;
    return image && !image->isPlaceholder() && image->name().empty();
  }
  // Whether `pixel` is about `colour` (both 0xAARRGGBB): each channel within 80, which JPEG's
  // halved colour resolution keeps near the edges of a quadrant.
  static bool about(uint32_t pixel, uint32_t colour) {
    for (int shift = 0; shift < 24; shift += 8) {
      if (std::abs(int((pixel >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) > 80) return false;
    }
    return true;
  }

  std::shared_ptr<ChatViewController> screen;
  std::shared_ptr<UINavigationController> navigation;
  platform::Clock::TimePoint started_{};
  uint64_t captured_ = 0;
};

TEST_F(ChatMediaInputTest, ReleaseInsideSendsReleaseOutsideAndTooShortDoNot) {
  ASSERT_TRUE(screen->amplitudeImageView());
  EXPECT_EQ(screen->amplitudeImageView()->image->name(), "press_speak_icon_07");
  EXPECT_FALSE(indicatorInFront());

  touchDown();
  EXPECT_TRUE(indicatorInFront());
  EXPECT_EQ(screen->recordInfoLabel()->text(), "手指上划,取消发送");
  screen->recordDragOutside();
  EXPECT_EQ(screen->recordInfoLabel()->text(), "松开手指,取消发送");
  screen->recordDragInside();
  EXPECT_EQ(screen->recordInfoLabel()->text(), "手指上划,取消发送");
  record(2s);
  screen->recordButtonTouchUpInside();
  finishStop();
  EXPECT_FALSE(indicatorInFront());
  ASSERT_EQ(sent().size(), 1u);
  auto voice = std::dynamic_pointer_cast<ECVoiceMessageBody>(sent()[0]->messageBody);
  ASSERT_TRUE(voice);
  EXPECT_TRUE(std::regex_match(voice->displayName, std::regex(R"(tmp\d{14}001\.amr)")))
      << voice->displayName;
  EXPECT_EQ(voice->localPath, platform::Folders::documents() + "/" + voice->displayName);
  EXPECT_EQ(fs::file_size(voice->localPath), 1306u);
  EXPECT_TRUE(sent()[0]->userData.empty());

  // Too short: the notice, nothing sent.
  touchDown();
  record(300ms);
  screen->recordButtonTouchUpInside();
  finishStop();
  EXPECT_EQ(hudText(), "录音时间过短");
  EXPECT_EQ(sent().size(), 1u);

  // Outside: nothing sent, the file stays.
  touchDown();
  record(2s);
  screen->recordButtonTouchUpOutside();
  finishStop();
  EXPECT_FALSE(indicatorInFront());
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(std::regex_search(
      [&] {
        std::string names;
        for (const auto& entry : fs::directory_iterator(platform::Folders::documents())) {
          names += entry.path().filename().string() + " ";
        }
        return names;
      }(),
      std::regex(R"(tmp\d{14}003\.amr)")));
}

TEST_F(ChatMediaInputTest, TheLimitSendsAtSixtySecondsAndTheLaterReleaseChangesNothing) {
  touchDown();
  record(60s);
  clock_.advanceAndRun(600ms);
  settleAll();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_FALSE(indicatorInFront());
  screen->recordButtonTouchUpInside();
  finishStop();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ChatMediaInputTest, RecordingNumbersRunTo1000ThenStartAgainAt1) {
  ChatViewController::setRecordingNumberForTest(999);
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    touchDown();
    record(1200ms);
    screen->recordButtonTouchUpInside();
    finishStop();
  }
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_TRUE(std::regex_match(
      std::dynamic_pointer_cast<ECFileMessageBody>(sent()[0]->messageBody)->displayName,
      std::regex(R"(tmp\d{14}1000\.amr)")));
  EXPECT_TRUE(std::regex_match(
      std::dynamic_pointer_cast<ECFileMessageBody>(sent()[1]->messageBody)->displayName,
      std::regex(R"(tmp\d{14}001\.amr)")));
}

TEST_F(ChatMediaInputTest, LevelPicturesFollowTheAmplitude) {
  struct Case {
    double level;
    const char* picture;
  };
  const Case cases[] = {{0.1, "press_speak_icon_07"},  {0.14, "press_speak_icon_06"},
                        {0.3, "press_speak_icon_05"},  {0.5, "press_speak_icon_04"},
                        {0.6, "press_speak_icon_03"},  {0.8, "press_speak_icon_02"},
                        {0.85, "press_speak_icon_01"}, {0.9, "press_speak_icon_01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kRecordingAmplitude, c.level);
    settle();
    EXPECT_EQ(screen->amplitudeImageView()->image->name(), c.picture);
  }
}

// A 4000 x 3000 picture is stored 1280 x 960 with a 120 x 90 thumbnail, turned clockwise 720 x 960
// and 68 x 90 (67.5 points); a picture in each camera orientation is stored upright.
TEST_F(ChatMediaInputTest, PicturesAreStoredUprightScaledWithAThumbnail) {
  struct Case {
    const char* what;
    UIImageOrientation orientation, inverse;
    int64_t width, height, thumbnailWidth, thumbnailHeight;
  };
  const Case cases[] = {
      {"up", UIImageOrientationUp, UIImageOrientationUp, 1280, 960, 120, 90},
      {"turned clockwise", UIImageOrientationRight, UIImageOrientationLeft, 720, 960, 68, 90}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(platform::ALAssetsLibrary::albumsFolder());
    // 4000 x 3000 stored pixels that show the quadrants picture in the case's orientation.
    const bool sideways = c.orientation != UIImageOrientationUp;
    const auto shown = quadrants(sideways ? 3000 : 4000, sideways ? 4000 : 3000);
    const auto storedPixels =
        ChatViewController::fixOrientation(UIImage::imageWithCGImage(shown, 1, c.inverse));
    writeJpeg("Album", "a-big.jpg", UIImage::imageWithCGImage(storedPixels, 1, c.orientation));
    const size_t before = sent().size();
    screen->pictureBtnTap();
    auto picker = presentedPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, UIImagePickerControllerSourceTypePhotoLibrary);
    ASSERT_TRUE(pick(0));
    ASSERT_EQ(sent().size(), before + 1);
    auto body = std::dynamic_pointer_cast<ECImageMessageBody>(sent().back()->messageBody);
    ASSERT_TRUE(body);
    EXPECT_TRUE(std::regex_match(body->displayName, std::regex(R"(\d{17}\.jpg)")));
    auto stored = UIImage::imageWithContentsOfFile(body->localPath);
    auto thumbnail = UIImage::imageWithContentsOfFile(body->localPath + ".jpg_thum");
    ASSERT_TRUE(stored && thumbnail);
    EXPECT_EQ(stored->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(thumbnail->imageOrientation(), UIImageOrientationUp);
    EXPECT_EQ(stored->pixelWidth(), c.width);
    EXPECT_EQ(stored->pixelHeight(), c.height);
    EXPECT_EQ(thumbnail->pixelWidth(), c.thumbnailWidth);
    EXPECT_EQ(thumbnail->pixelHeight(), c.thumbnailHeight);
    EXPECT_TRUE(near(stored->pixelAt(c.width / 4, c.height / 4), 0xFFFF0000));
    EXPECT_TRUE(near(thumbnail->pixelAt(c.thumbnailWidth / 4, c.thumbnailHeight / 4), 0xFFFF0000));
  }

  // Stored turned, shown upright: the red quadrant ends top left in every orientation.
  fs::remove_all(platform::ALAssetsLibrary::albumsFolder());
  for (int exif = 1; exif <= 8; ++exif) {
    SCOPED_TRACE(exif);
    // The stored pixels that show as the quadrants picture in this orientation.
    const auto upright = quadrants(80, 60);
    const UIImageOrientation inverse[] = {
        UIImageOrientationUp,           UIImageOrientationUp,
        UIImageOrientationUpMirrored,   UIImageOrientationDown,
        UIImageOrientationDownMirrored, UIImageOrientationLeftMirrored,
        UIImageOrientationLeft,         UIImageOrientationRightMirrored,
        UIImageOrientationRight};
    const UIImageOrientation shownAs[] = {
        UIImageOrientationUp,           UIImageOrientationUp,
        UIImageOrientationUpMirrored,   UIImageOrientationDown,
        UIImageOrientationDownMirrored, UIImageOrientationLeftMirrored,
        UIImageOrientationRight,        UIImageOrientationRightMirrored,
        UIImageOrientationLeft};
    const UIImageOrientation orientation = shownAs[exif];
    // Turning the upright picture by the inverse gives the pixels a camera in `orientation`
    // would store.
    auto turned = UIImage::imageWithCGImage(upright, 1, inverse[exif]);
    auto storedPixels = ChatViewController::fixOrientation(turned);
    const std::string file = "o" + std::to_string(exif) + ".jpg";
    writeJpeg("Turned", file, UIImage::imageWithCGImage(storedPixels, 1, orientation));
    screen->pictureBtnTap();
    ASSERT_TRUE(pick(size_t(exif - 1)));
    auto picture = std::dynamic_pointer_cast<ECImageMessageBody>(sent().back()->messageBody);
    auto saved = UIImage::imageWithContentsOfFile(picture->localPath);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->imageOrientation(), UIImageOrientationUp);
    // Never enlarged.
    EXPECT_EQ(saved->pixelWidth(), 80);
    EXPECT_EQ(saved->pixelHeight(), 60);
    const int64_t w = saved->pixelWidth(), h = saved->pixelHeight();
    EXPECT_TRUE(near(saved->pixelAt(w / 4, h / 4), 0xFFFF0000))
        << std::hex << saved->pixelAt(w / 4, h / 4);
    EXPECT_TRUE(near(saved->pixelAt(3 * w / 4, h / 4), 0xFF00FF00));
    EXPECT_TRUE(near(saved->pixelAt(w / 4, 3 * h / 4), 0xFF0000FF));
    EXPECT_TRUE(near(saved->pixelAt(3 * w / 4, 3 * h / 4), 0xFFFFFFFF));
  }
}

// A GIF within the height of a sent picture on both sides goes byte for byte; a larger one (a few
// kilobytes can hold 5000 x 5000 or 16384 x 960 pixels, which every receiver would decode) goes
// as a picture within that height on both sides (sizes rounded down), with its thumbnail within
// 90 x 180.
TEST_F(ChatMediaInputTest, GifPicturesAreSentByteForByteWithinTheSentHeight) {
  const std::vector<uint8_t> dot = {'G', 'I', 'F', '8', '9',  'a',  1,    0,    1,    0, 0x80, 0,
                                    0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0x2C, 0,    0, 0,    0,
                                    1,   0,   1,   0,   0,    2,    2,    0x44, 0x01, 0, 0x3B};
  struct Case {
    const char* what;
    std::vector<uint8_t> gif;
    int64_t width = 0, height = 0;  // sent as a picture of this size; 0: as its bytes
  };
  const Case cases[] = {
      {"a GIF of 1 x 1", dot},
      {"a GIF 960 high", testbed::HalvesGif(120, 960)},
      {"a GIF 961 high", testbed::HalvesGif(120, 961), 119, 960},
      {"a GIF of 5000 x 5000 in 20 KB", testbed::HalvesGif(5000, 5000), 960, 960},
      {"a GIF 960 wide", testbed::HalvesGif(960, 120)},
      {"a GIF 961 wide", testbed::HalvesGif(961, 120), 960, 119},
      {"a GIF of 16384 x 960 in 15 KB", testbed::HalvesGif(16384, 960), 960, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(platform::ALAssetsLibrary::albumsFolder());
    const fs::path folder = fs::path(platform::ALAssetsLibrary::albumsFolder()) / "Fun";
    fs::create_directories(folder);
    std::ofstream((folder / "wave.GIF").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.gif.data()), std::streamsize(c.gif.size()));
    const size_t before = sent().size();
    screen->pictureBtnTap();
    ASSERT_TRUE(pick(0));
    ASSERT_EQ(sent().size(), before + 1);
    auto body = std::dynamic_pointer_cast<ECImageMessageBody>(sent().back()->messageBody);
    ASSERT_TRUE(body);
    if (c.height == 0) {
      EXPECT_TRUE(std::regex_match(body->displayName, std::regex(R"(\d{17}\.gif)")));
      EXPECT_EQ(tessaromedia::test::ReadBytes(body->localPath), c.gif);
      continue;
    }
    EXPECT_TRUE(std::regex_match(body->displayName, std::regex(R"(\d{17}\.jpg)")));
    auto stored = UIImage::imageWithContentsOfFile(body->localPath);
    auto thumbnail = UIImage::imageWithContentsOfFile(body->localPath + ".jpg_thum");
    ASSERT_TRUE(stored && thumbnail);
    EXPECT_EQ(stored->pixelWidth(), c.width);
    EXPECT_EQ(stored->pixelHeight(), c.height);
    // Within 90 high and 180 wide, at one of the two.
    EXPECT_LE(thumbnail->pixelHeight(), 90);
    EXPECT_LE(thumbnail->pixelWidth(), 180);
    EXPECT_TRUE(thumbnail->pixelHeight() == 90 || thumbnail->pixelWidth() == 180)
        << thumbnail->pixelWidth() << " x " << thumbnail->pixelHeight();
    EXPECT_TRUE(near(stored->pixelAt(c.width / 2, c.height / 4), 0xFFFF0000));
    EXPECT_TRUE(near(stored->pixelAt(c.width / 2, 3 * c.height / 4), 0xFF0000FF));
  }
}

// A GIF goes as its bytes only up to 2 MiB, else as a picture of its first frame: a GIF of a few
// pixels may hold any number of frames, which every receiver would download and keep. Its bytes
// are read off the main run loop, and sending any of them costs the sender little memory.
TEST_F(ChatMediaInputTest, GifsGoAsTheirBytesOnlyUpToTheirByteBound) {
  constexpr size_t kGifBytes = size_t{2} << 20;
  testbed::GifPicture halves;
  halves.screenWidth = halves.width = 64;
  halves.screenHeight = halves.height = 48;
  halves.index = [](uint32_t, uint32_t y) { return uint8_t(y < 24 ? 0 : 1); };
  const std::vector<uint8_t> oneFrame = testbed::GifOf(halves);
  struct Case {
    const char* what;
    std::vector<uint8_t> gif;
    bool asBytes;
  };
  const Case cases[] = {
      {"a GIF of 64 x 48 of 2 MiB", testbed::PaddedGif(oneFrame, kGifBytes), true},
      {"a GIF of 64 x 48 a byte over 2 MiB", testbed::PaddedGif(oneFrame, kGifBytes + 1), false},
      {"a GIF of 64 x 48 in 250,000 frames (26 MB)", testbed::AnimatedGif(halves, 250000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto body = sendMeasured("wave.gif", c.gif).body;
    ASSERT_TRUE(body);
    if (c.asBytes) {
      EXPECT_TRUE(std::regex_match(body->displayName, std::regex(R"(\d{17}\.gif)")));
      EXPECT_TRUE(tessaromedia::test::ReadBytes(body->localPath) == c.gif);
      continue;
    }
    EXPECT_TRUE(std::regex_match(body->displayName, std::regex(R"(\d{17}\.jpg)")))
        << "sent as " << body->displayName << " of " << fs::file_size(body->localPath) << " bytes";
    auto stored = UIImage::imageWithContentsOfFile(body->localPath);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 64);
    EXPECT_EQ(stored->pixelHeight(), 48);
    EXPECT_TRUE(about(stored->pixelAt(32, 12), 0xFFFF0000));
    EXPECT_TRUE(about(stored->pixelAt(32, 36), 0xFF0000FF));
  }
}

// A picture file of the album and the size of the picture it is sent as.
struct PickedCase {
  const char* what;
  const char* file;
  std::vector<uint8_t> bytes;
  int64_t width, height;
};

// A picked picture is decoded at the size it is sent at, off the main run loop: pictures of
// tens of millions of pixels in small files cost the main run loop no long pass and the process
// little memory (whole, each takes 100 to 134 MB). The main loop touches less new memory than one
// copy of the sent picture: the first send of a process took each page of its buffers new from
// the system, and on a busy machine that alone made a pass of 146 ms.
TEST_F(ChatMediaInputTest, LargePicturesCostOnlyTheSizeTheyAreSentAt) {
  const PickedCase cases[] = {
      {"a GIF of 5000 x 5000", "a.gif", testbed::HalvesGif(5000, 5000), 960, 960},
      {"a PNG of 5792 x 5792", "a.png", testbed::ZeroPng(5792, 5792), 960, 960},
      {"a progressive JPEG of 5792 x 5792", "a.jpg",
       testbed::JpegWithScans(testbed::GreyJpeg(5792, 5792), testbed::JpegScans::kProgressive), 960,
       960},
      {"a GIF of 16384 x 960", "a.gif", testbed::HalvesGif(16384, 960), 960, 56},
  };
  for (const PickedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent sent = sendMeasured(c.file, c.bytes);
    ASSERT_TRUE(sent.body);
    // A sanitizer's allocator holds freed blocks back from reuse: there all memory is new.
    if (!platform::test::kSanitized) {
      EXPECT_LT(sent.cost.passes.newPages, c.width * c.height * 4 / sysconf(_SC_PAGESIZE))
          << "pages of new memory touched on the main loop";
    }
    const auto& body = sent.body;
    auto stored = UIImage::imageWithContentsOfFile(body->localPath);
    ASSERT_TRUE(stored) << body->localPath;
    EXPECT_EQ(stored->pixelWidth(), c.width);
    EXPECT_EQ(stored->pixelHeight(), c.height);
  }
}

// The quadrants of the pictures below: red, green / blue, white.
constexpr uint32_t kQuadrants[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

uint8_t quadrantOf(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  return uint8_t((y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0));
}

std::vector<uint8_t> quadrantsPng(uint32_t width, uint32_t height) {
  return testbed::PalettePng(width, height, {std::begin(kQuadrants), std::end(kQuadrants)},
                             [=](uint32_t x, uint32_t y) { return quadrantOf(x, y, width, height); });
}

std::vector<uint8_t> quadrantsJpeg(uint16_t width, uint16_t height) {
  return testbed::RgbJpeg(width, height, [=](uint32_t x, uint32_t y) {
    return kQuadrants[quadrantOf(x, y, width, height)] & 0xFFFFFF;
  });
}

// A pick goes fitted within 1920 x 960 pixels, never enlarged, whatever its proportions (the
// toolkit, and so every receiver, decodes no side over 16384): a picture wider than the album
// could hold whole is fitted too. Each send costs the sender's main loop no long pass and the
// process little memory, and the receiver's bubble shows the picture, decoded no larger than
// the bubble shows it (120 points high, 70 to 200 wide, at the screen's 2 pixels a point), at
// the same small cost.
TEST_F(ChatMediaInputTest, PicturesOfEveryProportionGoWithinBoundsAndTheReceiverShowsThem) {
  const PickedCase cases[] = {
      {"a PNG of 2000 x 100", "a.png", quadrantsPng(2000, 100), 1920, 96},
      {"a JPEG of 2000 x 100", "a.jpg", quadrantsJpeg(2000, 100), 1920, 96},
      {"a PNG of 16384 x 600", "a.png", quadrantsPng(16384, 600), 1920, 70},
      {"a JPEG of 16384 x 600", "a.jpg", quadrantsJpeg(16384, 600), 1920, 70},
      {"a PNG of 30000 x 600", "a.png", quadrantsPng(30000, 600), 1920, 38},
      {"a JPEG of 30000 x 600", "a.jpg", quadrantsJpeg(30000, 600), 1920, 38},
      {"a PNG of 600 x 30000", "a.png", quadrantsPng(600, 30000), 19, 960},
      {"a JPEG of 600 x 30000", "a.jpg", quadrantsJpeg(600, 30000), 19, 960},
      {"a JPEG of 4000 x 3000", "a.jpg", quadrantsJpeg(4000, 3000), 1280, 960},
  };
  int number = 0;
  for (const PickedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [body, stored, thumbnail] = sendFiles(c.file, c.bytes);
    ASSERT_TRUE(body);
    const CGSize sentSize = UIImagePixelSizeOfFile(body->localPath).value_or(CGSizeZero);
    ASSERT_TRUE(stored) << "sent " << sentSize.width << " x " << sentSize.height;
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(stored->pixelWidth(), c.width);
    EXPECT_EQ(stored->pixelHeight(), c.height);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int64_t x = (quadrant % 2 * 2 + 1) * c.width / 4;
      const int64_t y = (quadrant / 2 * 2 + 1) * c.height / 4;
      EXPECT_TRUE(about(stored->pixelAt(x, y), kQuadrants[quadrant]))
          << quadrant << ": " << std::hex << stored->pixelAt(x, y);
    }
    // The thumbnail as the picture, within 90 high and twice that wide.
    EXPECT_LE(thumbnail->pixelHeight(), 90);
    EXPECT_LE(thumbnail->pixelWidth(), 180);
    const bool wide = c.width >= c.height;
    const auto [longer, shorter] = wide ? std::pair(thumbnail->pixelWidth(), thumbnail->pixelHeight())
                                        : std::pair(thumbnail->pixelHeight(), thumbnail->pixelWidth());
    EXPECT_NEAR(double(shorter),
                double(longer) * double(wide ? c.height : c.width) / double(wide ? c.width : c.height),
                1.0)
        << thumbnail->pixelWidth() << " x " << thumbnail->pixelHeight();

    const Received received = receive(body->localPath, std::to_string(3000 + ++number));
    ASSERT_TRUE(received.cell) << "the receiver's bubble never shows a picture";
    expectSmallCost(received.passes, received.growth, "the receiver");
    const auto shown = received.cell->displayImageForTest();
    const CGSize frame = shown->frame().size;
    const auto picture = shown->image;
    EXPECT_LE(picture->pixelWidth(), std::lround(frame.width * 2)) << "decoded wider than shown";
    EXPECT_LE(picture->pixelHeight(), std::lround(frame.height * 2)) << "decoded higher";
    window->setRootViewController(nullptr);
    auto drawn = platform::uikit::Snapshot::imageOfView(*shown, 2);
    ASSERT_TRUE(drawn);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const int64_t x = (quadrant % 2 * 2 + 1) * drawn->pixelWidth() / 4;
      const int64_t y = (quadrant / 2 * 2 + 1) * drawn->pixelHeight() / 4;
      EXPECT_TRUE(about(drawn->pixelAt(x, y), kQuadrants[quadrant]))
          << "the bubble's quadrant " << quadrant << ": " << std::hex << drawn->pixelAt(x, y);
    }
    window->setRootViewController(navigation);
    settle();
  }
}

// JPEG keeps no transparency: a picture's transparent parts arrive white, as drawn over white,
// and its half-transparent ones half their colour and half white.
TEST_F(ChatMediaInputTest, TransparentPicturesAreSentOverWhite) {
  // A palette PNG in three bands: transparent, half-transparent yellow, opaque blue.
  platform::test::addAlbumFile(
      "Stickers", "bands.png",
      testbed::PalettePng(300, 300, {0x00000000, 0x80FFFF00, 0xFF0000FF},
                          [](uint32_t x, uint32_t) { return uint8_t(x / 100); }));
  screen->pictureBtnTap();
  ASSERT_TRUE(pick(0));
  ASSERT_EQ(sent().size(), 1u);
  auto body = std::dynamic_pointer_cast<ECImageMessageBody>(sent().back()->messageBody);
  ASSERT_TRUE(body);
  auto stored = UIImage::imageWithContentsOfFile(body->localPath);
  auto thumbnail = UIImage::imageWithContentsOfFile(body->localPath + ".jpg_thum");
  ASSERT_TRUE(stored && thumbnail);
  // Never enlarged.
  ASSERT_EQ(stored->pixelHeight(), 300);
  ASSERT_EQ(thumbnail->pixelHeight(), 90);
  const uint32_t shown[] = {0xFFFFFFFF, 0xFFFFFF7F, 0xFF0000FF};
  for (int band = 0; band < 3; ++band) {
    SCOPED_TRACE(band);
    const uint32_t pixel = stored->pixelAt(100 * band + 50, 150);
    const uint32_t small = thumbnail->pixelAt(30 * band + 15, 45);
    for (int shift = 0; shift < 24; shift += 8) {
      EXPECT_NEAR(int((pixel >> shift) & 0xFF), int((shown[band] >> shift) & 0xFF), 8)
          << std::hex << pixel;
      EXPECT_NEAR(int((small >> shift) & 0xFF), int((shown[band] >> shift) & 0xFF), 8)
          << std::hex << small;
    }
  }
}

TEST_F(ChatMediaInputTest, TheCameraFollowsItsPermission) {
  using platform::AVCaptureDevice;
  struct Case {
    const char* what;
    AVCaptureDevice::AuthorizationStatus status;
    bool answer;
    bool picker;
  };
  const Case cases[] = {
      {"granted", AVCaptureDevice::kAuthorized, true, true},
      {"denied", AVCaptureDevice::kDenied, true, false},
      {"restricted", AVCaptureDevice::kRestricted, true, false},
      {"asked and allowed", AVCaptureDevice::kNotDetermined, true, true},
      {"asked and refused", AVCaptureDevice::kNotDetermined, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AVCaptureDevice::setAuthorizationStatus(c.status);
    AVCaptureDevice::setAccessAnswer(c.answer);
    screen->cameraBtnTap();
    ASSERT_TRUE(pumpUntil(
        [&] { return presentedPicker() != nullptr || !UIAlertView::visibleAlertViews().empty(); }));
    if (c.picker) {
      ASSERT_TRUE(presentedPicker());
      EXPECT_EQ(presentedPicker()->sourceType, UIImagePickerControllerSourceTypeCamera);
      presentedPicker()->cancelForTest();
      settle();
      EXPECT_FALSE(presentedPicker());
    } else {
      EXPECT_FALSE(presentedPicker());
      auto alerts = UIAlertView::visibleAlertViews();
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->title, "无法使用相机");
      EXPECT_EQ(alerts[0]->message, "请在“设置-隐私-相机”选项中允许访问你的相机");
      if (c.status == AVCaptureDevice::kDenied) {
        window->layoutIfNeeded();
        ASSERT_TRUE(platform::uikit::Snapshot::writePNG(
            *window, platform::uikit::test::artifactsFolder() + "/chat_camera_alert.png", 2));
      }
      alerts[0]->dismissWithClickedButtonIndex(0, false);
    }
  }
}

// After a choice in the snap sheet every medium goes with "fireMessage", voice too, until the
// panel's picture button.
TEST_F(ChatMediaInputTest, SnapSheetTurnsOnBurnModeForEveryMedium) {
  screen->snapFireBtnTap();
  auto sheets = UIActionSheet::visibleActionSheets();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->cancelButtonIndex()), "取消");
  ASSERT_TRUE(sheets[0]->clickButtonAtIndex(sheets[0]->firstOtherButtonIndex()));  // 拍照
  settle();
  EXPECT_TRUE(screen->isReadDeleteMessage());
  ASSERT_TRUE(presentedPicker());
  EXPECT_EQ(presentedPicker()->sourceType, UIImagePickerControllerSourceTypeCamera);
  ASSERT_TRUE(presentedPicker()->shootForTest());
  ASSERT_TRUE(pumpUntil([&] { return sent().size() == 1; }));
  settleAll();
  touchDown();
  record(1500ms);
  screen->recordButtonTouchUpInside();
  finishStop();
  ASSERT_EQ(sent().size(), 2u);
  EXPECT_EQ(sent()[0]->userData, "fireMessage");
  EXPECT_EQ(sent()[0]->bodyType(), kECMessageBodyImage);
  EXPECT_EQ(sent()[1]->userData, "fireMessage");
  EXPECT_EQ(sent()[1]->bodyType(), kECMessageBodyVoice);

  screen->pictureBtnTap();
  EXPECT_FALSE(screen->isReadDeleteMessage());
}

// A camera clip becomes an H.264 640 x 480 MP4 and the clip goes; a clip with no 640 x 480
// export sends nothing, keeps the clip and says so.
TEST_F(ChatMediaInputTest, VideoClipsBecome640x480Mp4) {
  const std::string clip = platform::Folders::temporary() + "/clip.mov";
  auto made = tessaromedia::test::RunTool(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=800x600:rate=15 -t 2 -pix_fmt yuv420p "
      "-c:v libx264 '" +
      clip + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  screen->videoBtnTap();
  ASSERT_TRUE(presentedPicker());
  EXPECT_EQ(presentedPicker()->videoMaximumDuration, 30);
  EXPECT_EQ(presentedPicker()->mediaTypes, std::vector<std::string>{kUTTypeMovie});
  ASSERT_TRUE(presentedPicker()->recordMovieForTest(clip));
  settleAll();
  ASSERT_EQ(sent().size(), 1u);
  auto body = std::dynamic_pointer_cast<ECVideoMessageBody>(sent()[0]->messageBody);
  ASSERT_TRUE(body);
  EXPECT_TRUE(std::regex_match(body->displayName, std::regex(R"(\d{17}\.mp4)")));
  EXPECT_FALSE(fs::exists(clip));
  auto probe = tessaromedia::test::RunTool(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
      "-of csv=p=0 '" +
      body->localPath + "'");
  ASSERT_EQ(probe.status, 0) << probe.output;
  EXPECT_EQ(probe.output.substr(0, probe.output.find('\n')), "h264,640,480");

  const std::string small = platform::Folders::temporary() + "/small.mov";
  made = tessaromedia::test::RunTool(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=15 -t 1 -pix_fmt yuv420p "
      "-c:v libx264 '" +
      small + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  screen->videoBtnTap();
  ASSERT_TRUE(presentedPicker()->recordMovieForTest(small));
  settleAll();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_TRUE(fs::exists(small));
  EXPECT_EQ(hudText(), "视频转换失败");
}

}  // namespace

// A picture a pixel thin goes with its colours in the picture and in its thumbnail: fitted, its
// thin side would come to a fraction of a pixel, drawn faint over the white a JPEG keeps. Each is
// red in its first half and blue in its second; the thumbnail shows its middle, as the bubble
// filled by it does.
TEST_F(ChatMediaInputTest, PicturesAPixelThinKeepTheirColours) {
  auto halves = [](uint32_t width, uint32_t height) {
    return testbed::PalettePng(width, height, {0xFFFF0000, 0xFF0000FF},
                               [=](uint32_t x, uint32_t y) {
                                 return uint8_t(width >= height ? x >= width / 2 : y >= height / 2);
                               });
  };
  testbed::GifPicture line;
  line.screenWidth = line.width = 961;
  line.index = [](uint32_t x, uint32_t) { return uint8_t(x >= 480 ? 1 : 0); };
  const PickedCase cases[] = {
      {"a PNG of 16385 x 1", "a.png", halves(16385, 1), 1920, 1},
      {"a PNG of 1 x 16385", "a.png", halves(1, 16385), 1, 960},
      {"a PNG of 65535 x 1", "a.png", halves(65535, 1), 1920, 1},
      {"a GIF of 961 x 1", "a.gif", testbed::GifOf(line), 960, 1},
  };
  for (const PickedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [body, stored, thumbnail] = sendFiles(c.file, c.bytes);
    ASSERT_TRUE(body && stored && thumbnail);
    EXPECT_EQ(stored->pixelWidth(), c.width);
    EXPECT_EQ(stored->pixelHeight(), c.height);
    const bool wide = c.width > c.height;
    EXPECT_EQ(wide ? thumbnail->pixelHeight() : thumbnail->pixelWidth(), 1);
    for (const auto& picture : {stored, thumbnail}) {
      const int64_t w = picture->pixelWidth(), h = picture->pixelHeight();
      const uint32_t first = wide ? picture->pixelAt(w / 4, 0) : picture->pixelAt(0, h / 4);
      const uint32_t second =
          wide ? picture->pixelAt(w * 3 / 4, 0) : picture->pixelAt(0, h * 3 / 4);
      EXPECT_TRUE(about(first, 0xFFFF0000)) << w << " x " << h << ": " << std::hex << first;
      EXPECT_TRUE(about(second, 0xFF0000FF)) << w << " x " << h << ": " << std::hex << second;
    }
  }
}
