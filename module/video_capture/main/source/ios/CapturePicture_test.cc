/*
 * Checks the camera picture conversion against libyuv as an independent reference. Each test makes
 * a textured I420 picture, interleaves its chroma into camera form with ToNv12, converts that back
 * through CopyNV12ToI420WithRotation, and compares the whole buffer with what libyuv makes of the
 * same source by rotating or box scaling. The tests free the picture by hand, since CapturePicture
 * has no destructor.
 */
#include "module/video_capture/main/source/ios/CapturePicture.h"

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>

#include <string>
#include <vector>

#include "module/videojpegyuv/test/SyntheticI420.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

// `picture` as a camera's '420v' planes with rows padded to `pad` extra bytes.
struct Nv12 {
  std::vector<uint8_t> y;
  std::vector<uint8_t> uv;
  int yBytesPerRow;
  int uvBytesPerRow;
};

Nv12 ToNv12(const I420Picture& picture, int pad) {
  Nv12 nv12;
  nv12.yBytesPerRow = picture.width + pad;
  nv12.uvBytesPerRow = 2 * picture.ChromaWidth() + pad;
  // The filler stays behind in the padding, so a conversion that ignored the row pitch would bring
  // 0x55 into the result and fail the comparison.
  nv12.y.assign(static_cast<size_t>(nv12.yBytesPerRow) * picture.height, 0x55);
  nv12.uv.assign(static_cast<size_t>(nv12.uvBytesPerRow) * picture.ChromaHeight(), 0x55);
  libyuv::I420ToNV12(picture.Y(), picture.width, picture.U(), picture.ChromaWidth(), picture.V(),
                     picture.ChromaWidth(), nv12.y.data(), nv12.yBytesPerRow, nv12.uv.data(),
                     nv12.uvBytesPerRow, picture.width, picture.height);
  return nv12;
}

std::vector<uint8_t> Bytes(const CapturePicture& picture) {
  // Reads the buffer as one run, which holds because the planes lie back to back without padding;
  // 3 x 3 gives 9 + 2 * 4 = 17 bytes.
  const size_t luma = static_cast<size_t>(picture.width) * picture.height;
  const size_t chroma = static_cast<size_t>((picture.width + 1) / 2) * ((picture.height + 1) / 2);
  return std::vector<uint8_t>(picture.buffer, picture.buffer + luma + 2 * chroma);
}

TEST(CopyNV12ToI420WithRotation, CopiesAndTurnsByHalf) {
  // The odd sizes exercise the rounded-up chroma side: 161 x 121 has 81 x 61 chroma samples.
  for (auto [width, height] : {std::pair{640, 480}, std::pair{161, 121}, std::pair{3, 3}}) {
    for (int rotation : {0, 180}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at " +
                   std::to_string(rotation));
      const I420Picture source = test::Texture(width, height);
      const Nv12 camera = ToNv12(source, 17);
      CapturePicture picture;
      // ASSERT ends the test here on failure, before the conversion would write through null
      // planes.
      ASSERT_TRUE(AllocateCapturePicture(picture, width, height));
      CopyNV12ToI420WithRotation(picture, camera.y.data(), camera.uv.data(), rotation, width,
                                 height, camera.yBytesPerRow, camera.uvBytesPerRow, false);
      I420Picture expected(width, height);
      // RotationMode's values are the degrees themselves, so the cast from 0 or 180 is exact.
      libyuv::I420Rotate(source.Y(), width, source.U(), source.ChromaWidth(), source.V(),
                         source.ChromaWidth(), expected.Y(), width, expected.U(),
                         expected.ChromaWidth(), expected.V(), expected.ChromaWidth(), width,
                         height, static_cast<libyuv::RotationMode>(rotation));
      EXPECT_EQ(Bytes(picture), expected.bytes);
      EXPECT_EQ(picture.stride[1], (width + 1) / 2);
      EXPECT_EQ(picture.plane[3], nullptr);
      FreeCapturePicture(picture);
    }
  }
}

TEST(CopyNV12ToI420WithRotation, DownScalingAveragesEachBlock) {
  const I420Picture source = test::Texture(640, 480);
  const Nv12 camera = ToNv12(source, 0);
  CapturePicture picture;
  ASSERT_TRUE(AllocateCapturePicture(picture, 320, 240));
  CopyNV12ToI420WithRotation(picture, camera.y.data(), camera.uv.data(), 0, 320, 240,
                             camera.yBytesPerRow, camera.uvBytesPerRow, true);
  I420Picture expected(320, 240);
  libyuv::I420Scale(source.Y(), 640, source.U(), 320, source.V(), 320, 640, 480, expected.Y(), 320,
                    expected.U(), 160, expected.V(), 160, 320, 240, libyuv::kFilterBox);
  EXPECT_EQ(Bytes(picture), expected.bytes) << "a 2 x 2 box is a rounded mean";
  // Spot check against the definition.
  const int sum = source.Y()[0] + source.Y()[1] + source.Y()[640] + source.Y()[641];
  // The four samples are the top-left block: index 640 is one row down in the unpadded source.
  EXPECT_EQ(picture.plane[0][0], (sum + 2) / 4);
  FreeCapturePicture(picture);
}

}  // namespace
}  // namespace tessaromedia
