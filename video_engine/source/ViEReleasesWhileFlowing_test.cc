// Capture devices, renderers, file players and channels taken away while their pictures still
// flow: one engine, a sending channel whose packets reach a receiving channel over 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/VideoCaptureCapability.h"
#include "module/interface/VideoCodec.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/source/VideoEngineImpl.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

constexpr uint16_t kReleasesWidth = 176;
constexpr uint16_t kReleasesHeight = 144;

// Counts what an application's renderer is given.
class ReleasesCounter : public ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override { return 0; }
  int DeliverFrame(unsigned char* buffer, int size, uint32_t, int64_t) override {
    // Reads the whole picture, as a renderer would.
    unsigned int sum = 0;
    for (int i = 0; i < size; ++i) sum += buffer[i];
    last_sum = sum;
    ++count;
    return 0;
  }
  std::atomic<unsigned int> last_sum{0};
  std::atomic<int> count{0};
};

// The module's listed VP8 at 176 x 144.
VideoCodec ReleasesCodec() {
  VideoCodec codec{};
  VideoCodingModule::Codec(0, &codec);
  codec.width = kReleasesWidth;
  codec.height = kReleasesHeight;
  return codec;
}

// A sending and a receiving channel of one engine, joined over 127.0.0.1.
class ViEReleasesTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::vector<uint16_t> ports = test::FreePorts(4, /*consecutive=*/true);
    ASSERT_EQ(ports.size(), 4u);
    ASSERT_EQ(engine.base().CreateChannel(sender), 0);
    ASSERT_EQ(engine.base().CreateChannel(receiver), 0);
    ASSERT_EQ(network->SetLocalReceiver(sender, ports[0], ports[1]), 0);
    ASSERT_EQ(network->SetLocalReceiver(receiver, ports[2], ports[3]), 0);
    ASSERT_EQ(codec->SetSendCodec(sender, ReleasesCodec()), 0);
    ASSERT_EQ(codec->SetReceiveCodec(receiver, ReleasesCodec()), 0);
    ASSERT_EQ(network->SetSendDestination(sender, "127.0.0.1", ports[2], ports[3]), 0);
    ASSERT_EQ(network->SetSendDestination(receiver, "127.0.0.1", ports[0], ports[1]), 0);
    ASSERT_EQ(engine.base().StartReceive(receiver), 0);
    ASSERT_EQ(engine.base().StartReceive(sender), 0);
    ASSERT_EQ(engine.base().StartSend(sender), 0);
    ASSERT_EQ(render->AddRenderer(receiver, kVideoI420, &received), 0);
    ASSERT_EQ(render->StartRender(receiver), 0);
  }

  // Waits (bounded) until `counter` has seen `more` pictures beyond what it had.
  static bool SeesMore(const ReleasesCounter& counter, int more) {
    const int from = counter.count.load();
    return vietest::WaitUntil([&] { return counter.count.load() >= from + more; },
                              std::chrono::seconds(30));
  }

  vietest::Engine engine;
  vietest::Held<ViECodec> codec{engine.vie()};
  vietest::Held<ViENetwork> network{engine.vie()};
  vietest::Held<ViECapture> capture{engine.vie()};
  vietest::Held<ViERender> render{engine.vie()};
  int sender = -1;
  int receiver = -1;
  ReleasesCounter received;
};

TEST_F(ViEReleasesTest, DevicesRenderersAndChannelsGoWhilePicturesFlow) {
  // A device over a module the test keeps, so that pictures go on entering it after its release.
  VideoCaptureExternal* input = nullptr;
  VideoCaptureModule* module = VideoCaptureFactory::Create(77, input);
  ASSERT_NE(module, nullptr);
  module->AddRef();
  int capture_id = -1;
  ASSERT_EQ(capture->AllocateCaptureDevice(*module, capture_id), 0);
  ASSERT_EQ(capture->ConnectCaptureDevice(capture_id, sender), 0);
  ReleasesCounter preview;
  ASSERT_EQ(render->AddRenderer(capture_id, kVideoI420, &preview), 0);
  ASSERT_EQ(render->StartRender(capture_id), 0);

  std::atomic<bool> stop{false};
  std::thread pictures([&] {
    const testbed::SyntheticPictureSource source(kReleasesWidth, kReleasesHeight);
    VideoCaptureCapability format;
    format.width = kReleasesWidth;
    format.height = kReleasesHeight;
    format.rawType = kVideoI420;
    for (uint32_t i = 0; !stop.load() && i < 20000; ++i) {
      std::vector<uint8_t> picture = source.Picture(i);
      input->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()), format);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_TRUE(SeesMore(preview, 5));
  EXPECT_TRUE(SeesMore(received, 5));

  // Each goes while the others keep working.
  EXPECT_EQ(render->RemoveRenderer(capture_id), 0);
  const int shown = preview.count.load();
  EXPECT_TRUE(SeesMore(received, 3));
  EXPECT_EQ(render->RemoveRenderer(receiver), 0);
  EXPECT_EQ(engine.base().DeleteChannel(receiver), 0);
  EXPECT_EQ(capture->ReleaseCaptureDevice(capture_id), 0);
  EXPECT_EQ(engine.base().DeleteChannel(sender), 0);
  stop.store(true);
  pictures.join();
  EXPECT_EQ(preview.count.load(), shown);
  EXPECT_EQ(module->Release(), 0);
}

TEST_F(ViEReleasesTest, APlayerStopsWhileItSendsAndIsRendered) {
  if (test::RunCommand("command -v ffmpeg").empty()) GTEST_SKIP() << "needs ffmpeg";
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("loop.avi");
  ASSERT_TRUE(test::MakeAviWithFfmpeg(path, test::AviVideo::VP8, kReleasesWidth, kReleasesHeight,
                                      15, 2, /*withAudio=*/false));
  ViEFile& file = *static_cast<VideoEngineImpl*>(engine.vie());
  int file_id = -1;
  ASSERT_EQ(file.StartPlayFile(path.c_str(), file_id, /*loop=*/true), 0);
  ASSERT_EQ(file.SendFileOnChannel(file_id, sender), 0);
  ReleasesCounter shown;
  ASSERT_EQ(render->AddRenderer(file_id, kVideoI420, &shown), 0);
  ASSERT_EQ(render->StartRender(file_id), 0);
  EXPECT_TRUE(SeesMore(shown, 5));
  EXPECT_TRUE(SeesMore(received, 5));

  // Stopped with its renderer and its channel still attached; the channels go after it and the
  // renderer with the engine.
  EXPECT_EQ(file.StopPlayFile(file_id), 0);
  const int after_stop = shown.count.load();
  EXPECT_EQ(engine.base().DeleteChannel(receiver), 0);
  EXPECT_EQ(engine.base().DeleteChannel(sender), 0);
  EXPECT_EQ(shown.count.load(), after_stop);
}

}  // namespace
}  // namespace tessaromedia
