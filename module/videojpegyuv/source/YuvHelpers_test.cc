/*
 * Checks the picture helpers for buffer sizes, refused input, strides and exact output.
 * Conversions are judged by giving libyuv the same input directly and comparing the bytes; mirrors
 * are judged by where a marked corner lands and by mirroring back to the start. Odd sizes recur
 * because chroma sides round up, which is where plane offsets computed by plain halving go wrong.
 */
#include "module/videojpegyuv/source/YuvHelpers.h"

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/video_common.h>

#include <string>
#include <vector>

#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

TEST(YuvHelpers, CalcBufferSize) {
  struct Case {
    VideoType type;
    uint32_t width;
    // Signed, unlike the width, because a negative height is a valid input here: 3 x -3 has the
    // size of 3 x 3.
    int32_t height;
    int32_t size;
  };
  // A size that cannot be given is -1: a zero side, a side of 16385, or kMJPG, whose size does not
  // follow from its dimensions. The largest ARGB case, 16384 x 16384 x 4, is 2^30 and still fits
  // an int32_t.
  const Case cases[] = {
      {kI420, 176, 144, 38016},
      {kARGB, 2, 2, 16},
      {kYUY2, 3, 1, 6},
      {kI420, 3, 3, 17},  // chroma planes of 2 x 2
      {kI420, 161, 121, 161 * 121 + 2 * 81 * 61},
      {kNV12, 3, -3, 17},
      {kRGB24, 5, 3, 45},
      {kI420, 16384, 2, static_cast<int32_t>(platform::media::I420Size(16384, 2))},
      {kI420, 16385, 2, -1},
      {kARGB, 16384, 16384, 1 << 30},
      {kI420, 0, 4, -1},
      {kMJPG, 640, 480, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    EXPECT_EQ(CalcBufferSize(c.type, c.width, c.height), c.size);
  }
}

// A gradient of `width` x `height` in the library's `fourcc`.
std::vector<uint8_t> SourceIn(uint32_t fourcc, int width, int height) {
  const I420Picture gradient = test::Gradient(width, height);
  // IYUV is the picture's own layout of Y, U, V planes, so its bytes serve as they are, at their
  // exact size rather than four bytes a pixel.
  if (fourcc == libyuv::FOURCC_IYUV) return gradient.bytes;
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  EXPECT_EQ(libyuv::ConvertFromI420(gradient.Y(), width, gradient.U(), gradient.ChromaWidth(),
                                    gradient.V(), gradient.ChromaWidth(), bytes.data(), 0, width,
                                    height, fourcc),
            0);
  return bytes;
}

TEST(YuvHelpers, ConvertToI420MatchesTheLibraryForEveryTypeAndTurn) {
  const VideoRotationMode turns[] = {kRotateNone, kRotate90, kRotate180, kRotate270};
  // Unequal sides make a mix-up of width and height show after a quarter turn.
  const int width = 64;
  const int height = 48;
  for (const test::RawTypeFourcc& c : test::kConvertibleRawTypes) {
    // The table lists raw capture types, while ConvertToI420 takes a VideoType, so the mapping
    // between the two is exercised as well.
    const VideoType type = RawVideoTypeToCommonVideoVideoType(c.raw);
    const std::vector<uint8_t> source = SourceIn(c.fourcc, width, height);
    for (VideoRotationMode turn : turns) {
      SCOPED_TRACE("raw type " + std::to_string(c.raw) + " at " + std::to_string(turn));
      const bool sideways = turn == kRotate90 || turn == kRotate270;
      const int outWidth = sideways ? height : width;
      const int outHeight = sideways ? width : height;
      // Both outputs start as zeros, so bytes that neither conversion writes compare equal.
      I420Picture ours(outWidth, outHeight, 0, 0, 0);
      ASSERT_EQ(ConvertToI420(type, source.data(), 0, 0, width, height, source.size(), outWidth,
                              outHeight, outWidth, turn, ours.bytes.data()),
                0);
      I420Picture theirs(outWidth, outHeight, 0, 0, 0);
      ASSERT_EQ(libyuv::ConvertToI420(source.data(), source.size(), theirs.Y(), outWidth,
                                      theirs.U(), theirs.ChromaWidth(), theirs.V(),
                                      theirs.ChromaWidth(), 0, 0, width, height, width, height,
                                      static_cast<libyuv::RotationMode>(turn), c.fourcc),
                0);
      EXPECT_EQ(ours.bytes, theirs.bytes);
    }
  }
}

TEST(YuvHelpers, ConvertToI420RefusesWhatCannotBeRead) {
  // These 64 bytes are far too few for the 16385-wide case, so that refusal must come before
  // anything is read or written.
  std::vector<uint8_t> source(64, 0);
  std::vector<uint8_t> out(64, 0);
  struct Case {
    const char* what;
    VideoType type;
    int width;
    int height;
    size_t length;
  };
  // A 3 x 3 I420 picture needs 9 + 2 x 4 = 17 bytes; 13 is what 3 x 3 x 3 / 2 gives in integers.
  // YUY2 stores pixels in pairs of 4 bytes, so a row of 3 takes 8, not 6.
  const Case cases[] = {
      {"an I420 picture shorter than its planes", kI420, 3, 3, 13},
      {"odd-width YUY2 of width x height x 2 bytes (its rows hold 4 pixels' bytes)", kYUY2, 3, 1,
       6},
      {"a format without a conversion", kARGB4444, 2, 2, 8},
      {"no format", kUnknown, 2, 2, 8},
      {"a side beyond the largest", kI420, 16385, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConvertToI420(c.type, source.data(), 0, 0, c.width, c.height, c.length, c.width,
                            c.height, c.width, kRotateNone, out.data()),
              -1);
  }
  // The same 3 x 3 picture with its full 17 bytes is accepted, which shows that the first refusal
  // was about the length.
  EXPECT_EQ(ConvertToI420(kI420, source.data(), 0, 0, 3, 3, 17, 3, 3, 3, kRotateNone, out.data()),
            0);
}

TEST(YuvHelpers, SixteenBitStrides) {
  const I420Picture picture = test::ColourBars(6, 4);
  std::vector<uint8_t> reference(6 * 2 * 4);
  ASSERT_EQ(libyuv::I420ToARGB1555(picture.Y(), 6, picture.U(), 3, picture.V(), 3, reference.data(),
                                   12, 6, 4),
            0);
  // The stride counts pixels, and 0 stands for the width, so both values must give rows of 12
  // bytes and 48 bytes in total.
  for (int stride : {0, 6}) {
    SCOPED_TRACE(stride);
    // The 8 extra bytes hold a marker; the first of them, at index 48, shows whether a row ran
    // past the picture.
    std::vector<uint8_t> out(reference.size() + 8, 0xEE);
    EXPECT_EQ(ConvertI420ToARGB1555(picture.bytes.data(), out.data(), 6, 4, stride), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + reference.size()), reference);
    EXPECT_EQ(out[reference.size()], 0xEE) << "rows of 2 x width bytes";
  }
  // Rows of 7 pixels would take 7 x 2 x 4 = 56 bytes and fit in these 64, so the -1 below is for
  // the stride itself.
  std::vector<uint8_t> out(64);
  EXPECT_EQ(ConvertI420ToARGB1555(picture.bytes.data(), out.data(), 6, 4, 7), -1);
  EXPECT_EQ(ConvertI420ToARGB4444(picture.bytes.data(), out.data(), 6, 4, 7), -1);
  EXPECT_EQ(ConvertI420ToARGB4444(picture.bytes.data(), out.data(), 6, 4, 0), 0);
}

TEST(YuvHelpers, ConvertFromI420ReadsOddSizedPlanes) {
  const I420Picture picture = test::ColourBars(161, 121);
  // Chroma is 81 x 61 here, so U starts at 19,481 and V at 24,422. Rounding down to 80 x 60 would
  // place V at 24,281 and change the colours.
  std::vector<uint8_t> ours(161 * 121 * 4);
  std::vector<uint8_t> theirs(ours.size());
  ASSERT_EQ(ConvertFromI420(picture.bytes.data(), 161, kARGB, 0, 161, 121, ours.data()), 0);
  ASSERT_EQ(libyuv::I420ToARGB(picture.Y(), 161, picture.U(), 81, picture.V(), 81, theirs.data(),
                               161 * 4, 161, 121),
            0);
  EXPECT_EQ(ours, theirs);
}

TEST(YuvHelpers, MirrorsTwiceGiveThePictureBack) {
  for (auto [width, height] : {std::pair{161, 121}, std::pair{3, 3}, std::pair{64, 48}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    I420Picture picture = test::Texture(width, height);
    // Texture's luma stays between 48 and 208, so the value 1 occurs at this corner alone.
    picture.YAt(0, 0) = 1;  // tells the corners apart
    I420Picture once(width, height);
    I420Picture twice(width, height);
    ASSERT_EQ(MirrorI420LeftRight(picture.bytes.data(), once.bytes.data(), width, height), 0);
    // Mirroring twice would also succeed for a helper that merely copies; the corner checks after
    // a single mirror rule that out.
    EXPECT_EQ(once.YAt(width - 1, 0), 1);
    // Chroma mirrors across its own width: for 161 pixels, column 0 goes to column 80.
    EXPECT_EQ(once.UAt(picture.ChromaWidth() - 1, 0), picture.UAt(0, 0));
    ASSERT_EQ(MirrorI420LeftRight(once.bytes.data(), twice.bytes.data(), width, height), 0);
    EXPECT_EQ(twice.bytes, picture.bytes);
    ASSERT_EQ(MirrorI420UpDown(picture.bytes.data(), once.bytes.data(), width, height), 0);
    EXPECT_EQ(once.YAt(0, height - 1), 1);
    EXPECT_EQ(once.VAt(0, picture.ChromaHeight() - 1), picture.VAt(0, 0));
    ASSERT_EQ(MirrorI420UpDown(once.bytes.data(), twice.bytes.data(), width, height), 0);
    EXPECT_EQ(twice.bytes, picture.bytes);
  }
}

}  // namespace
}  // namespace tessaromedia
