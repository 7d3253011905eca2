/*
 * Checks Scaler against a direct libyuv call, then its refusals and its handling of the
 * destination buffer. The buffers that Scale allocates belong to the tests, which free them with
 * delete[].
 */
#include "module/videojpegyuv/source/Scaler.h"

#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include <string>

#include "module/videojpegyuv/test/SyntheticI420.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

TEST(Scaler, BoxScalingMatchesTheLibrary) {
  struct Case {
    int srcWidth, srcHeight, dstWidth, dstHeight;
  };
  // The odd sizes exercise rounded-up chroma: 3 x 3 to 2 x 2 scales chroma from 2 x 2 to 1 x 1.
  // The last case enlarges.
  const Case cases[] = {{640, 480, 320, 240},
                        {161, 121, 80, 60},
                        {1280, 720, 640, 360},
                        {3, 3, 2, 2},
                        {176, 144, 352, 288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcWidth) + "x" + std::to_string(c.srcHeight) + " to " +
                 std::to_string(c.dstWidth) + "x" + std::to_string(c.dstHeight));
    const I420Picture source = test::Texture(c.srcWidth, c.srcHeight);
    Scaler scaler;
    ASSERT_EQ(scaler.Set(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, kI420, kI420, kScaleBox),
              0);
    // Starting from null makes Scale allocate and report the size.
    uint8_t* out = nullptr;
    int outSize = 0;
    ASSERT_EQ(scaler.Scale(source.bytes.data(), out, outSize), 0);
    // The reference takes its planes from I420Picture's own accessors, so a wrong plane offset in
    // Scaler shows up as well as a wrong filter.
    I420Picture reference(c.dstWidth, c.dstHeight);
    ASSERT_EQ(outSize, static_cast<int>(reference.bytes.size()));
    ASSERT_EQ(
        libyuv::I420Scale(source.Y(), c.srcWidth, source.U(), source.ChromaWidth(), source.V(),
                          source.ChromaWidth(), c.srcWidth, c.srcHeight, reference.Y(), c.dstWidth,
                          reference.U(), reference.ChromaWidth(), reference.V(),
                          reference.ChromaWidth(), c.dstWidth, c.dstHeight, libyuv::kFilterBox),
        0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + outSize), reference.bytes);
    delete[] out;
  }
}

TEST(Scaler, SetRefusesSizesAndTypes) {
  struct Case {
    const char* what;
    int srcWidth, srcHeight, dstWidth, dstHeight;
    VideoType src, dst;
  };
  const Case cases[] = {
      {"a zero side", 0, 10, 10, 10, kI420, kI420},
      {"a negative side", 10, 10, 10, -2, kI420, kI420},
      {"different types", 10, 10, 10, 10, kI420, kYV12},
      {"a packed type", 10, 10, 10, 10, kYUY2, kYUY2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scaler scaler;
    // A good Set comes first, so the -2 below proves that the refusal cleared it, not merely that
    // the scaler was never set.
    ASSERT_EQ(scaler.Set(4, 4, 2, 2, kI420, kI420, kScaleBox), 0);
    EXPECT_EQ(scaler.Set(c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight, c.src, c.dst, kScaleBox),
              -1);
    const I420Picture source(4, 4);
    // Stays null: Scale returns -2 before it allocates, so there is nothing to free.
    uint8_t* out = nullptr;
    int outSize = 0;
    EXPECT_EQ(scaler.Scale(source.bytes.data(), out, outSize), -2) << "a refused Set unsets";
  }
}

TEST(Scaler, ScaleReplacesADestinationTooSmall) {
  Scaler scaler;
  EXPECT_EQ(scaler.Set(8, 8, 4, 4, kYV12, kYV12, kScalePoint), 0);
  uint8_t* out = new uint8_t[3];
  int outSize = 3;
  // The null source is refused before the destination is touched, so the 3-byte buffer is still
  // there for the next call to replace.
  EXPECT_EQ(scaler.Scale(nullptr, out, outSize), -1);
  // Flat planes keep their value through scaling, so single bytes are enough to check. In the 4 x
  // 4 result Y fills bytes 0 to 15, the second plane 16 to 19 and the third 20 to 23.
  const I420Picture source(8, 8, 100, 50, 200);
  ASSERT_EQ(scaler.Scale(source.bytes.data(), out, outSize), 0);
  ASSERT_EQ(outSize, 24);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[16], 50);
  EXPECT_EQ(out[23], 200);
  delete[] out;
}

}  // namespace
}  // namespace tessaromedia
