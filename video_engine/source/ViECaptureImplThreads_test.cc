// Capture devices connected and disconnected while other threads change the channel's send codec
// and add and remove renderers, as pictures flow: the operations share the render, channel and
// input managers and must take them in one order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "module/interface/VideoCodec.h"
#include "module/interface/ViEExternalCapture.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// The module's listed codec of `type` (VP8 or H.264) at 176 x 144.
VideoCodec CaptureThreadsCodec(VideoCodecType type) {
  VideoCodec codec{};
  VideoCodingModule::Codec(type == kVideoCodecVP8 ? 0 : 1, &codec);
  codec.width = 176;
  codec.height = 144;
  return codec;
}

class CaptureThreadsRenderer : public ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override { return 0; }
  int DeliverFrame(unsigned char*, int, uint32_t, int64_t) override { return 0; }
};

TEST(ViECaptureImpl, ConnectingBesideSendCodecAndRendererChangesNeverDeadlocks) {
  vietest::Engine engine;
  vietest::Held<ViECodec> codec(engine.vie());
  vietest::Held<ViECapture> capture(engine.vie());
  vietest::Held<ViERender> render(engine.vie());
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  engine.WithChannel(channel, [&](ViEChannel& vie_channel, ViEEncoder&) {
    vie_channel.SetSendDestination("127.0.0.1", ports[0], ports[1], 0, 0);
  });
  ASSERT_EQ(codec->SetSendCodec(channel, CaptureThreadsCodec(kVideoCodecVP8)), 0);
  ASSERT_EQ(engine.base().StartSend(channel), 0);
  int capture_id = -1;
  ViEExternalCapture* external = nullptr;
  ASSERT_EQ(capture->AllocateExternalCaptureDevice(capture_id, external), 0);
  ASSERT_NE(external, nullptr);

  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  std::atomic<int> busy{3};
  // Pictures reach the encoder whenever the device is connected.
  std::thread pictures([&] {
    const testbed::SyntheticPictureSource source(176, 144);
    for (uint32_t i = 0; busy.load() > 0 && i < 100000; ++i) {
      std::vector<uint8_t> picture = source.Picture(i);
      external->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()), 176, 144,
                              kVideoI420);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Channel manager held, then the input manager to tell the connected device.
  std::thread codecs([&] {
    for (int i = 0; i < kRounds; ++i) {
      const VideoCodecType type = i % 2 == 0 ? kVideoCodecH264 : kVideoCodecVP8;
      if (codec->SetSendCodec(channel, CaptureThreadsCodec(type)) != 0) ++failures;
    }
    --busy;
  });
  // Input manager for the device, channel manager for the encoder.
  std::thread connections([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (capture->ConnectCaptureDevice(capture_id, channel) != 0) ++failures;
      if (capture->DisconnectCaptureDevice(channel) != 0) ++failures;
    }
    --busy;
  });
  // Render manager held exclusively to make a stream, shared with the channel or input manager
  // to join or leave its provider.
  std::thread renderers([&] {
    CaptureThreadsRenderer sink;
    for (int i = 0; i < kRounds; ++i) {
      const int render_id = i % 2 == 0 ? channel : capture_id;
      if (render->AddRenderer(render_id, kVideoI420, &sink) != 0) ++failures;
      if (render->StartRender(render_id) != 0) ++failures;
      if (render->RemoveRenderer(render_id) != 0) ++failures;
    }
    --busy;
  });
  codecs.join();
  connections.join();
  renderers.join();
  pictures.join();
  EXPECT_EQ(failures.load(), 0);

  // Both still answer on the same objects afterwards.
  EXPECT_EQ(capture->ConnectCaptureDevice(capture_id, channel), 0);
  VideoCodec sent{};
  ASSERT_EQ(codec->GetSendCodec(channel, sent), 0);
  EXPECT_EQ(sent.codecType, kVideoCodecVP8);
  EXPECT_EQ(engine.base().StopSend(channel), 0);
  EXPECT_EQ(capture->ReleaseCaptureDevice(capture_id), 0);
}

}  // namespace
}  // namespace tessaromedia
