/*
 * Tests the render calls on an engine made anew for each fixture test, and the render manager
 * directly for size reports. The first tests check which error is given and how many render
 * modules are left after each step. For external rendering, pictures are pushed into a capture
 * device by hand and come out at RenderTestExternal on another thread, so the test waits for them
 * before it reads what was recorded.
 */
#include "video_engine/source/ViERenderImpl.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "platform/media/I420Size.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViERenderManager.h"
#include "video_engine/source/ViERenderer.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// Keeps what the application's renderer is given.
class RenderTestExternal : public ExternalRenderer {
 public:
  // Does not wake the waiting test, because WaitFor counts frames and not sizes.
  int FrameSizeChange(unsigned int width, unsigned int height, unsigned int stream) override {
    std::lock_guard<std::mutex> hold(lock_);
    sizes.push_back({width, height, stream});
    return 0;
  }
  // The buffer is read only during the call. Its first byte is enough for a flat picture: in I420
  // it is the first luma sample.
  int DeliverFrame(unsigned char* buffer, int size, uint32_t, int64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    byte_sizes.push_back(size);
    first_bytes.push_back(buffer[0]);
    changed_.notify_all();
    return 0;
  }
  // Counts the frames since the object was made, not since this call, so it returns true at once
  // when enough have already come. False means the limit ran out.
  bool WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit,
                             [&] { return byte_sizes.size() >= count; });
  }
  struct Size {
    unsigned int width, height, stream;
  };
  // The tests read these lists without the lock, which works because the stream has been stopped
  // and removed by then.
  std::vector<Size> sizes;
  std::vector<int> byte_sizes;
  std::vector<uint8_t> first_bytes;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// The two interface holders are made from the engine, so they are set up after it and reset before
// it.
class ViERenderImplTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    engine = std::make_unique<vietest::Engine>();
    render = std::make_unique<vietest::Held<ViERender>>(engine->vie());
    capture = std::make_unique<vietest::Held<ViECapture>>(engine->vie());
  }
  void TearDown() override {
    capture.reset();
    render.reset();
    engine.reset();
    ScreenTest::TearDown();
  }
  ViERender& Render() { return **render; }
  int LastError() { return engine->base().LastError(); }
  // Counts render modules, not streams: two streams in one window count as one.
  int Modules() { return engine->shared().render_manager()->NumberOfRenderModulesForTest(); }

  std::unique_ptr<vietest::Engine> engine;
  std::unique_ptr<vietest::Held<ViERender>> render;
  std::unique_ptr<vietest::Held<ViECapture>> capture;
};

TEST_F(ViERenderImplTest, RenderersNeedAProviderAndAreAddedOnce) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 160, 120));
  // No channel 3 exists yet, so the call fails at the provider lookup, and the module count below
  // stays 0.
  EXPECT_EQ(Render().AddRenderer(3, view.get(), 2, 0, 0, 1, 1), -1);
  EXPECT_EQ(LastError(), kViERenderInvalidRenderId);
  EXPECT_EQ(Modules(), 0);
  EXPECT_EQ(Render().StopRender(3), -1);
  EXPECT_EQ(LastError(), kViERenderInvalidRenderId);
  EXPECT_EQ(Render().RemoveRenderer(3), -1);
  EXPECT_EQ(LastError(), kViERenderInvalidRenderId);

  int first = -1, second = -1;
  ASSERT_EQ(engine->base().CreateChannel(first), 0);
  ASSERT_EQ(engine->base().CreateChannel(second), 0);
  ASSERT_EQ(Render().AddRenderer(first, view.get(), 2, 0, 0, 1, 1), 0);
  EXPECT_EQ(Render().AddRenderer(first, view.get(), 2, 0, 0, 1, 1), -1);
  EXPECT_EQ(LastError(), kViERenderAlreadyExists);
  // Two streams in one window share its module, which goes with the last of them.
  ASSERT_EQ(Render().AddRenderer(second, view.get(), 1, 0, 0, 0.5f, 0.5f), 0);
  EXPECT_EQ(Modules(), 1);
  EXPECT_EQ(Render().StartRender(first), 0);
  EXPECT_EQ(Render().ConfigureRender(first, 3, 0.5f, 0.5f, 1, 1), 0);
  EXPECT_EQ(Render().StopRender(first), 0);
  ASSERT_EQ(Render().RemoveRenderer(first), 0);
  // The second stream still draws through the window's module, so removing the first must not
  // destroy it.
  EXPECT_EQ(Modules(), 1);
  ASSERT_EQ(Render().RemoveRenderer(second), 0);
  EXPECT_EQ(Modules(), 0);

  // A channel deleted under its renderer takes the renderer along.
  ASSERT_EQ(Render().AddRenderer(second, view.get(), 2, 0, 0, 1, 1), 0);
  ASSERT_EQ(engine->base().DeleteChannel(second), 0);
  EXPECT_EQ(Modules(), 0);
  EXPECT_EQ(Render().StartRender(second), -1);
}

// The engine is left uninitialized on purpose, so the error tells which check came first. Only the
// third call, with an accepted format, gets as far as the initialization check.
TEST_F(ViERenderImplTest, ExternalFormatsAreCheckedFirst) {
  vietest::Engine cold(/*init=*/false);
  vietest::Held<ViERender> cold_render(cold.vie());
  RenderTestExternal external;
  EXPECT_EQ(cold_render->AddRenderer(0, kVideoIYUV, &external), -1);
  EXPECT_EQ(cold.base().LastError(), kViERenderInvalidFrameFormat);
  EXPECT_EQ(cold_render->AddRenderer(0, kVideoNV12, &external), -1);
  EXPECT_EQ(cold.base().LastError(), kViERenderInvalidFrameFormat);
  EXPECT_EQ(cold_render->AddRenderer(0, kVideoI420, &external), -1);
  EXPECT_EQ(cold.base().LastError(), kViENotInitialized);
}

// Pushes flat pictures into a device fed from outside and reads them at an external renderer.
void RenderTestThroughExternal(ViECapture& capture, ViERender& render, RawVideoType format,
                               RenderTestExternal& external) {
  int capture_id = -1;
  ViEExternalCapture* input = nullptr;
  ASSERT_EQ(capture.AllocateExternalCaptureDevice(capture_id, input), 0);
  // The device must exist before a renderer can be added for its id; the end of the function
  // undoes the steps in reverse.
  ASSERT_EQ(render.AddRenderer(capture_id, format, &external), 0);
  ASSERT_EQ(render.StartRender(capture_id), 0);
  constexpr uint16_t kWidth = 176, kHeight = 144;
  // I420 takes 176 * 144 = 25344 luma bytes and two chroma planes of 88 * 72 = 6336, together
  // 38016. The 128 is neutral chroma, so with the luma set below the picture is plain grey.
  std::vector<uint8_t> picture(platform::media::I420Size(kWidth, kHeight), 128);
  memset(picture.data(), 200, kWidth * kHeight);
  // At a camera's pace until three pictures came out.
  for (int i = 0; i < 150 && !external.WaitFor(3, std::chrono::milliseconds(33)); ++i) {
    // The wait in the loop condition sets the pace: at most 150 pictures with 33 ms between them,
    // about 5 seconds.
    ASSERT_EQ(input->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()), kWidth,
                                   kHeight, kVideoI420),
              0);
  }
  // Gives pictures still under way one more second after the last push, and passes at once when
  // three are already there.
  ASSERT_TRUE(external.WaitFor(3, std::chrono::seconds(1)));
  EXPECT_EQ(render.StopRender(capture_id), 0);
  EXPECT_EQ(render.RemoveRenderer(capture_id), 0);
  EXPECT_EQ(capture.ReleaseCaptureDevice(capture_id), 0);
}

TEST_F(ViERenderImplTest, AnExternalRendererGetsTheFrameOrItsConversion) {
  struct Case {
    RawVideoType format;
    int bytes;
    uint8_t first;  // of a flat grey picture with luma 200
  };
  // The sizes differ, 38016 bytes against 176 * 144 * 2 = 50688, so the byte count shows whether
  // the frame was converted.
  for (const Case& c :
       {Case{kVideoI420, static_cast<int>(platform::media::I420Size(176, 144)), 200},
        Case{kVideoRGB565, 176 * 144 * 2, 0}}) {
    SCOPED_TRACE(c.format);
    RenderTestExternal external;
    RenderTestThroughExternal(**capture, Render(), c.format, external);
    // A failed ASSERT in the helper leaves only the helper, so the count is checked again before
    // element 0 is read.
    ASSERT_GE(external.byte_sizes.size(), 3u);
    EXPECT_EQ(external.byte_sizes[0], c.bytes);
    if (c.format == kVideoI420) {
      EXPECT_EQ(external.first_bytes[0], c.first);
    }
    // Three or more frames of one size must give a single size report.
    ASSERT_EQ(external.sizes.size(), 1u);
    EXPECT_EQ(external.sizes[0].width, 176u);
    EXPECT_EQ(external.sizes[0].height, 144u);
  }
}

// Globals, because FrameSizeCallback is a plain function pointer and has no place for state.
int g_render_test_size_calls = 0;
uint32_t g_render_test_last_width = 0;
int32_t RenderTestFrameSize(uint32_t width, uint32_t, uint32_t) {
  ++g_render_test_size_calls;
  g_render_test_last_width = width;
  return 0;
}

TEST_F(ViERenderImplTest, TheFirstFrameAndEachNewSizeAreReported) {
  ViERenderManager& manager = *engine->shared().render_manager();
  // Goes to the manager directly, so id 7 needs no channel; the test plays the frame provider
  // itself.
  ViERenderer* renderer = manager.AddRenderStream(7, nullptr, 0, 0, 0, 1, 1);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(manager.AddRenderStream(7, nullptr, 0, 0, 0, 1, 1), nullptr);
  g_render_test_size_calls = 0;
  renderer->SetFrameSizeCallback(RenderTestFrameSize);
  // The callback is due at the first 176 and at the first 352, and not at the repeats: two calls,
  // the last with 352.
  for (uint32_t width : {176u, 176u, 352u, 352u}) {
    // Gives 144 for 176 and 288 for 352, so both sizes keep the same proportions.
    const uint32_t height = width * 9 / 11;
    std::vector<uint8_t> picture(platform::media::I420Size(width, height), 16);
    VideoFrame frame;
    frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
    frame.SetWidth(width);
    frame.SetHeight(height);
    renderer->DeliverFrame(7, frame);
  }
  EXPECT_EQ(g_render_test_size_calls, 2);
  EXPECT_EQ(g_render_test_last_width, 352u);
  EXPECT_EQ(manager.RemoveRenderStream(7), 0);
  // Removing an id that is already gone counts as success.
  EXPECT_EQ(manager.RemoveRenderStream(7), 0);
}

}  // namespace
}  // namespace tessaromedia
