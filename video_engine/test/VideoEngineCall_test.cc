// Two engines driven as the call layer's media layer drives them: one GetInterface, one call and
// one Release at a time, through the codec, network, RTP/RTCP, capture and render interfaces.
// Pictures are pushed into a capture device fed from outside (or filmed by a camera that
// encodes by itself) at a camera's pace; each side's far end reads them at an external renderer
// of format 0.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/LatenessProbe.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "testing/media/EncodingCamera.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/ViETestSupport.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

using tessaromedia::VideoCodec;

int CallTestThreadCount() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
  closedir(tasks);
  return count;
}

// Names and scores each picture the far end renders.
class CallTestSink : public tessaromedia::ExternalRenderer {
 public:
  explicit CallTestSink(const testbed::SyntheticPictureSource& pictures) : pictures_(pictures) {}
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override {
    ++size_changes;
    return 0;
  }
  int DeliverFrame(unsigned char* buffer, int size, uint32_t, int64_t) override {
    if (static_cast<uint32_t>(size) != pictures_.ByteSize()) return 0;
    const int frame =
        testbed::SyntheticPictureSource::FrameNumberOf(buffer, pictures_.width(), pictures_.height());
    if (frame < 0) return 0;
    const std::vector<uint8_t> source = pictures_.Picture(static_cast<uint32_t>(frame));
    const double psnr =
        testbed::I420PsnrOf(source.data(), buffer, pictures_.width(), pictures_.height());
    std::lock_guard<std::mutex> hold(lock_);
    frames_.push_back(frame);
    psnr_sum_ += psnr;
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_.size();
  }
  std::vector<int> Frames() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }
  double MeanPsnr() {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_.empty() ? 0 : psnr_sum_ / static_cast<double>(frames_.size());
  }
  std::atomic<int> size_changes{0};

 private:
  const testbed::SyntheticPictureSource& pictures_;
  std::mutex lock_;
  std::vector<int> frames_;
  double psnr_sum_ = 0;
};

// One side of the call; with a camera, its pictures are filmed by that camera, which encodes by
// itself.
struct CallTestSide {
  explicit CallTestSide(const testbed::SyntheticPictureSource& pictures,
                        testbed::EncodingCamera* camera = nullptr)
      : engine(), sink(pictures), camera(camera) {}

  // The start-up reads: the codec list and the cameras.
  bool StartUp(VideoCodec& chosen, tessaromedia::VideoCodecType type) {
    Held<tessaromedia::ViECodec> codec(engine.vie());
    const int count = codec->NumberOfCodecs();
    for (int i = 0; i < count; ++i) {
      VideoCodec listed{};
      if (codec->GetCodec(static_cast<unsigned char>(i), listed) != 0) return false;
      if (listed.codecType == type) chosen = listed;
    }
    Held<tessaromedia::ViECapture> capture(engine.vie());
    return capture->NumberOfCaptureDevices() >= 0 && chosen.codecType == type;
  }

  // The call layer's sequence of a call, up to rendering.
  bool Call(const VideoCodec& codec, uint16_t local_port, const char* peer, uint16_t peer_port) {
    if (engine.base().CreateChannel(channel) != 0) return false;
    {
      Held<tessaromedia::ViENetwork> network(engine.vie());
      if (network->SetLocalReceiver(channel, local_port, local_port + 1) != 0) return false;
    }
    {
      Held<tessaromedia::ViENetwork> network(engine.vie());
      network->setNetworkType(channel, true);
    }
    {
      Held<tessaromedia::ViECodec> codecs(engine.vie());
      VideoCodec send = codec;
      if (codecs->SetSendCodec(channel, send) != 0) return false;
    }
    {
      Held<tessaromedia::ViECodec> codecs(engine.vie());
      if (codecs->SetReceiveCodec(channel, codec) != 0) return false;
    }
    {
      Held<tessaromedia::ViENetwork> network(engine.vie());
      if (network->SetSendDestination(channel, peer, peer_port, peer_port + 1) != 0) return false;
    }
    if (engine.base().StartReceive(channel) != 0) return false;
    if (engine.base().StartSend(channel) != 0) return false;
    {
      Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
      if (rtp->SetNACKStatus(channel, true) != 0) return false;
    }
    {
      Held<tessaromedia::ViERTP_RTCP> rtp(engine.vie());
      if (rtp->SetRTCPStatus(channel, tessaromedia::kViERtcpNonCompound) != 0) return false;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      const int allocated = camera != nullptr
                                ? capture->AllocateCaptureDevice(*camera, capture_id)
                                : capture->AllocateExternalCaptureDevice(capture_id, external);
      if (allocated != 0) return false;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->ConnectCaptureDevice(capture_id, channel) != 0) return false;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      if (capture->SetRotateCapturedFrames(capture_id, 0) != 0) return false;
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      tessaromedia::CaptureCapability capability;
      capability.width = codec.width;
      capability.height = codec.height;
      capability.maxFPS = codec.maxFramerate;
      if (capture->StartCapture(capture_id, capability) != 0) return false;
    }
    Held<tessaromedia::ViERender> render(engine.vie());
    if (render->AddRenderer(channel, tessaromedia::kVideoI420, &sink) != 0) return false;
    return render->StartRender(channel) == 0;
  }

  // The call's end, each result ignored as the call layer ignores it.
  void HangUp() {
    {
      Held<tessaromedia::ViERender> render(engine.vie());
      render->StopRender(channel);
      render->RemoveRenderer(channel);
    }
    {
      Held<tessaromedia::ViECapture> capture(engine.vie());
      capture->StopCapture(capture_id);
      capture->ReleaseCaptureDevice(capture_id);
    }
    engine.base().StopSend(channel);
    engine.base().StopReceive(channel);
    engine.base().DeleteChannel(channel);
  }

  // One picture into the capture device.
  void Push(std::vector<uint8_t>& picture, uint32_t width, uint32_t height) {
    if (camera != nullptr) {
      camera->Film(picture.data(), static_cast<uint16_t>(width), static_cast<uint16_t>(height));
      return;
    }
    external->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()),
                            static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                            tessaromedia::kVideoI420);
  }

  Engine engine;
  CallTestSink sink;
  testbed::EncodingCamera* camera;
  int channel = -1;
  int capture_id = -1;
  tessaromedia::ViEExternalCapture* external = nullptr;
};

// Pushes the synthetic pictures into both sides' devices at `fps` for `length`; the pictures
// pushed. `late` grows to the longest this thread, the calls' camera, woke behind a picture's due
// time: a camera held back hands its late pictures on together, and only the newest is encoded.
int CallTestPush(CallTestSide& a, CallTestSide& b, const testbed::SyntheticPictureSource& pictures,
                 uint32_t fps, std::chrono::milliseconds length, std::chrono::microseconds& late) {
  const auto interval = std::chrono::microseconds(1000000 / fps);
  const auto end = std::chrono::steady_clock::now() + length;
  auto next = std::chrono::steady_clock::now();
  uint32_t index = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<uint8_t> picture = pictures.Picture(index++);
    for (CallTestSide* side : {&a, &b}) side->Push(picture, pictures.width(), pictures.height());
    next += interval;
    std::this_thread::sleep_until(next);  // a camera's pace
    late = std::max(late, std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - next));
  }
  return static_cast<int>(index);
}

// How late the pictures pushed at `fps` ran: the camera (`pushLate`) and the calls' other
// threads (`probe`, stopped here), against the time between two pictures.
struct CallTestPace {
  std::chrono::microseconds late;
  std::chrono::microseconds interval;
};
CallTestPace CallTestPaceOf(std::chrono::microseconds pushLate,
                            platform::test::LatenessProbe& probe, uint32_t fps) {
  probe.stop();
  return {std::max(pushLate, probe.longest()), std::chrono::microseconds(1000000 / fps)};
}

// The call's codec at `width` × `height` and `fps`.
void CallTestFormat(VideoCodec& codec, uint32_t width, uint32_t height, uint32_t fps) {
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.maxFramerate = static_cast<uint8_t>(fps);
  codec.startBitrate = 800;
  codec.minBitrate = 30;
  codec.maxBitrate = 2000;
}

// The pictures `side`'s encoder sent.
size_t CallTestFramesSent(CallTestSide& side) {
  unsigned int key_frames = 0, delta_frames = 0;
  Held<tessaromedia::ViECodec> codecs(side.engine.vie());
  codecs->GetSendCodecStastistics(side.channel, key_frames, delta_frames);
  return key_frames + delta_frames;
}

// What a renderer showed of the `expected` pictures: in order, sharp, and nearly all of them (a
// real-time figure: a share that fell short while the pictures ran late, `pace`, was not measured
// and the test is reported skipped).
void CallTestExpectShown(CallTestSink& sink, int expected, const CallTestPace& pace) {
  const std::vector<int> frames = sink.Frames();
  printf("rendered %zu of %d, mean PSNR %.1f dB\n", frames.size(), expected, sink.MeanPsnr());
  const bool most = frames.size() * 100 >= static_cast<size_t>(expected) * 90;
  if (kRealTimeFiguresMeasured &&
      (most || platform::test::PicturesKeptPace(pace.late, pace.interval,
                                                "the share of pictures rendered"))) {
    // Both engines encode and decode on this machine beside other work: a picture the encoder
    // could not take in time is replaced by the next, so a few may be missing.
    EXPECT_GE(frames.size() * 100, static_cast<size_t>(expected) * 90);
  }
  EXPECT_GT(frames.size(), 0u);
  EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
  EXPECT_GE(sink.MeanPsnr(), 30.0);
}

class VideoEngineCall : public ::testing::TestWithParam<tessaromedia::VideoCodecType> {};

TEST_P(VideoEngineCall, PicturesCrossBothWaysThroughTheInterfaces) {
  constexpr uint32_t kWidth = 352, kHeight = 288, kFps = 15;
  const testbed::SyntheticPictureSource pictures(kWidth, kHeight);
  // ThreadSanitizer's runtime starts a thread of its own with the process's first: one started
  // here first keeps it out of the count.
  pid_t first = 0;
  std::thread([&first] { first = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
  // A joined thread stays listed until the kernel has finished its exit (a while on a busy
  // machine): counted here, it would be missed at the end.
  EXPECT_TRUE(WaitUntil(
      [&] { return access(("/proc/self/task/" + std::to_string(first)).c_str(), F_OK) != 0; }));
  const int threads_before = CallTestThreadCount();
  {
    CallTestSide a(pictures);
    CallTestSide b(pictures);
    VideoCodec codec{};
    ASSERT_TRUE(a.StartUp(codec, GetParam()));
    ASSERT_TRUE(b.StartUp(codec, GetParam()));
    CallTestFormat(codec, kWidth, kHeight, kFps);
    const std::vector<uint16_t> portsA = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    const std::vector<uint16_t> portsB = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    ASSERT_EQ(portsA.size(), 2u);
    ASSERT_EQ(portsB.size(), 2u);
    const int threads_idle = CallTestThreadCount();
    ASSERT_TRUE(a.Call(codec, portsA[0], "127.0.0.2", portsB[0]));
    ASSERT_TRUE(b.Call(codec, portsB[0], "127.0.0.3", portsA[0]));

    platform::test::LatenessProbe probe;
    std::chrono::microseconds pushLate{0};
    const int pushed = CallTestPush(a, b, pictures, kFps, std::chrono::seconds(4), pushLate);
    // Each side's pictures are judged against what the far end's encoder sent: on a busy machine
    // a picture the encoder could not take in time is replaced by the next one and never sent.
    const size_t sent_by_a = CallTestFramesSent(a);
    const size_t sent_by_b = CallTestFramesSent(b);
    printf("pushed %d, sent by A %zu, by B %zu\n", pushed, sent_by_a, sent_by_b);
    WaitUntil([&] { return a.sink.Count() >= sent_by_b && b.sink.Count() >= sent_by_a; },
              std::chrono::seconds(10));
    const CallTestPace pace = CallTestPaceOf(pushLate, probe, kFps);
    for (CallTestSide* side : {&a, &b}) {
      SCOPED_TRACE(side == &a ? "at A" : "at B");
      CallTestExpectShown(side->sink, static_cast<int>(side == &a ? sent_by_b : sent_by_a), pace);
      EXPECT_EQ(side->sink.size_changes.load(), 1);
    }

    // The call statistics as the media layer reads them.
    unsigned short fraction_lost = 0;
    unsigned int cumulative_lost = 0, extended_max = 0, jitter = 0;
    int rtt_ms = 0;
    unsigned int bytes_sent = 0, packets_sent = 0, bytes_received = 0, packets_received = 0;
    {
      Held<tessaromedia::ViERTP_RTCP> rtp(a.engine.vie());
      rtp->GetSentRTCPStatistics(a.channel, fraction_lost, cumulative_lost, extended_max, jitter,
                                 rtt_ms);
    }
    {
      Held<tessaromedia::ViERTP_RTCP> rtp(a.engine.vie());
      EXPECT_EQ(rtp->GetRTPStatistics(a.channel, bytes_sent, packets_sent, bytes_received,
                                      packets_received),
                0);
    }
    EXPECT_EQ(cumulative_lost, 0u);
    EXPECT_GT(packets_sent, 0u);
    EXPECT_GT(packets_received, 0u);
    int64_t start = 0, tx_cell = 0, rx_cell = 0, tx_wifi = 0, rx_wifi = 0;
    {
      Held<tessaromedia::ViENetwork> network(a.engine.vie());
      EXPECT_EQ(network->getNetworkStatistic(a.channel, start, tx_cell, rx_cell, tx_wifi, rx_wifi),
                0);
    }
    EXPECT_GT(start, 0);
    EXPECT_EQ(tx_cell + rx_cell, 0);
    EXPECT_GT(tx_wifi, static_cast<int64_t>(bytes_sent));

    a.HangUp();
    b.HangUp();
    EXPECT_TRUE(WaitUntil([&] { return CallTestThreadCount() == threads_idle; }))
        << CallTestThreadCount() << " threads after the call, " << threads_idle << " before";
  }
  EXPECT_TRUE(WaitUntil([&] { return CallTestThreadCount() == threads_before; }))
      << CallTestThreadCount() << " threads after the engines, " << threads_before << " before";
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoEngineCall,
                         ::testing::Values(tessaromedia::kVideoCodecVP8,
                                           tessaromedia::kVideoCodecH264));

// A's pictures are filmed by a camera that encodes by itself: B shows them decoded from the
// camera's own VP8 (A's channel encodes none itself), and A's preview shows them decoded on A.
TEST(VideoEngineCameraEncodedCall, TheFarEndShowsTheCamerasOwnPictures) {
  constexpr uint32_t kWidth = 352, kHeight = 288, kFps = 15;
  const testbed::SyntheticPictureSource pictures(kWidth, kHeight);
  testbed::EncodingCamera* camera = testbed::EncodingCamera::Create(1);
  camera->AddRef();
  {
    CallTestSide a(pictures, camera);
    CallTestSide b(pictures);
    VideoCodec codec{};
    ASSERT_TRUE(a.StartUp(codec, tessaromedia::kVideoCodecVP8));
    ASSERT_TRUE(b.StartUp(codec, tessaromedia::kVideoCodecVP8));
    CallTestFormat(codec, kWidth, kHeight, kFps);
    const std::vector<uint16_t> portsA = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    const std::vector<uint16_t> portsB = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    ASSERT_EQ(portsA.size(), 2u);
    ASSERT_EQ(portsB.size(), 2u);
    ASSERT_TRUE(a.Call(codec, portsA[0], "127.0.0.2", portsB[0]));
    ASSERT_TRUE(b.Call(codec, portsB[0], "127.0.0.3", portsA[0]));
    CallTestSink preview(pictures);
    {
      Held<tessaromedia::ViERender> render(a.engine.vie());
      ASSERT_EQ(render->AddRenderer(a.capture_id, tessaromedia::kVideoI420, &preview), 0);
      ASSERT_EQ(render->StartRender(a.capture_id), 0);
    }

    platform::test::LatenessProbe probe;
    std::chrono::microseconds pushLate{0};
    const int pushed = CallTestPush(a, b, pictures, kFps, std::chrono::seconds(4), pushLate);
    WaitUntil(
        [&] {
          return a.sink.Count() + 3 >= static_cast<size_t>(pushed) &&
                 b.sink.Count() + 3 >= static_cast<size_t>(pushed);
        },
        std::chrono::seconds(2));
    const CallTestPace pace = CallTestPaceOf(pushLate, probe, kFps);
    {
      SCOPED_TRACE("A's camera at B");
      CallTestExpectShown(b.sink, pushed, pace);
    }
    {
      SCOPED_TRACE("B at A");
      CallTestExpectShown(a.sink, pushed, pace);
    }
    {
      SCOPED_TRACE("A's preview");
      CallTestExpectShown(preview, pushed, pace);
    }
    const testbed::EncodingCamera::EncoderRecord record = camera->Record();
    EXPECT_EQ(record.codec.codecType, tessaromedia::kVideoCodecVP8);
    EXPECT_GE(record.encodedPictures + 3, static_cast<uint32_t>(pushed));
    unsigned int key_frames = 0, delta_frames = 0;
    {
      Held<tessaromedia::ViECodec> codecs(a.engine.vie());
      EXPECT_EQ(codecs->GetSendCodecStastistics(a.channel, key_frames, delta_frames), 0);
    }
    EXPECT_EQ(key_frames + delta_frames, 0u);

    {
      Held<tessaromedia::ViERender> render(a.engine.vie());
      render->StopRender(a.capture_id);
      render->RemoveRenderer(a.capture_id);
    }
    a.HangUp();
    b.HangUp();
    EXPECT_EQ(camera->Record().codec.codecType, tessaromedia::kVideoCodecUnknown);
  }
  EXPECT_EQ(camera->Release(), 0);
}

}  // namespace
}  // namespace vietest
