#include "module/video_coding/main/test/VideoCodingLink.h"

#include <gtest/gtest.h>

#include <cstdio>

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
      ASSERT_EQ(config.frames, rendered.size()) << name;
      double sum = 0;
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

}  // namespace
}  // namespace tessaromedia
