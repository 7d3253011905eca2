/*
 * Drives capture sessions from camera to still, preview and photo album, using the static test
 * switches of AVCaptureDevice to make steps fail. Most tests build a running session with chain()
 * and take a still with capture(), which turns the asynchronous answer into a return value by
 * running the main loop. The switches are shared by the whole process, so the fixture resets them
 * around each test. Expected pixels are computed from the camera's own pattern colours, not
 * written down as constants.
 */
#include "platform/media/AVCaptureSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureStillImageOutput.h"
#include "platform/media/AVCaptureVideoPreviewLayer.h"
#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using namespace platform;

// Asks devices() afresh on each call, so a camera taken away by a test switch comes back as null.
std::shared_ptr<AVCaptureDevice> camera(AVCaptureDevicePosition position) {
  for (const auto& device : AVCaptureDevice::devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

// Resetting both before and after keeps a removed camera or failing input from leaking into the
// next test, even when a test stops early at a failed ASSERT.
class Capture : public uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    AVCaptureDevice::resetForTest();
    AVCaptureStillImageOutput::setYieldsNoBufferForTest(false);
  }
  void TearDown() override {
    AVCaptureDevice::resetForTest();
    ScreenTest::TearDown();
  }

  // A running session on `position` with a still output; null parts when they cannot be made.
  struct Chain {
    std::shared_ptr<AVCaptureSession> session = std::make_shared<AVCaptureSession>();
    std::shared_ptr<AVCaptureDeviceInput> input;
    std::shared_ptr<AVCaptureStillImageOutput> output =
        std::make_shared<AVCaptureStillImageOutput>();
  };
  // With the camera absent the input is null, canAddInput refuses it, and the session still starts
  // with its output but no camera. Tests use that as the case without a picture.
  Chain chain(AVCaptureDevicePosition position) {
    Chain made;
    made.session->setSessionPreset(AVCaptureSessionPreset1280x720);
    made.input = AVCaptureDeviceInput::deviceInputWithDevice(camera(position), nullptr);
    if (made.session->canAddInput(made.input)) made.session->addInput(made.input);
    made.session->addOutput(made.output);
    made.session->startRunning();
    return made;
  }

  // The still of one capture, waited for on the main run loop.
  std::pair<CMSampleBufferRef, std::string> capture(AVCaptureStillImageOutput& output) {
    bool done = false;
    std::pair<CMSampleBufferRef, std::string> result;
    output.captureStillImageAsynchronouslyFromConnection(
        output.connectionWithMediaType(AVMediaTypeVideo),
        [&](CMSampleBufferRef buffer, const std::string& error) {
          // Posting to the main loop means result and done are written on the thread that runUntil
          // reads them on, whichever thread calls the handler. buffer and error are copied since
          // the error reference may not outlive the handler.
          RunLoop::main().post([&, buffer, error] {
            result = {buffer, error};
            done = true;
          });
        });
    EXPECT_TRUE(runUntil([&] { return done; }));
    return result;
  }

  // As a fixture member it is made before SetUp and removed after TearDown, so it covers the whole
  // test.
  test::ScopedTemporaryHome home;
};

TEST_F(Capture, StillIsAJpegOfTheCamerasPattern) {
  Chain back = chain(AVCaptureDevicePositionBack);
  EXPECT_EQ(back.session->sessionPreset(), AVCaptureSessionPreset1280x720);
  auto [buffer, error] = capture(*back.output);
  ASSERT_TRUE(buffer) << error;
  auto still =
      UIImage::imageWithData(AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(buffer));
  ASSERT_TRUE(still);
  EXPECT_EQ(still->pixelWidth(), AVCaptureDevice::kFrameWidth);
  EXPECT_EQ(still->pixelHeight(), AVCaptureDevice::kFrameHeight);
  const std::vector<uint32_t> bars = camera(AVCaptureDevicePositionBack)->patternColours();
  for (size_t i = 0; i < bars.size(); ++i) {
    // Samples the centre of each 320-pixel bar, x = 160, 480, 800 and 1120 at half height, away
    // from the edges where JPEG mixes neighbouring colours.
    const uint32_t pixel = still->pixelAt(static_cast<int64_t>(160 + 320 * i), 360);
    for (int shift : {16, 8, 0}) {  // JPEG is near, not exact
      EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF),
                  static_cast<int>((bars[i] >> shift) & 0xFF), 6)
          << "bar " << i;
    }
  }
}

TEST_F(Capture, NoStillWithoutARunningCameraOrWhenTheCaptureYieldsNothing) {
  AVCaptureDevice::setDevicePresentForTest(AVCaptureDevicePositionBack, false);
  EXPECT_EQ(camera(AVCaptureDevicePositionBack), nullptr);
  std::string error;
  EXPECT_EQ(AVCaptureDeviceInput::deviceInputWithDevice(nullptr, &error), nullptr);
  EXPECT_FALSE(error.empty());
  // The session runs here, but without an input, so the missing camera alone accounts for the
  // empty still.
  Chain none = chain(AVCaptureDevicePositionBack);
  EXPECT_FALSE(capture(*none.output).first);

  AVCaptureDevice::setDevicePresentForTest(AVCaptureDevicePositionBack, true);
  Chain back = chain(AVCaptureDevicePositionBack);
  back.session->stopRunning();
  EXPECT_FALSE(capture(*back.output).first);
  back.session->startRunning();
  AVCaptureStillImageOutput::setYieldsNoBufferForTest(true);
  EXPECT_FALSE(capture(*back.output).first);
  AVCaptureStillImageOutput::setYieldsNoBufferForTest(false);
  // The same chain delivers once the switch is off, which shows that the empty results above came
  // from the stop and the switch, not from a broken chain.
  EXPECT_TRUE(capture(*back.output).first);
  // An output outside any session has no connection.
  EXPECT_EQ(AVCaptureStillImageOutput().connectionWithMediaType(AVMediaTypeVideo), nullptr);
}

TEST_F(Capture, InputsFailOrAreRefusedOnCommand) {
  AVCaptureDevice::setInputFailsForTest(AVCaptureDevicePositionFront, true);
  std::string error;
  EXPECT_EQ(
      AVCaptureDeviceInput::deviceInputWithDevice(camera(AVCaptureDevicePositionFront), &error),
      nullptr);
  EXPECT_NE(error, "");

  // May live on the stack because only inputs are added: addOutput hands out weak_from_this(),
  // which is empty for an object no shared_ptr owns.
  AVCaptureSession session;
  auto back =
      AVCaptureDeviceInput::deviceInputWithDevice(camera(AVCaptureDevicePositionBack), nullptr);
  // Refusal is asked for at each canAddInput, not when the input is opened, so the same input is
  // refused now and accepted below.
  AVCaptureDevice::setSessionRefusesForTest(AVCaptureDevicePositionBack, true);
  EXPECT_FALSE(session.canAddInput(back));
  AVCaptureDevice::setSessionRefusesForTest(AVCaptureDevicePositionBack, false);
  ASSERT_TRUE(session.canAddInput(back));
  session.addInput(back);
  // Must be undone before the front input is opened, or front would be null and the refusal below
  // would prove nothing about the single-camera rule.
  AVCaptureDevice::setInputFailsForTest(AVCaptureDevicePositionFront, false);
  auto front =
      AVCaptureDeviceInput::deviceInputWithDevice(camera(AVCaptureDevicePositionFront), nullptr);
  EXPECT_FALSE(session.canAddInput(front));  // one camera at a time
  session.beginConfiguration();
  session.removeInput(back);
  // The input list changes at once even inside a configuration; only the cameras and the frame
  // wait for the commit. That is why front fits before it.
  EXPECT_TRUE(session.canAddInput(front));
  session.addInput(front);
  session.commitConfiguration();
  ASSERT_EQ(session.inputs().size(), 1u);
  EXPECT_EQ(session.inputs()[0]->device()->position(), AVCaptureDevicePositionFront);
}

TEST_F(Capture, FlashChangesOnlyUnderTheLockAndForSupportedModes) {
  auto back = camera(AVCaptureDevicePositionBack);
  const AVCaptureFlashMode initial = back->flashMode();
  back->setFlashMode(AVCaptureFlashModeOn);  // not locked
  EXPECT_EQ(back->flashMode(), initial);
  ASSERT_TRUE(back->lockForConfiguration(nullptr));
  // Starts from off, so that a wrongly accepted change to on would show further down.
  back->setFlashMode(AVCaptureFlashModeOff);
  EXPECT_EQ(back->flashMode(), AVCaptureFlashModeOff);
  // The lock is still held here, so the change that follows can only be turned down for its
  // unsupported mode.
  AVCaptureDevice::setFlashModeSupportedForTest(AVCaptureDevicePositionBack, AVCaptureFlashModeOn,
                                                false);
  EXPECT_FALSE(back->isFlashModeSupported(AVCaptureFlashModeOn));
  back->setFlashMode(AVCaptureFlashModeOn);
  EXPECT_EQ(back->flashMode(), AVCaptureFlashModeOff);
  back->unlockForConfiguration();

  AVCaptureDevice::setLockRefusedForTest(AVCaptureDevicePositionBack, true);
  std::string error;
  EXPECT_FALSE(back->lockForConfiguration(&error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(camera(AVCaptureDevicePositionFront)->hasFlash());
}

TEST_F(Capture, PreviewDrawsTheLatestFrameAspectFilledAndFramesComeFromFiles) {
  Chain back = chain(AVCaptureDevicePositionBack);
  auto preview = AVCaptureVideoPreviewLayer::layerWithSession(back.session);
  preview->videoGravity = AVLayerVideoGravityResizeAspectFill;
  preview->setFrame(CGRectMake(0, 64, 375, 375));
  window->addSubview(preview);
  ASSERT_TRUE(uikit::Snapshot::writePNG(*window, artifactPath("preview.png")));
  auto shot = uikit::Snapshot::imageOfView(*window);
  ASSERT_TRUE(shot);
  // 720 high fills 375: the frame is 666.7 wide, cut to its middle, so bars 1 and 2 show.
  const std::vector<uint32_t> bars = camera(AVCaptureDevicePositionBack)->patternColours();
  // The scale is 375 / 720, so a bar is 166.7 wide and 145.8 is cut off on the left. Bar 1 then
  // covers x 20.8 to 187.5 and bar 2 187.5 to 354.2, which puts 100 and 275 well inside; y 250
  // lies within the layer's 64 to 439. The mask drops alpha.
  EXPECT_EQ(shot->pixelAt(100, 250) & 0xFFFFFF, bars[1] & 0xFFFFFF);
  EXPECT_EQ(shot->pixelAt(275, 250) & 0xFFFFFF, bars[2] & 0xFFFFFF);
  // A stopped session keeps its last frame.
  back.session->stopRunning();
  // Nothing in this test asked for a frame before the stop, so the one kept must come from drawing
  // the preview.
  EXPECT_TRUE(back.session->currentFrame());

  const std::string file = home.path() + "/frame.png";
  const std::vector<uint8_t> png = UIImagePNGRepresentation(shot);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the camera reads it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  AVCaptureDevice::setFrameFileForTest(AVCaptureDevicePositionFront, file);
  Chain front = chain(AVCaptureDevicePositionFront);
  auto frame = front.session->currentFrame();
  ASSERT_TRUE(frame);
  // A frame from a file keeps the file's size; the fallback pattern would be 1280 wide.
  EXPECT_EQ(frame->pixelWidth(), shot->pixelWidth());
}

TEST_F(Capture, SavingToThePhotoAlbumAddsOneJpegToTheCameraAlbum) {
  Chain back = chain(AVCaptureDevicePositionBack);
  auto frame = back.session->currentFrame();
  bool saved = false;
  // A success reports an empty error, so the starting text must differ from it to tell success
  // from a handler that never ran.
  std::string failure = "not called";
  UIImageWriteToSavedPhotosAlbum(frame, [&](const std::string& error) {
    failure = error;
    saved = true;
  });
  ASSERT_TRUE(runUntil([&] { return saved; }));
  EXPECT_EQ(failure, "");
  const auto folder =
      std::filesystem::path(ALAssetsLibrary::albumsFolder()) / ALAssetsLibrary::kCameraAlbum;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().extension(), ".jpg");
    ++files;
  }
  // Counts the whole folder, so the check relies on the album being empty before the save.
  EXPECT_EQ(files, 1);
}

}  // namespace
