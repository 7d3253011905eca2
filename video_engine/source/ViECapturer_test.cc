#include "video_engine/source/ViECapturer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

constexpr uint16_t kCapturerTestWidth = 176;
constexpr uint16_t kCapturerTestHeight = 144;

// Keeps the luma of the first pixel of every frame; the first delivery can be held until the
// test lets it go.
class CapturerTestConsumer : public ViEFrameCallback {
 public:
  void DeliverFrame(int, VideoFrame& frame, int, const uint32_t*) override {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return !held_; });
    lumas_.push_back(frame.Buffer()[0]);
    changed_.notify_all();
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int& width, int& height, int& frame_rate) override {
    width = preferred_width;
    height = preferred_height;
    frame_rate = preferred_rate;
    return 0;
  }
  void ProviderDestroyed(int) override {}

  void Hold() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = true;
  }
  void Let() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
    changed_.notify_all();
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return entered_; });
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return lumas_.size() >= count; });
  }
  std::vector<uint8_t> Lumas() {
    std::lock_guard<std::mutex> hold(lock_);
    return lumas_;
  }

  int preferred_width = 0, preferred_height = 0, preferred_rate = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool entered_ = false;
  std::vector<uint8_t> lumas_;
};

class CapturerTestObserver : public ViECaptureObserver {
 public:
  void BrightnessAlarm(int, int brightness) override {
    std::lock_guard<std::mutex> hold(lock_);
    levels_.push_back(brightness);
  }
  void CapturedFrameRate(int, unsigned char) override {}
  void NoPictureAlarm(int, int) override {}
  std::vector<int> Levels() {
    std::lock_guard<std::mutex> hold(lock_);
    return levels_;
  }

 private:
  std::mutex lock_;
  std::vector<int> levels_;
};

// An engine with one device fed from outside.
struct CapturerTestDevice {
  CapturerTestDevice() : capture(engine.vie()) {
    EXPECT_EQ(capture->AllocateExternalCaptureDevice(capture_id, external), 0);
  }
  ViECapturer& capturer() {
    ViEInputManagerScoped is(*engine.shared().input_manager());
    return *is.Capturer(capture_id);
  }
  // A flat picture whose luma is `luma`.
  int Push(uint8_t luma) {
    std::vector<uint8_t> picture(kCapturerTestWidth * kCapturerTestHeight * 3 / 2, 128);
    memset(picture.data(), luma, kCapturerTestWidth * kCapturerTestHeight);
    next_time_ms += 33;
    return external->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()),
                                   kCapturerTestWidth, kCapturerTestHeight, kVideoI420,
                                   next_time_ms);
  }

  vietest::Engine engine;
  vietest::Held<ViECapture> capture;
  int capture_id = -1;
  ViEExternalCapture* external = nullptr;
  uint64_t next_time_ms = 1000;
};

TEST(ViECapturer, TheNewestPictureWinsWhileADeliveryIsBusy) {
  CapturerTestDevice device;
  CapturerTestConsumer consumer;
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  consumer.Hold();
  ASSERT_EQ(device.Push(10), 0);
  ASSERT_TRUE(consumer.WaitEntered());
  // Both arrive while the first is still being delivered: only the second goes on.
  ASSERT_EQ(device.Push(20), 0);
  ASSERT_EQ(device.Push(30), 0);
  consumer.Let();
  ASSERT_TRUE(consumer.WaitFor(2));
  ASSERT_EQ(device.Push(40), 0);
  ASSERT_TRUE(consumer.WaitFor(3));
  EXPECT_EQ(consumer.Lumas(), (std::vector<uint8_t>{10, 30, 40}));
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

TEST(ViECapturer, ProcessingSwitchesShareOneModule) {
  CapturerTestDevice device;
  ViECapturer& capturer = device.capturer();
  EXPECT_EQ(capturer.EnableDenoising(false), 0);
  EXPECT_EQ(capturer.EnableDeflickering(false), -1);
  EXPECT_EQ(capturer.EnableBrightnessAlarm(false), -1);
  EXPECT_FALSE(capturer.ProcessingModuleForTest());

  ASSERT_EQ(capturer.EnableDeflickering(true), 0);
  EXPECT_EQ(capturer.EnableDeflickering(true), -1);
  ASSERT_EQ(capturer.EnableBrightnessAlarm(true), 0);
  ASSERT_EQ(capturer.EnableDenoising(true), 0);
  EXPECT_EQ(capturer.EnableDenoising(true), 0);
  EXPECT_TRUE(capturer.ProcessingModuleForTest());
  ASSERT_EQ(capturer.EnableDeflickering(false), 0);
  ASSERT_EQ(capturer.EnableDenoising(false), 0);
  EXPECT_TRUE(capturer.ProcessingModuleForTest());
  // A refused switch changes no count.
  EXPECT_EQ(capturer.EnableDeflickering(false), -1);
  ASSERT_EQ(capturer.EnableBrightnessAlarm(false), 0);
  EXPECT_FALSE(capturer.ProcessingModuleForTest());

  // Pictures still flow through the switches.
  CapturerTestConsumer consumer;
  ASSERT_EQ(capturer.EnableDenoising(true), 0);
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  ASSERT_EQ(device.Push(90), 0);
  EXPECT_TRUE(consumer.WaitFor(1));
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

TEST(ViECapturer, ABrightnessChangeIsReportedOnce) {
  CapturerTestDevice device;
  CapturerTestObserver observer;
  CapturerTestConsumer consumer;
  ASSERT_EQ(device.capture->EnableBrightnessAlarm(device.capture_id, true), 0);
  ASSERT_EQ(device.capture->RegisterObserver(device.capture_id, observer), 0);
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  size_t delivered = 0;
  auto run = [&](uint8_t luma, int frames) {
    for (int i = 0; i < frames; ++i) {
      ASSERT_EQ(device.Push(luma), 0);
      ASSERT_TRUE(consumer.WaitFor(++delivered));
    }
  };
  run(128, 5);
  run(8, 20);
  EXPECT_TRUE(vietest::WaitUntil([&] { return observer.Levels() == std::vector<int>{2}; }));
  run(8, 5);
  run(128, 20);
  EXPECT_TRUE(vietest::WaitUntil([&] { return observer.Levels() == std::vector<int>{2, 0}; }));
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

TEST(ViECapturer, AnEffectFilterSeesEveryPictureOnce) {
  CapturerTestDevice device;
  ViECapturer& capturer = device.capturer();
  class Inverting : public EffectFilter {
   public:
    int FilterFrame(int, unsigned char* buffer, unsigned int, unsigned int,
                    unsigned int) override {
      buffer[0] = static_cast<unsigned char>(255 - buffer[0]);
      return 0;
    }
  } filter;
  EXPECT_EQ(capturer.RegisterEffectFilter(nullptr), -1);
  ASSERT_EQ(capturer.RegisterEffectFilter(&filter), 0);
  EXPECT_EQ(capturer.RegisterEffectFilter(&filter), -1);
  CapturerTestConsumer consumer;
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  ASSERT_EQ(device.Push(40), 0);
  ASSERT_TRUE(consumer.WaitFor(1));
  EXPECT_EQ(consumer.Lumas(), (std::vector<uint8_t>{215}));
  ASSERT_EQ(capturer.RegisterEffectFilter(nullptr), 0);
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

}  // namespace
}  // namespace tessaromedia
