// The file interface's still pictures on live devices and renderers: snapshots of a capture
// device's next frame and of a channel's last rendered frame, still images sent by a capture
// device, and the start and time-out images of a renderer drawn in a window.

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/ViEExternalCapture.h"
#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "module/videojpegyuv/test/JpegFixtures.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViEFileImpl.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/source/ViERenderManager.h"
#include "video_engine/source/ViERenderer.h"
#include "video_engine/test/ViEFileTestSupport.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kSnapshotWidth = 176;
constexpr uint32_t kSnapshotHeight = 144;
// 176 x 144 luma bytes and two chroma planes of 88 x 72: 25344 + 2 x 6336 = 38016.
constexpr auto kSnapshotBytes =
    static_cast<uint32_t>(platform::media::I420Size(kSnapshotWidth, kSnapshotHeight));

// Counts what a frame source delivers and keeps the frames' render times.
class SnapshotTestConsumer : public ViEFrameCallback {
 public:
  void DeliverFrame(int, VideoFrame& video_frame, int, const uint32_t*) override {
    // Frames are delivered while the test thread reads the times, hence the lock.
    std::lock_guard<std::mutex> hold(lock_);
    render_times_.push_back(video_frame.RenderTimeMs());
    changed_.notify_all();
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}
  // count is the total since construction, not the number still to come: a caller who wants three
  // more adds the current size. The predicate is checked before the wait, so frames that came
  // earlier count at once. False when limit passes first.
  bool WaitFor(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return render_times_.size() >= count; });
  }
  // Returns a copy, since frames may go on arriving while the caller works on it.
  std::vector<int64_t> RenderTimes() {
    std::lock_guard<std::mutex> hold(lock_);
    return render_times_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int64_t> render_times_;
};

// Counts what an external renderer is given and keeps the last picture.
class SnapshotTestSink : public ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override { return 0; }
  int DeliverFrame(unsigned char* buffer, int size, uint32_t, int64_t) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Keeps a copy, so that Last does not depend on the renderer's buffer after the call.
      last_.assign(buffer, buffer + size);
    }
    // Counted after the picture is stored, so a test that has seen the count rise finds that
    // picture, or a later one, in Last.
    ++frames;
    return 0;
  }
  std::vector<uint8_t> Last() {
    std::lock_guard<std::mutex> hold(lock_);
    return last_;
  }
  std::atomic<int> frames{0};

 private:
  std::mutex lock_;
  std::vector<uint8_t> last_;
};

// A picture of the synthetic source with `index` written into it, as the caller owns one.
struct SnapshotTestPicture {
  // size is what the picture claims, apart from the bytes it has: one less than kSnapshotBytes
  // makes a picture too short for its width and height, while the memory behind it stays whole.
  explicit SnapshotTestPicture(uint32_t index, uint32_t size = kSnapshotBytes)
      : bytes(testbed::SyntheticPictureSource(kSnapshotWidth, kSnapshotHeight).Picture(index)) {
    // Points into this object's own vector, so the picture holds as long as the object does; a
    // copy of the object would still point at the first one's bytes.
    picture.data = bytes.data();
    picture.size = size;
    picture.width = kSnapshotWidth;
    picture.height = kSnapshotHeight;
    picture.type = kVideoI420;
  }
  std::vector<uint8_t> bytes;
  VideoPicture picture;
};

// A flat picture of one colour, given as Y, U and V.
VideoPicture SnapshotTestFlat(std::vector<uint8_t>& bytes, uint8_t y, uint8_t u, uint8_t v) {
  // luma is 25344 and a chroma plane a quarter of it, 6336: U fills bytes 25344 to 31679, V those
  // from 31680 to 38015.
  const size_t luma = kSnapshotWidth * kSnapshotHeight;
  // The whole buffer gets y first; the two fills then overwrite the chroma part.
  bytes.assign(kSnapshotBytes, y);
  std::fill(bytes.begin() + luma, bytes.begin() + luma + luma / 4, u);
  std::fill(bytes.begin() + luma + luma / 4, bytes.end(), v);
  VideoPicture picture;
  // Borrowed from the caller's vector, which must stay alive and keep its size while the picture
  // is in use.
  picture.data = bytes.data();
  picture.size = kSnapshotBytes;
  picture.width = kSnapshotWidth;
  picture.height = kSnapshotHeight;
  picture.type = kVideoI420;
  return picture;
}

// One engine with one channel and one external capture device, on a test screen. Pictures enter in
// two ways: StartPushing feeds the device from a thread of its own, while RenderPicture goes past
// the device straight to the channel's renderer.
class ViEFileSnapshotTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The engine comes first: the two interfaces are taken from it, and the device is made through
    // one of them.
    engine = std::make_unique<vietest::Engine>();
    capture = std::make_unique<vietest::Held<ViECapture>>(engine->vie());
    render = std::make_unique<vietest::Held<ViERender>>(engine->vie());
    ASSERT_EQ(engine->base().CreateChannel(channel), 0);
    ASSERT_EQ((*capture)->AllocateExternalCaptureDevice(capture_id, input), 0);
    jpeg = folder.file("image.jpg");
    test::WriteFileBytes(jpeg, test::MakeJpeg(test::Gradient(64, 48), test::JpegKind::k420));
  }
  void TearDown() override {
    // The pushing thread calls into the device, so it ends before anything it uses is released.
    // The interfaces then go before the engine they came from.
    StopPushing();
    render.reset();
    capture.reset();
    engine.reset();
    ScreenTest::TearDown();
  }
  // Reaches the file interface through the engine's implementation class, so no interface is held
  // that TearDown would have to release.
  ViEFile& File() { return *static_cast<VideoEngineImpl*>(engine->vie()); }
  int LastError() { return engine->base().LastError(); }

  // Pushes numbered pictures into the capture device at 30 a second until StopPushing.
  void StartPushing() {
    // Set before the thread starts; otherwise its loop could see false and end at once.
    pushing = true;
    pusher = std::thread([this] {
      const testbed::SyntheticPictureSource source(kSnapshotWidth, kSnapshotHeight);
      for (uint32_t index = 0; pushing; ++index) {
        std::vector<uint8_t> picture = source.Picture(index);
        input->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()), kSnapshotWidth,
                             kSnapshotHeight, kVideoI420);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));  // a camera's pace
      }
    });
  }
  void StopPushing() {
    pushing = false;
    // TearDown comes here even when no thread was started or a test has stopped it already;
    // joining then would be an error.
    if (pusher.joinable()) pusher.join();
  }
  // Hands the channel's renderer a numbered picture due now.
  void RenderPicture(uint32_t index) {
    VideoFrame frame;
    vietest::FileTestPicture(frame, kSnapshotWidth, kSnapshotHeight, index);
    frame.SetRenderTime(Clock::GetRealTimeClock()->MillisecondTimestamp());
    // rs stays in scope until the frame is delivered, as the renderer is looked up through it.
    ViERenderManagerScoped rs(*engine->shared().render_manager());
    // A failed assertion returns from this helper alone, before a null renderer is used; the
    // calling test goes on.
    ASSERT_NE(rs.Renderer(channel), nullptr);
    rs.Renderer(channel)->DeliverFrame(channel, frame);
  }

  platform::test::TemporaryFolder folder;
  std::unique_ptr<vietest::Engine> engine;
  std::unique_ptr<vietest::Held<ViECapture>> capture;
  std::unique_ptr<vietest::Held<ViERender>> render;
  int channel = -1;
  int capture_id = -1;
  ViEExternalCapture* input = nullptr;
  std::string jpeg;
  // Written by the test and read by the pushing thread, hence atomic.
  std::atomic<bool> pushing{false};
  std::thread pusher;
};

TEST_F(ViEFileSnapshotTest, StillImageSettersAnswerTheirCodes) {
  SnapshotTestSink sink;
  // Registered under the channel's number, by which the render setters below find it. It is not
  // started, which the setters do not need.
  ASSERT_EQ((*render)->AddRenderer(channel, kVideoI420, &sink), 0);
  const std::string missing = folder.file("missing.jpg");
  SnapshotTestPicture good(1);
  // Claims 38015 bytes for a picture that needs 38016.
  SnapshotTestPicture short_picture(1, kSnapshotBytes - 1);
  // A picture without bytes is only cleared; released, no setter takes it.
  VideoPicture released;
  // Both fields are given values other than those ReleasePicture must leave, so that the clearing
  // can be seen.
  released.width = kSnapshotWidth;
  released.type = kVideoI420;
  ASSERT_EQ(File().ReleasePicture(released), 0);
  EXPECT_EQ(released.width, 0u);
  EXPECT_EQ(released.type, kVideoUnknown);
  // Numbers that no renderer and no device has here.
  constexpr int kNoRenderer = 31;
  constexpr int kNoDevice = 4105;
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;  // 0: succeeds
  };
  // The same fault gives different codes by route. A missing device is kViEFileInvalidCaptureId
  // for a file but kViEFileSetCaptureImageError for a picture; a short picture is
  // kViEFileInvalidFile for a device but kViEFileInvalidCapture for a renderer. A change that made
  // the codes uniform would break this table.
  const Case cases[] = {
      {"device image from a file, no device",
       [&] { return File().SetCaptureDeviceImage(kNoDevice, jpeg.c_str()); },
       kViEFileInvalidCaptureId},
      {"device image from a picture, no device",
       [&] { return File().SetCaptureDeviceImage(kNoDevice, good.picture); },
       kViEFileSetCaptureImageError},
      {"device image from a missing file",
       [&] { return File().SetCaptureDeviceImage(capture_id, missing.c_str()); },
       kViEFileInvalidFile},
      {"device image from a short picture",
       [&] { return File().SetCaptureDeviceImage(capture_id, short_picture.picture); },
       kViEFileInvalidFile},
      {"device image from a released picture",
       [&] { return File().SetCaptureDeviceImage(capture_id, released); }, kViEFileInvalidArgument},
      {"device image from a file",
       [&] { return File().SetCaptureDeviceImage(capture_id, jpeg.c_str()); }, 0},
      {"device image from a picture",
       [&] { return File().SetCaptureDeviceImage(capture_id, good.picture); }, 0},

      {"start image from a file, no renderer",
       [&] { return File().SetRenderStartImage(kNoRenderer, jpeg.c_str()); },
       kViEFileInvalidRenderId},
      {"start image from a picture, no renderer",
       [&] { return File().SetRenderStartImage(kNoRenderer, good.picture); },
       kViEFileInvalidRenderId},
      {"start image from a missing file",
       [&] { return File().SetRenderStartImage(channel, missing.c_str()); }, kViEFileInvalidFile},
      {"start image from a short picture",
       [&] { return File().SetRenderStartImage(channel, short_picture.picture); },
       kViEFileInvalidCapture},
      {"start image from a released picture",
       [&] { return File().SetRenderStartImage(channel, released); }, kViEFileInvalidArgument},
      {"start image from a file", [&] { return File().SetRenderStartImage(channel, jpeg.c_str()); },
       0},
      {"start image from a picture",
       [&] { return File().SetRenderStartImage(channel, good.picture); }, 0},

      {"time-out image from a file, no renderer",
       [&] { return File().SetRenderTimeoutImage(kNoRenderer, jpeg.c_str(), 500); },
       kViEFileInvalidRenderId},
      {"time-out image from a picture, no renderer",
       [&] { return File().SetRenderTimeoutImage(kNoRenderer, good.picture, 500); },
       kViEFileSetRenderTimeoutError},
      {"time-out image from a missing file",
       [&] { return File().SetRenderTimeoutImage(channel, missing.c_str(), 500); },
       kViEFileInvalidFile},
      {"time-out image from a short picture",
       [&] { return File().SetRenderTimeoutImage(channel, short_picture.picture, 500); },
       kViEFileInvalidCapture},
      {"time-out image from a released picture",
       [&] { return File().SetRenderTimeoutImage(channel, released, 500); },
       kViEFileInvalidArgument},
      {"time-out image from a file",
       [&] { return File().SetRenderTimeoutImage(channel, jpeg.c_str(), 500); }, 0},
      {"time-out image from a picture",
       [&] { return File().SetRenderTimeoutImage(channel, good.picture, 500); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes out whatever error is left, so that a case that succeeds can expect 0.
    LastError();
    EXPECT_EQ(c.call(), c.error == 0 ? 0 : -1);
    EXPECT_EQ(LastError(), c.error);
  }

  // The trace lines written so far, once the trace has handed them all on.
  auto settled = [](vietest::TraceLines& traces) {
    // A marker line: lines may reach the callback later than they are added, and once this one has
    // arrived those before it have too.
    Trace::Add(kLevelInfo, kModuleVideo, 0, "snapshot test: settled");
    EXPECT_TRUE(traces.WaitForEnding("snapshot test: settled"));
    return traces.callback().Lines();
  };
  // A file that cannot be opened is traced by the reader before the operation's own line.
  {
    // A fresh collector, so that the lines of the cases above do not count.
    vietest::TraceLines traces;
    ASSERT_EQ(File().SetRenderStartImage(channel, missing.c_str()), -1);
    const auto lines = settled(traces);
    // -1 stands for not found. With reader at least 0 and operation required to be above it, the
    // checks fail as well when the operation's line is missing.
    int reader = -1, operation = -1;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      const std::string& text = lines[i].text;
      if (text.find("could not open file " + missing) != std::string::npos) reader = i;
      if (text.find("SetRenderStartImage(video_channel: " + std::to_string(channel) +
                    ") Failed to open file.") != std::string::npos) {
        operation = i;
      }
    }
    EXPECT_GE(reader, 0);
    EXPECT_GT(operation, reader);
  }

  // Time-outs are held to 33-10000 ms, each replacement warned of once.
  struct Timeout {
    unsigned int asked;
    int used;  // 0: no warning
  };
  // Both limits are tried from both sides: 33 and 10000 are taken as they are, 32 becomes 33 and
  // 10001 becomes 10000. 0 and 20000 lie further out.
  for (const Timeout& t : {Timeout{0, 33}, Timeout{32, 33}, Timeout{33, 0}, Timeout{10000, 0},
                           Timeout{10001, 10000}, Timeout{20000, 10000}}) {
    SCOPED_TRACE(t.asked);
    vietest::TraceLines traces;
    ASSERT_EQ(File().SetRenderTimeoutImage(channel, good.picture, t.asked), 0);
    const auto lines = settled(traces);
    // Both warnings are counted for every value, so one within the limits must give neither, and
    // one outside them exactly its own.
    EXPECT_EQ(RecordingTraceCallback::CountEndingWith(lines, "Invalid timeout_ms, using 33."),
              t.used == 33 ? 1 : 0);
    EXPECT_EQ(RecordingTraceCallback::CountEndingWith(lines, "Invalid timeout_ms, using 10000."),
              t.used == 10000 ? 1 : 0);
  }
}

TEST_F(ViEFileSnapshotTest, CaptureDeviceSnapshotsTakeTheNextFrameOrNothing) {
  // Nothing delivered: -1 after the wait, no file and no last error.
  const std::string quiet = folder.file("quiet.jpg");
  const auto start = std::chrono::steady_clock::now();
  // Nothing is pushed yet, so the call runs through its whole wait.
  EXPECT_EQ(File().GetCaptureDeviceSnapshot(capture_id, quiet.c_str()), -1);
  // The wait's own clock may round the last millisecond down.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(ViEFileImpl::kSnapshotWaitMs - 2));
  EXPECT_TRUE(test::ReadFileBytes(quiet).empty());
  VideoPicture picture;
  EXPECT_EQ(File().GetCaptureDeviceSnapshot(4105, picture), -1);
  // A failed snapshot leaves the picture without bytes, so there is nothing to release.
  EXPECT_EQ(picture.data, nullptr);
  EXPECT_EQ(LastError(), 0);

  // The device keeps feeding its channel while a snapshot is taken.
  SnapshotTestConsumer consumer;
  // Registered before the pushing starts, so the consumer sees the device's frames from the first
  // one on.
  ASSERT_EQ((*capture)->RegisterFrameCallback(capture_id, &consumer), 0);
  StartPushing();
  ASSERT_EQ(File().GetCaptureDeviceSnapshot(capture_id, picture), 0);
  EXPECT_EQ(picture.width, kSnapshotWidth);
  EXPECT_EQ(picture.height, kSnapshotHeight);
  EXPECT_EQ(picture.size, kSnapshotBytes);
  EXPECT_EQ(picture.type, kVideoI420);
  // Which frame is caught depends on timing, so any readable number, 0 or more, will do.
  EXPECT_GE(
      testbed::SyntheticPictureSource::FrameNumberOf(picture.data, kSnapshotWidth, kSnapshotHeight),
      0);
  ASSERT_EQ(File().ReleasePicture(picture), 0);

  const std::string path = folder.file("device.jpg");
  ASSERT_EQ(File().GetCaptureDeviceSnapshot(capture_id, path.c_str()), 0);
  // Counted after both snapshots, so the three further frames show that the device still feeds its
  // callback afterwards.
  const size_t before = consumer.RenderTimes().size();
  EXPECT_TRUE(consumer.WaitFor(before + 3, std::chrono::seconds(5)));
  StopPushing();
  // The size check needs ffprobe; without it the rest of the test still runs.
  if (!test::RunCommand("command -v ffprobe").empty()) {
    EXPECT_EQ(
        test::RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + path),
        "176,144\n");
  }
  // The consumer is a local, so it is taken off the device before it goes out of scope.
  EXPECT_EQ((*capture)->DeregisterFrameCallback(capture_id, &consumer), 0);
}

TEST_F(ViEFileSnapshotTest, RenderSnapshotsTakeTheLastRenderedFrame) {
  SnapshotTestSink sink;
  VideoPicture picture;
  EXPECT_EQ(File().GetChannelRenderSnapshot(channel, picture), -1) << "no renderer";
  ASSERT_EQ((*render)->AddRenderer(channel, kVideoI420, &sink), 0);
  ASSERT_EQ((*render)->StartRender(channel), 0);
  const std::string path = folder.file("render.jpg");
  // The renderer exists and is started, yet there is no last frame to take.
  EXPECT_EQ(File().GetChannelRenderSnapshot(channel, path.c_str()), -1) << "nothing rendered";
  EXPECT_TRUE(test::ReadFileBytes(path).empty());
  EXPECT_EQ(LastError(), 0);

  RenderPicture(7);
  // The snapshot takes what was rendered, not what was delivered, so it has to wait until the sink
  // has been given the frame.
  ASSERT_TRUE(vietest::WaitUntil([&] { return sink.frames.load() >= 1; }));
  ASSERT_EQ(File().GetChannelRenderSnapshot(channel, picture), 0);
  EXPECT_EQ(picture.width, kSnapshotWidth);
  EXPECT_EQ(picture.size, kSnapshotBytes);
  // A single frame was rendered, so the number must be exactly 7, unlike that of a snapshot from a
  // running device.
  EXPECT_EQ(
      testbed::SyntheticPictureSource::FrameNumberOf(picture.data, kSnapshotWidth, kSnapshotHeight),
      7);
  ASSERT_EQ(File().ReleasePicture(picture), 0);
  ASSERT_EQ(File().GetChannelRenderSnapshot(channel, path.c_str()), 0);
  if (!test::RunCommand("command -v ffprobe").empty()) {
    EXPECT_EQ(
        test::RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + path),
        "176,144\n");
  }
  // A name the encoder cannot take whole is refused rather than cut short.
  const std::string long_name = folder.file(std::string(300, 'n') + ".jpg");
  EXPECT_EQ(File().GetChannelRenderSnapshot(channel, long_name.c_str()), -1);
  // The sink is a local: its renderer is stopped and removed before it goes out of scope.
  EXPECT_EQ((*render)->StopRender(channel), 0);
  EXPECT_EQ((*render)->RemoveRenderer(channel), 0);
}

TEST_F(ViEFileSnapshotTest, ADeviceSendsItsStillImageTenTimesASecond) {
  SnapshotTestConsumer consumer;
  ASSERT_EQ((*capture)->RegisterFrameCallback(capture_id, &consumer), 0);
  SnapshotTestPicture image(3);
  // Nothing is pushed in this test, so the frames counted below come from the still image.
  ASSERT_EQ(File().SetCaptureDeviceImage(capture_id, image.picture), 0);
  // Six frames give five gaps to measure.
  ASSERT_TRUE(consumer.WaitFor(6, std::chrono::seconds(5)));
  const std::vector<int64_t> times = consumer.RenderTimes();
  // Each image is sent once 100 ms passed since the one before.
  // (The time is read again for the picture, a millisecond or so after the check.)
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 95) << i;
  // The gaps add up to last minus first, so these two times are enough: six times spread over 510
  // ms give 510 / 5 = 102. The wait above ensures at least six, so the divisor is 5 or more.
  const double mean_gap =
      static_cast<double>(times.back() - times.front()) / static_cast<double>(times.size() - 1);
  // The mean is held closer to 100 from below than the single gaps, since one reading's error does
  // not build up over the run. The upper bound leaves room for a busy machine.
  EXPECT_GT(mean_gap, 98.0);
  EXPECT_LT(mean_gap, 200.0);
  EXPECT_EQ((*capture)->DeregisterFrameCallback(capture_id, &consumer), 0);
}

TEST_F(ViEFileSnapshotTest, AnOddSizedStillImageReachesAnExternalRendererWhole) {
  // 161 x 121: chroma planes of 81 x 61, more than 161 x 121 x 3 / 2 bytes in all.
  constexpr int kWidth = 161, kHeight = 121;
  // 19481 luma bytes and 2 x 4941 of chroma make 29363. Width x height x 3 / 2 gives 29221, which
  // would cut the last 142 bytes of V.
  std::vector<uint8_t> bytes = testbed::SyntheticPictureSource(kWidth, kHeight).Picture(5);
  ASSERT_EQ(bytes.size(), platform::media::I420Size(kWidth, kHeight));
  VideoPicture image;
  image.data = bytes.data();
  image.size = static_cast<uint32_t>(bytes.size());
  image.width = kWidth;
  image.height = kHeight;
  image.type = kVideoI420;
  // RGB565 takes two bytes a pixel: 38962 in all, in rows of 322.
  std::vector<uint8_t> expected(kWidth * kHeight * 2);
  const uint8_t* u = bytes.data() + kWidth * kHeight;
  // Rounded up, 161 to 81, as is the height below, 121 to 61. Rounding down would start V too
  // early and skew the chroma rows.
  const int chroma_width = (kWidth + 1) / 2;
  const uint8_t* v = u + chroma_width * ((kHeight + 1) / 2);
  // Converts the three planes directly, apart from the engine; the sink must be given the same
  // bytes.
  ASSERT_EQ(libyuv::I420ToRGB565(bytes.data(), kWidth, u, chroma_width, v, chroma_width,
                                 expected.data(), kWidth * 2, kWidth, kHeight),
            0);

  SnapshotTestSink sink;
  // Registered under the device's number instead of the channel's, so the renderer is fed by the
  // device itself.
  ASSERT_EQ((*render)->AddRenderer(capture_id, kVideoRGB565, &sink), 0);
  ASSERT_EQ((*render)->StartRender(capture_id), 0);
  ASSERT_EQ(File().SetCaptureDeviceImage(capture_id, image), 0);
  // A second frame shows that the image is sent again and not just once.
  ASSERT_TRUE(vietest::WaitUntil([&] { return sink.frames.load() >= 2; }));
  EXPECT_EQ(sink.Last(), expected);

  VideoPicture snapshot;
  ASSERT_EQ(File().GetCaptureDeviceSnapshot(capture_id, snapshot), 0);
  ASSERT_EQ(snapshot.size, bytes.size());
  // The snapshot returns the I420 bytes just as they were set, odd chroma sizes included.
  EXPECT_EQ(std::vector<uint8_t>(snapshot.data, snapshot.data + snapshot.size), bytes);
  ASSERT_EQ(File().ReleasePicture(snapshot), 0);
  EXPECT_EQ((*render)->StopRender(capture_id), 0);
  EXPECT_EQ((*render)->RemoveRenderer(capture_id), 0);
}

// The share of a window picture's pixels whose strong channel is the one at `shift` (16 red,
// 8 green, 0 blue): that channel above 150, the other two below 100.
double SnapshotTestShare(const UIImage& image, int shift) {
  int near = 0, all = 0;
  // Every fourth pixel in both directions, one in sixteen, is enough for flat pictures: 176 x 144
  // pixels give 44 x 36 = 1584 samples.
  for (int64_t y = 0; y < image.pixelHeight(); y += 4) {
    for (int64_t x = 0; x < image.pixelWidth(); x += 4) {
      const uint32_t pixel = image.pixelAt(x, y);
      bool match = true;
      for (int channel : {16, 8, 0}) {
        // The range from 100 to 150 matches nothing, which leaves out mixed and grey pixels:
        // 0xFF0000 matches shift 16 alone, white 0xFFFFFF matches no shift.
        const uint32_t value = (pixel >> channel) & 0xFF;
        match = match && (channel == shift ? value > 150 : value < 100);
      }
      near += match ? 1 : 0;
      ++all;
    }
  }
  // An empty picture has a share of 0 instead of a division by zero.
  return all == 0 ? 0 : static_cast<double>(near) / all;
}

TEST_F(ViEFileSnapshotTest, StartAndTimeOutImagesAppearInTheWindow) {
  UIApplication::sharedApplication()->becomeActive();
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, kSnapshotWidth, kSnapshotHeight));
  window->addSubview(view);
  ASSERT_EQ((*render)->AddRenderer(channel, view.get(), 2, 0, 0, 1, 1), 0);
  std::vector<uint8_t> red_bytes, green_bytes, blue_bytes;
  // Red, green and blue in limited-range BT.601: each turns into pixels with one channel near 255
  // and the others near 0, which SnapshotTestShare can tell apart.
  const VideoPicture red = SnapshotTestFlat(red_bytes, 81, 90, 240);
  SnapshotTestFlat(green_bytes, 145, 54, 34);  // the frames' bytes only
  const VideoPicture blue = SnapshotTestFlat(blue_bytes, 41, 240, 110);
  // Both images are set before the start, so the red one is in place while no frame has been
  // delivered.
  ASSERT_EQ(File().SetRenderStartImage(channel, red), 0);
  // 1000 lies within the accepted limits, so it is used as asked. It also has to be long enough
  // for the green frames to be seen before blue takes over.
  ASSERT_EQ(File().SetRenderTimeoutImage(channel, blue, 1000), 0);
  ASSERT_EQ((*render)->StartRender(channel), 0);

  struct Stage {
    const char* name;
    int shift;  // of the colour's strong channel
  };
  // Takes a new picture of the view on each try until more than nine tenths of it have the wanted
  // colour. A view that gives no picture yet counts as a miss and is tried again.
  auto shows = [&](const Stage& stage) {
    return runUntil([&] {
      std::shared_ptr<UIImage> shot = platform::uikit::Snapshot::imageOfView(*view);
      return shot != nullptr && SnapshotTestShare(*shot, stage.shift) > 0.9;
    });
  };
  // The name becomes the PNG's file name; the shift picks the colour, here 16 for red.
  const Stage start{"render-start-image", 16};
  ASSERT_TRUE(shows(start)) << "the start image before any frame";
  EXPECT_TRUE(
      platform::uikit::Snapshot::writePNG(*view, artifactPath(std::string(start.name) + ".png")));

  // Frames replace the start image; once they stop, the time-out image follows.
  std::vector<uint8_t> frame_bytes = green_bytes;
  for (int i = 0; i < 3; ++i) {
    VideoFrame frame;
    frame.CopyFrame(kSnapshotBytes, frame_bytes.data());
    frame.SetWidth(kSnapshotWidth);
    frame.SetHeight(kSnapshotHeight);
    // Stamped with the current time, so that the frame is due at once.
    frame.SetRenderTime(Clock::GetRealTimeClock()->MillisecondTimestamp());
    ViERenderManagerScoped rs(*engine->shared().render_manager());
    rs.Renderer(channel)->DeliverFrame(channel, frame);
  }
  ASSERT_TRUE(shows(Stage{"frame", 8})) << "a frame in place of the start image";
  const Stage timeout{"render-timeout-image", 0};
  // No frame is delivered after the loop, so the time-out can run its full 1000 ms.
  ASSERT_TRUE(shows(timeout)) << "the time-out image once frames stopped";
  EXPECT_TRUE(
      platform::uikit::Snapshot::writePNG(*view, artifactPath(std::string(timeout.name) + ".png")));
  // Done while view still exists, since the renderer was given just its raw pointer.
  EXPECT_EQ((*render)->StopRender(channel), 0);
  EXPECT_EQ((*render)->RemoveRenderer(channel), 0);
}

}  // namespace
}  // namespace tessaromedia
