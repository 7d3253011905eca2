/*
 * Drives the camera screen with simulated taps inside a real navigation stack and checks what the
 * user would see, the state of the camera and the pictures delivered. Each test goes through
 * open(), which pushes the current `screen` and collects what it hands to imageBlack in
 * `pictures`. Camera faults are switched on through static hooks on AVCaptureDevice, so the
 * fixture resets them around every test. Captures finish on another thread, so the tests pump the
 * run loop before they look at results.
 */
#include "app/feed/MyCameraController.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/testing/AppScreenTest.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/AVCaptureStillImageOutput.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using platform::AVCaptureDevice;
using platform::uikit::TestUser;


// Counts the entries directly inside the camera album's folder. If the folder cannot be opened,
// for example because nothing was saved yet, the error ends the loop at once and the count is 0.
size_t albumPictures() {
  const auto folder = std::filesystem::path(platform::ALAssetsLibrary::albumsFolder()) /
                      platform::ALAssetsLibrary::kCameraAlbum;
  std::error_code error;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; ++it) {
    ++count;
  }
  return count;
}

// Looks the camera up without going through the screen, so expectations do not rest on the code
// under test. Callers use the result unchecked and need that camera to be present.
std::shared_ptr<AVCaptureDevice> camera(platform::AVCaptureDevicePosition position) {
  for (const auto& device : AVCaptureDevice::devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

class MyCameraControllerTest : public app::test::AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // The hooks act on cameras shared by the whole process, so a refusal left on would carry over
    // into the next test.
    AVCaptureDevice::resetForTest();
  }
  void TearDown() override {
    AVCaptureDevice::resetForTest();
    AppScreenTest::TearDown();
  }
  // Can be called repeatedly in one test, but a caller that has already left the screen must first
  // put a new one in `screen`. `pictures` is not cleared between calls, so a check after a loop
  // covers every round.
  void open() {
    opener = std::make_shared<UIViewController>();
    nav = showOnHomeTab(opener);
    screen->imageBlack = [this](const std::shared_ptr<UIImage>& image) {
      pictures.push_back(image);
    };
    nav->pushViewController(screen, /*animated=*/false);
    // Lets the appearance callbacks run, which build and start the session that the tests inspect
    // next.
    drainRunLoop();
  }
  // Reports the screen's own input, not the session's list; the lens test compares the two
  // separately.
  platform::AVCaptureDevicePosition lens() const {
    return screen->captureDeviceInput ? screen->captureDeviceInput->device()->position()
                                      : platform::AVCaptureDevicePositionUnspecified;
  }
  // Waits for one more picture than before the tap, so earlier pictures do not count. False means
  // that the tap did not land or that no picture came in time.
  bool shutterTakesAPicture() {
    const size_t before = pictures.size();
    if (!TestUser::tap(*screen->shutterButton)) return false;
    return runUntil([&] { return pictures.size() > before; });
  }

  std::shared_ptr<UIViewController> opener = std::make_shared<UIViewController>();
  std::shared_ptr<MyCameraController> screen = std::make_shared<MyCameraController>();
  std::shared_ptr<UINavigationController> nav;
  std::vector<std::shared_ptr<UIImage>> pictures;
};

TEST_F(MyCameraControllerTest, ShutterSavesOnePictureHandsItBackOnceAndReturns) {
  open();
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(screen->captureSession->sessionPreset(), platform::AVCaptureSessionPreset1280x720);
  EXPECT_TRUE(screen->captureSession->isRunning());
  ASSERT_TRUE(platform::uikit::Snapshot::writePNG(*window, artifactPath("camera.png")));
  // The coordinates assume a window 375 wide, where the square spans y 64 to 439. The point (5,
  // 444) is just inside the panel and clear of its buttons, and y 251 is the middle of the square.
  // The mask leaves out the top byte, so only colour is compared.
  auto shot = platform::uikit::Snapshot::imageOfView(*window);
  // Black bars above and below the square, the back camera's pattern inside it.
  EXPECT_EQ(shot->pixelAt(187, 30) & 0xFFFFFF, 0u);
  EXPECT_EQ(shot->pixelAt(5, 64 + 375 + 5) & 0xFFFFFF, 0u);
  const auto bars = camera(platform::AVCaptureDevicePositionBack)->patternColours();
  EXPECT_EQ(shot->pixelAt(100, 64 + 187) & 0xFFFFFF, bars[1] & 0xFFFFFF);
  EXPECT_EQ(shot->pixelAt(275, 64 + 187) & 0xFFFFFF, bars[2] & 0xFFFFFF);

  ASSERT_TRUE(TestUser::tap(*screen->shutterButton));
  TestUser::tap(*screen->shutterButton);  // a second press while the first is under way
  ASSERT_TRUE(runUntil([&] { return !pictures.empty(); }));
  // Gives a wrongly started second capture the chance to arrive before the count, and lets the
  // return to the opener finish.
  drainRunLoop();
  ASSERT_EQ(pictures.size(), 1u);
  // The full frame width shows that the picture is not cropped to the preview square.
  EXPECT_EQ(pictures[0]->pixelWidth(), AVCaptureDevice::kFrameWidth);
  EXPECT_EQ(albumPictures(), 1u);
  EXPECT_EQ(nav->topViewController(), opener);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_FALSE(screen->captureSession->isRunning());
}

TEST_F(MyCameraControllerTest, FlashTapsSwitchImageAndModeEvenWhenTheCameraRefuses) {
  open();
  auto back = camera(platform::AVCaptureDevicePositionBack);
  const auto untouched = back->flashMode();
  EXPECT_TRUE(screen->flashlightSwitch);
  EXPECT_EQ(screen->flashButton->currentImage()->name(), "camera_sgd2");
  struct Step {
    const char* image;
    platform::AVCaptureFlashMode mode;
    bool switchOn;
  };
  // Follows two taps from the opening state: the first turns the flag from true to false and the
  // mode to off, the second turns both back on.
  const Step steps[] = {{"camera_sgd", platform::AVCaptureFlashModeOff, false},
                        {"camera_sgd2", platform::AVCaptureFlashModeOn, true}};
  EXPECT_EQ(back->flashMode(), untouched);  // no mode is set at opening
  for (const Step& step : steps) {
    SCOPED_TRACE(step.image);
    ASSERT_TRUE(TestUser::tap(*screen->flashButton));
    EXPECT_EQ(screen->flashButton->currentImage()->name(), step.image);
    EXPECT_EQ(back->flashMode(), step.mode);
    EXPECT_EQ(screen->flashlightSwitch, step.switchOn);
  }
  // With the lock refused, the tap asks for off but the mode stays on from the previous step,
  // while the image still changes.
  AVCaptureDevice::setLockRefusedForTest(platform::AVCaptureDevicePositionBack, true);
  ASSERT_TRUE(TestUser::tap(*screen->flashButton));
  EXPECT_EQ(screen->flashButton->currentImage()->name(), "camera_sgd");
  EXPECT_EQ(back->flashMode(), platform::AVCaptureFlashModeOn);
  // The lock is granted again so that the next tap gets as far as asking whether the mode is
  // supported.
  AVCaptureDevice::setLockRefusedForTest(platform::AVCaptureDevicePositionBack, false);
  AVCaptureDevice::setFlashModeSupportedForTest(platform::AVCaptureDevicePositionBack,
                                                platform::AVCaptureFlashModeOn, false);
  ASSERT_TRUE(TestUser::tap(*screen->flashButton));  // to on, which the camera cannot do
  EXPECT_EQ(screen->flashButton->currentImage()->name(), "camera_sgd2");
  EXPECT_EQ(back->flashMode(), platform::AVCaptureFlashModeOn);
}

TEST_F(MyCameraControllerTest, LensSwitchesBackAndForthAndARefusedSwitchKeepsTheBackCamera) {
  open();
  EXPECT_EQ(lens(), platform::AVCaptureDevicePositionBack);
  ASSERT_TRUE(TestUser::tap(*screen->switchButton));
  EXPECT_EQ(lens(), platform::AVCaptureDevicePositionFront);
  ASSERT_TRUE(TestUser::tap(*screen->switchButton));
  EXPECT_EQ(lens(), platform::AVCaptureDevicePositionBack);

  struct Case {
    const char* what;
    void (*refuse)(platform::AVCaptureDevicePosition, bool);
  };
  // The two refusals take different paths through cutCameraLensClick. A session refusal comes
  // after the back camera was removed, so it has to be added again; an input that does not open
  // returns before the session is changed.
  const Case cases[] = {{"the session refuses it", &AVCaptureDevice::setSessionRefusesForTest},
                        {"it does not open", &AVCaptureDevice::setInputFailsForTest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.refuse(platform::AVCaptureDevicePositionFront, true);
    ASSERT_TRUE(TestUser::tap(*screen->switchButton));
    EXPECT_EQ(lens(), platform::AVCaptureDevicePositionBack);
    // Checking the session as well as lens() catches a back camera that the screen still names but
    // the session has lost. The size is asserted first because the next line reads element 0.
    ASSERT_EQ(screen->captureSession->inputs().size(), 1u);
    EXPECT_EQ(screen->captureSession->inputs()[0], screen->captureDeviceInput);
    c.refuse(platform::AVCaptureDevicePositionFront, false);
  }
  // Shows that the session can still take a picture after both refused switches.
  EXPECT_TRUE(shutterTakesAPicture());
}

TEST_F(MyCameraControllerTest, WithoutABackCameraTheSquareStaysWhiteAndTheShutterDoesNothing) {
  struct Case {
    const char* what;
    bool removeCamera;
  };
  const Case cases[] = {{"no back camera", true}, {"the input fails", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous round's fault, so the second case has a back camera present and only its
    // input fails. The faults are set before open() because the session is built as the screen
    // appears.
    AVCaptureDevice::resetForTest();
    if (c.removeCamera) {
      AVCaptureDevice::setDevicePresentForTest(platform::AVCaptureDevicePositionBack, false);
    } else {
      AVCaptureDevice::setInputFailsForTest(platform::AVCaptureDevicePositionBack, true);
    }
    screen = std::make_shared<MyCameraController>();
    open();
    EXPECT_EQ(screen->showCameraView, nullptr);
    EXPECT_EQ(screen->captureStillImageOutput, nullptr);
    auto shot = platform::uikit::Snapshot::imageOfView(*window);
    // With no preview square, the white seen here is the screen's own background between the two
    // black areas.
    EXPECT_EQ(shot->pixelAt(187, 64 + 187) & 0xFFFFFF, 0xFFFFFFu);
    ASSERT_TRUE(TestUser::tap(*screen->shutterButton));
    drainRunLoop();
    EXPECT_TRUE(pictures.empty());
    EXPECT_EQ(nav->topViewController(), screen);
    // Leaving must work without a camera, since cancel is tied to navigation alone.
    ASSERT_TRUE(TestUser::tap(*screen->cancelButton));
    drainRunLoop();
    EXPECT_EQ(nav->topViewController(), opener);
  }
}

TEST_F(MyCameraControllerTest, CancelAndAlbumReturnWithoutAPicture) {
  // Walks over pointers to the button members, so each round can pick the same control from its
  // own new screen.
  for (auto control : {&MyCameraController::cancelButton, &MyCameraController::albumButton}) {
    screen = std::make_shared<MyCameraController>();
    open();
    ASSERT_TRUE(TestUser::tap(*((*screen).*control)));
    drainRunLoop();
    EXPECT_EQ(nav->topViewController(), opener);
    EXPECT_FALSE(nav->isNavigationBarHidden());
  }
  EXPECT_TRUE(pictures.empty());
  EXPECT_EQ(albumPictures(), 0u);
}

}  // namespace
