// Two engines driven as the call layer's media layer drives them: one GetInterface, one call and
// one Release at a time, through the codec, network, RTP/RTCP, capture and render interfaces.
// Pictures are pushed into a capture device fed from outside at a camera's pace; each side's
// far end reads them at an external renderer of format 0.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERTP_RTCP.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/VideoEngineLink.h"
#include "video_engine/test/ViETestSupport.h"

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

// One side of the call.
struct CallTestSide {
  explicit CallTestSide(const testbed::SyntheticPictureSource& pictures)
      : engine(), sink(pictures) {}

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
      if (capture->AllocateExternalCaptureDevice(capture_id, external) != 0) return false;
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

  Engine engine;
  CallTestSink sink;
  int channel = -1;
  int capture_id = -1;
  tessaromedia::ViEExternalCapture* external = nullptr;
};

// Pushes the synthetic pictures into both sides' devices at `fps` for `length`.
int CallTestPush(CallTestSide& a, CallTestSide& b, const testbed::SyntheticPictureSource& pictures,
                 uint32_t fps, std::chrono::milliseconds length) {
  const auto interval = std::chrono::microseconds(1000000 / fps);
  const auto end = std::chrono::steady_clock::now() + length;
  auto next = std::chrono::steady_clock::now();
  uint32_t index = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<uint8_t> picture = pictures.Picture(index++);
    for (CallTestSide* side : {&a, &b}) {
      side->external->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()),
                                    static_cast<uint16_t>(pictures.width()),
                                    static_cast<uint16_t>(pictures.height()),
                                    tessaromedia::kVideoI420);
    }
    next += interval;
    std::this_thread::sleep_until(next);  // a camera's pace
  }
  return static_cast<int>(index);
}

class VideoEngineCall : public ::testing::TestWithParam<tessaromedia::VideoCodecType> {};

TEST_P(VideoEngineCall, PicturesCrossBothWaysThroughTheInterfaces) {
  constexpr uint32_t kWidth = 352, kHeight = 288, kFps = 15;
  const testbed::SyntheticPictureSource pictures(kWidth, kHeight);
  // ThreadSanitizer's runtime starts a thread of its own with the process's first: one started
  // here first keeps it out of the count.
  std::thread([] {}).join();
  const int threads_before = CallTestThreadCount();
  {
    CallTestSide a(pictures);
    CallTestSide b(pictures);
    VideoCodec codec{};
    ASSERT_TRUE(a.StartUp(codec, GetParam()));
    ASSERT_TRUE(b.StartUp(codec, GetParam()));
    codec.width = kWidth;
    codec.height = kHeight;
    codec.maxFramerate = kFps;
    codec.startBitrate = 800;
    codec.minBitrate = 30;
    codec.maxBitrate = 2000;
    const std::vector<uint16_t> portsA = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    const std::vector<uint16_t> portsB = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    ASSERT_EQ(portsA.size(), 2u);
    ASSERT_EQ(portsB.size(), 2u);
    const int threads_idle = CallTestThreadCount();
    ASSERT_TRUE(a.Call(codec, portsA[0], "127.0.0.2", portsB[0]));
    ASSERT_TRUE(b.Call(codec, portsB[0], "127.0.0.3", portsA[0]));

    const int pushed = CallTestPush(a, b, pictures, kFps, std::chrono::seconds(4));
    WaitUntil([&] { return a.sink.Count() + 3 >= static_cast<size_t>(pushed) &&
                           b.sink.Count() + 3 >= static_cast<size_t>(pushed); },
              std::chrono::seconds(2));
    for (CallTestSide* side : {&a, &b}) {
      SCOPED_TRACE(side == &a ? "at A" : "at B");
      const std::vector<int> frames = side->sink.Frames();
      printf("pushed %d rendered %zu mean PSNR %.1f dB\n", pushed, frames.size(),
             side->sink.MeanPsnr());
      if (kRealTimeFiguresMeasured) {
        // Both engines encode and decode on this machine beside other work: a picture the
        // encoder could not take in time is replaced by the next, so a few may be missing.
        EXPECT_GE(frames.size() * 100, static_cast<size_t>(pushed) * 90);
      }
      EXPECT_GT(frames.size(), 0u);
      EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
      EXPECT_GE(side->sink.MeanPsnr(), 30.0);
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

}  // namespace
}  // namespace vietest
