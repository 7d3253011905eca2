/*
 * Runs a capture session on a manual clock and checks what its video output hands to a delegate:
 * size, pace, order, orientation, pattern colours and lateness. The fixture joins camera, session
 * and output, and a recorder copies each picture on the capture queue. Run moves the clock from
 * one due time to the next and waits for the deliveries, so the picture counts do not depend on
 * how fast the machine is. The tests then compare the copies with frames drawn directly by the
 * pattern code.
 */
#include "platform/media/AVCaptureVideoDataOutput.h"

#include <gtest/gtest.h>
#include <libyuv/rotate.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/VideoPattern.h"
#include "platform/uikit/UIImage.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

struct Picture {
  int width;
  int height;
  std::vector<uint8_t> luma;  // tight rows
  size_t yBytesPerRow;
  size_t uvBytesPerRow;
  Clock::TimePoint arrived;
};

// Copies what the tests need out of each sample buffer while the callback runs. Callbacks come on
// the capture queue and the test reads from its own thread, so the list is guarded by a mutex and
// handed out as a copy.
class Recorder : public AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  void captureOutput(AVCaptureVideoDataOutput&, const CMSampleBufferRef& sampleBuffer,
                     AVCaptureConnection&) override {
    CVImageBufferRef image = CMSampleBufferGetImageBuffer(sampleBuffer);
    Picture picture;
    picture.width = static_cast<int>(CVPixelBufferGetWidthOfPlane(image, 0));
    picture.height = static_cast<int>(CVPixelBufferGetHeightOfPlane(image, 0));
    picture.yBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(image, 0);
    picture.uvBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(image, 1);
    picture.arrived = Clock::current().now();
    // Checked before the lock below: the plane's address must be null until the buffer is locked.
    EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(image, 0), nullptr) << "only while locked";
    if (CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly) == kCVReturnSuccess) {
      const uint8_t* y = CVPixelBufferGetBaseAddressOfPlane(image, 0);
      for (int row = 0; row < picture.height; ++row) {
        // Rows in the buffer may be padded, so row n starts at n * yBytesPerRow and only `width`
        // bytes of it are kept. The copy can then be compared with a pattern frame byte for byte.
        picture.luma.insert(picture.luma.end(), y + row * picture.yBytesPerRow,
                            y + row * picture.yBytesPerRow + picture.width);
      }
      CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
    }
    std::lock_guard<std::mutex> hold(lock_);
    pictures_.push_back(std::move(picture));
  }
  std::vector<Picture> pictures() {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }

 private:
  std::mutex lock_;
  std::vector<Picture> pictures_;
};

// Sets up a default camera feeding one output, with the session not yet started, so that a test
// can choose preset, orientation or pace first.
class VideoDataOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pattern colours set for a test belong to the process, not to the fixture, so each test
    // begins by clearing them.
    AVCaptureDevice::resetForTest();
    camera_ = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    session_ = std::make_shared<AVCaptureSession>();
    session_->addInput(AVCaptureDeviceInput::deviceInputWithDevice(camera_, nullptr));
    output_ = std::make_shared<AVCaptureVideoDataOutput>();
    session_->addOutput(output_);
    // A serial queue runs the callbacks one after another in the order queued; the frame number
    // checks by index rely on that.
    queue_ = DispatchQueue::createSerial("CaptureQueue");
    output_->setSampleBufferDelegate(recorder_, queue_);
  }
  void TearDown() override { session_->stopRunning(); }

  // Advances the clock by `span` in steps that end exactly at the next due time. One large jump
  // would make the camera skip pictures, as the held-back test shows. At 1/30 s and a span of 40
  // ms the clock goes to the due time at 33.3 ms and then the remaining 6.7 ms.
  void Run(Clock::Duration span) {
    const Clock::TimePoint end = clock_.now() + span;
    while (clock_.now() < end) {
      auto next = AVCaptureVideoDataOutput::nextFrameTimeForTest();
      Clock::Duration step = end - clock_.now();
      // With no running camera, or a due time that is not ahead of the clock, the step stays the
      // whole remainder, so the loop moves forward on every turn.
      if (next && *next > clock_.now()) step = std::min(step, *next - clock_.now());
      clock_.advance(step);
      ASSERT_TRUE(AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s));
    }
  }

  // Declared first, so the manual clock is in place before the session is made and is removed only
  // after the members below are destroyed.
  test::ScopedManualClock clock_;
  std::shared_ptr<AVCaptureDevice> camera_;
  std::shared_ptr<AVCaptureSession> session_;
  std::shared_ptr<AVCaptureVideoDataOutput> output_;
  std::shared_ptr<DispatchQueue> queue_;
  // The output holds its delegate weakly; this pointer keeps the recorder alive.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(VideoDataOutput, PicturesAtThePresetSizeAndTheConnectionsPace) {
  struct Case {
    const char* preset;
    int width, height;
    CMTime duration;
    size_t pictures;  // in one second
  };
  // The counts are one second divided by the frame duration: 12 for 1/12 s and 5 for 1/5 s. An
  // invalid duration sets no minimum, which leaves the camera's own 30.
  const Case cases[] = {
      {AVCaptureSessionPreset640x480, 640, 480, kCMTimeInvalid, 30},
      {AVCaptureSessionPresetMedium, 480, 360, CMTimeMake(1, 12), 12},
      {AVCaptureSessionPreset1280x720, 1280, 720, CMTimeMake(1, 5), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    // A new recorder for each case starts the count at zero; the output must be told, as its weak
    // pointer still refers to the old one.
    recorder_ = std::make_shared<Recorder>();
    output_->setSampleBufferDelegate(recorder_, queue_);
    session_->setSessionPreset(c.preset);
    ASSERT_EQ(output_->connections().size(), 1u);
    output_->connections().front()->setVideoMinFrameDuration(c.duration);
    session_->startRunning();
    Run(1s);
    session_->stopRunning();
    const auto pictures = recorder_->pictures();
    EXPECT_EQ(pictures.size(), c.pictures);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures[0].width, c.width);
    EXPECT_EQ(pictures[0].height, c.height);
    EXPECT_EQ(pictures[0].yBytesPerRow % CVPixelBuffer::kRowAlignment, 0u);
    EXPECT_GE(pictures[0].yBytesPerRow, static_cast<size_t>(c.width));
    for (size_t i = 0; i < pictures.size(); ++i) {
      // The rows were copied without padding, so the width serves as the row stride. Numbers are
      // expected to begin at 0 again in each case, because every start restarts the pictures.
      EXPECT_EQ(media::ReadFrameNumber(pictures[i].luma.data(), c.width), i) << "in order";
    }
  }
}

TEST_F(VideoDataOutput, PicturesTurnToTheConnectionsOrientation) {
  session_->setSessionPreset(AVCaptureSessionPreset640x480);
  output_->connections().front()->setVideoOrientation(AVCaptureVideoOrientationPortrait);
  session_->startRunning();
  // 40 ms holds one frame period of 33.3 ms but not two, so exactly one picture, number 0, is
  // expected.
  Run(40ms);
  const auto pictures = recorder_->pictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].width, 480);
  EXPECT_EQ(pictures[0].height, 640);
  const std::vector<uint8_t> pattern =
      media::VideoPatternFrame(640, 480, camera_->patternColours(), 0);
  std::vector<uint8_t> turned(480 * 640);
  // The source is 640 wide and 480 high, and the turned plane has rows of 480 bytes. A clockwise
  // quarter turn brings the bottom left pixel of the source to the top left of the result. Only
  // the luma plane is turned and compared.
  libyuv::RotatePlane(pattern.data(), 640, turned.data(), 480, 640, 480, libyuv::kRotate90);
  EXPECT_EQ(pictures[0].luma, turned) << "a quarter turn clockwise";
}

TEST_F(VideoDataOutput, ANamedPatternPaintsTheCameraUntilReset) {
  EXPECT_EQ(AVCaptureDevice::namedPatternColours("back"), camera_->patternColours());
  // An unknown name gives an empty optional, not some default set of colours.
  EXPECT_FALSE(AVCaptureDevice::namedPatternColours("purple"));
  const std::optional<std::vector<uint32_t>> violet =
      AVCaptureDevice::namedPatternColours("violet");
  ASSERT_TRUE(violet);
  AVCaptureDevice::setPatternColoursForTest(AVCaptureDevicePositionBack, *violet);
  EXPECT_EQ(camera_->patternColours(), *violet);
  // The other camera keeps its own colours.
  EXPECT_EQ(AVCaptureDevice::devices().back()->patternColours(),
            AVCaptureDevice::namedPatternColours("front"));
  session_->setSessionPreset(AVCaptureSessionPreset640x480);
  session_->startRunning();
  Run(40ms);
  const auto pictures = recorder_->pictures();
  ASSERT_EQ(pictures.size(), 1u);
  const std::vector<uint8_t> pattern = media::VideoPatternFrame(640, 480, *violet, 0);
  // The comparison covers the recorded luma only, 640 * 480 = 307200 bytes, so whatever the
  // pattern frame holds beyond that is ignored.
  EXPECT_TRUE(std::equal(pictures[0].luma.begin(), pictures[0].luma.end(), pattern.begin()));
  // The session's still frame (the preview's) has the pattern's bars too.
  const std::shared_ptr<UIImage> still = session_->currentFrame();
  ASSERT_TRUE(still);
  EXPECT_EQ(still->pixelAt(10, 10), violet->front());
  AVCaptureDevice::resetForTest();
  EXPECT_EQ(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo)->patternColours(),
            AVCaptureDevice::namedPatternColours("back"));
}

// A camera held back past a picture's due time tells how far behind it made the picture (what a
// busy machine did to the pictures' pace), and skips the pictures of the lapse.
TEST_F(VideoDataOutput, ACameraHeldBackTellsHowLateItFilmed) {
  session_->setSessionPreset(AVCaptureSessionPreset640x480);  // a picture every 1/30 s
  (void)AVCaptureVideoDataOutput::takeLongestLateFrameForTest();
  session_->startRunning();
  Run(100ms);
  // Run stops the clock at each due time, so no picture was made late.
  EXPECT_EQ(AVCaptureVideoDataOutput::takeLongestLateFrameForTest(), 0us) << "at the pace";
  const std::optional<Clock::TimePoint> due = AVCaptureVideoDataOutput::nextFrameTimeForTest();
  ASSERT_TRUE(due);
  const size_t before = recorder_->pictures().size();
  // Pictures 0 to before - 1 exist, and number `before` is due next. 70 ms past its due time, two
  // more periods of 33.3 ms (66.7 ms together) have gone by, so before + 1 and before + 2 are due
  // as well. Only the newest, before + 2, is made, while the lateness counts from the first one
  // missed: 70 ms, not 3.3 ms.
  clock_.advance(*due - clock_.now() + 70ms);
  ASSERT_TRUE(AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s));
  EXPECT_EQ(AVCaptureVideoDataOutput::takeLongestLateFrameForTest(), 70ms);
  // Reading the value also clears it, so a second call finds nothing.
  EXPECT_EQ(AVCaptureVideoDataOutput::takeLongestLateFrameForTest(), 0us) << "taken";
  const auto pictures = recorder_->pictures();
  ASSERT_EQ(pictures.size(), before + 1);
  EXPECT_EQ(media::ReadFrameNumber(pictures.back().luma.data(), 640), before + 2)
      << "the two pictures due in the lapse skipped";
}

TEST_F(VideoDataOutput, NothingWithoutACameraOrADelegate) {
  session_->startRunning();
  // The camera keeps running here. Without a queue each picture is counted as done at once, so the
  // wait inside Run still ends.
  output_->setSampleBufferDelegate({}, nullptr);
  Run(200ms);
  EXPECT_TRUE(recorder_->pictures().empty());
  // With the delegate back, only the missing input can explain an empty list after this. The clock
  // stands still until the input is gone, so no picture falls due in between.
  output_->setSampleBufferDelegate(recorder_, queue_);
  session_->beginConfiguration();
  session_->removeInput(session_->inputs().front());
  session_->commitConfiguration();
  Run(200ms);
  EXPECT_TRUE(recorder_->pictures().empty()) << "no input, no pictures";
}

}  // namespace
}  // namespace platform
