/*
 * Runs synthetic pictures through a complete send and receive link, for VP8 and H.264, and judges
 * what comes out. One test checks the count, order and PSNR of the rendered pictures. The other
 * records each encoded frame through the receiver's storage callback, feeds the records to a
 * second module that never saw the packets, and compares both sets of rendered bytes. Callbacks
 * and byte keeping are set before Run, because the frames pass through during that call.
 */
#include "module/video_coding/main/test/VideoCodingLink.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "module/interface/EncodedVideoData.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

// Every picture arrives, in order, close to its source.
TEST(VideoCodingLink, CleanRoundTripAtEachSize) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    for (const testbed::PictureSize& size : testbed::FixturePictureSizes()) {
      testbed::VideoLinkConfig config;
      config.codec = codec;
      config.width = size.width;
      config.height = size.height;
      config.frames = 30;
      testbed::VideoCodingLink link(config);
      link.Run();
      const auto& rendered = link.Rendered();
      const std::string name = std::string(codec == kVideoCodecVP8 ? "VP8 " : "H.264 ") +
                               std::to_string(size.width) + "x" + std::to_string(size.height);
      // Stops here on a wrong count, so the average below always divides by 30 and not by zero.
      ASSERT_EQ(config.frames, rendered.size()) << name;
      double sum = 0;
      // Starts far above the 25 dB floor, so an ordinary PSNR replaces it on the first pass.
      double lowest = 1000;
      for (size_t i = 0; i < rendered.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i), rendered[i].frame) << name;
        sum += rendered[i].psnr;
        lowest = std::min(lowest, rendered[i].psnr);
      }
      const double average = sum / static_cast<double>(rendered.size());
      std::printf("%-16s PSNR average %.1f dB, lowest %.1f dB\n", name.c_str(), average, lowest);
      EXPECT_GE(average, 30.0) << name;
      EXPECT_GE(lowest, 25.0) << name;
      EXPECT_EQ(0u, link.KeyRequests()) << name;
    }
  }
}

// Keeps every frame the receiver stores, payload and all.
class LinkFrameStore : public VCMFrameStorageCallback {
 public:
  // The member order matters: StoreReceivedFrame fills this by position.
  struct Stored {
    uint8_t payloadType;
    uint32_t timeStamp;
    int64_t renderTimeMs;
    uint32_t width, height;
    bool complete, missing;
    PayloadFrameType frameType;
    VideoCodecType codec;
    std::vector<uint8_t> payload;
  };
  // Copies payloadSize bytes into a vector of its own, so the record stays usable whatever happens
  // to the frame's buffer after the return.
  int32_t StoreReceivedFrame(const EncodedVideoData& frame) override {
    frames.push_back({frame.payloadType, frame.timeStamp, frame.renderTimeMs, frame.encodedWidth,
                      frame.encodedHeight, frame.completeFrame, frame.missingFrame,
                      frame.frameType, frame.codec,
                      std::vector<uint8_t>(frame.payloadData, frame.payloadData + frame.payloadSize)});
    return 0;
  }
  std::vector<Stored> frames;
};

TEST(VideoCodingLink, StoredFramesDecodeAgainInAFreshModule) {
  for (const VideoCodecType codec : {kVideoCodecVP8, kVideoCodecH264}) {
    testbed::VideoLinkConfig config;
    config.codec = codec;
    config.width = 352;
    config.height = 288;
    config.frames = 30;
    testbed::VideoCodingLink link(config);
    link.Renderer().keepBytes = true;
    LinkFrameStore store;
    link.Receiver().RegisterFrameStorageCallback(&store);
    link.Run();
    ASSERT_EQ(config.frames, store.frames.size());

    testbed::SettableClock clock(5000);
    // The second module shares nothing with the link: it has its own clock, and its decoder state
    // is built only from the stored frames, replayed in stored order.
    VideoCodingModuleImpl fresh(9, &clock);
    ASSERT_EQ(0, fresh.InitializeReceiver());
    VideoCodec settings{};
    VideoCodingModule::Codec(codec == kVideoCodecVP8 ? 0 : 1, &settings);
    ASSERT_EQ(0, fresh.RegisterReceiveCodec(&settings, 1, false));
    testbed::LinkRenderer renderer;
    renderer.keepBytes = true;
    fresh.RegisterReceiveCallback(&renderer);
    for (const LinkFrameStore::Stored& stored : store.frames) {
      EncodedVideoData data;
      data.payloadType = stored.payloadType;
      data.timeStamp = stored.timeStamp;
      data.renderTimeMs = stored.renderTimeMs;
      data.encodedWidth = stored.width;
      data.encodedHeight = stored.height;
      data.completeFrame = stored.complete;
      data.missingFrame = stored.missing;
      data.frameType = stored.frameType;
      data.codec = stored.codec;
      // The buffer must have room before the copy; payloadSize is then set to the number of bytes
      // really copied.
      data.VerifyAndAllocate(static_cast<uint32_t>(stored.payload.size()));
      std::copy(stored.payload.begin(), stored.payload.end(), data.payloadData);
      data.payloadSize = static_cast<uint32_t>(stored.payload.size());
      EXPECT_EQ(0, fresh.DecodeFromStorage(data));
    }
    // Equal counts are required first, since the loop indexes both lists with the same i.
    ASSERT_EQ(link.Rendered().size(), renderer.pictures.size());
    for (size_t i = 0; i < renderer.pictures.size(); ++i) {
      // Compares exact bytes rather than PSNR: the same encoded frames, decoded in the same order,
      // should give identical pictures.
      EXPECT_EQ(link.Rendered()[i].bytes, renderer.pictures[i].bytes) << i;
    }
  }
}

}  // namespace
}  // namespace tessaromedia
