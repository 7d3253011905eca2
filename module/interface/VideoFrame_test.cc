/*
 * Exercises the frame's buffer rules: when it grows, what survives growth, and what copying,
 * swapping and freeing do to the length and attributes. Two further tests pin the default capture
 * formats and the growth of an encoded payload's buffer. Fill gives a frame known bytes and
 * nonzero attributes, so a later zero or a moved value can be told from a default.
 */
#include "module/interface/VideoFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/EncodedVideoData.h"
#include "module/interface/VideoCaptureCapability.h"

namespace tessaromedia {
namespace {

// A frame holding `bytes` with the given attributes.
void Fill(VideoFrame& frame, const std::vector<uint8_t>& bytes, uint32_t width = 4,
          uint32_t height = 2, uint32_t timeStamp = 9000, int64_t renderTimeMs = 1234) {
  // A fatal assertion in a helper returns from the helper only, so the calling test would still
  // run on.
  ASSERT_EQ(frame.CopyFrame(static_cast<uint32_t>(bytes.size()), bytes.data()), 0);
  frame.SetWidth(width);
  frame.SetHeight(height);
  frame.SetTimeStamp(timeStamp);
  frame.SetRenderTime(renderTimeMs);
}

TEST(VideoFrame, SetLengthUpToTheSize) {
  VideoFrame frame;
  ASSERT_EQ(frame.VerifyAndAllocate(10), 0);
  ASSERT_EQ(frame.SetLength(4), 0);
  // The limit is inclusive: with 10 bytes allocated, 10 is accepted and 11 refused.
  EXPECT_EQ(frame.SetLength(10), 0);
  EXPECT_EQ(frame.SetLength(11), -1);
  EXPECT_EQ(frame.Length(), 10u) << "a refused length leaves the old one";
}

TEST(VideoFrame, VerifyAndAllocateGrowsOnlyAndKeepsTheBytes) {
  VideoFrame frame;
  EXPECT_EQ(frame.VerifyAndAllocate(0), -1);
  ASSERT_EQ(frame.VerifyAndAllocate(6), 0);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(frame.Buffer()[i], 0) << "a new buffer is zeroed";
  std::memcpy(frame.Buffer(), "abcdef", 6);
  // The zero check has to come before the comparison with the size; otherwise 0 <= 6 would count
  // as large enough and answer 0.
  EXPECT_EQ(frame.VerifyAndAllocate(0), -1) << "also with a buffer";
  // Keeps the pointer's value, since Buffer() on a non-const frame returns a reference that would
  // follow a reallocation.
  const uint8_t* before = frame.Buffer();
  EXPECT_EQ(frame.VerifyAndAllocate(6), 0);
  EXPECT_EQ(frame.Buffer(), before) << "no reallocation when large enough";
  ASSERT_EQ(frame.VerifyAndAllocate(100), 0);
  EXPECT_EQ(frame.Size(), 100u);
  EXPECT_EQ(std::memcmp(frame.Buffer(), "abcdef", 6), 0);
  EXPECT_EQ(frame.Length(), 0u) << "growing does not change the length";
}

TEST(VideoFrame, CopyFrameSizesTheDestination) {
  struct Case {
    const char* what;
    uint32_t destinationSize;
    uint32_t sourceLength;
    uint32_t wantSize;
  };
  // A destination of 3 bytes grows to exactly the 8 needed, while one of 20 keeps its size and
  // only its length changes. The last row covers a source without a buffer: no bytes are needed,
  // so neither the allocation nor the null check can fail.
  const Case cases[] = {
      {"from a longer frame", 3, 8, 8},
      {"from a shorter frame", 20, 8, 20},
      {"from an empty frame", 20, 0, 20},
      {"empty into empty", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoFrame source;
    if (c.sourceLength > 0) {
      Fill(source, std::vector<uint8_t>(c.sourceLength, 7));
    }
    // Set outside Fill so that the empty sources carry attributes too; these must be copied even
    // when there are no bytes.
    source.SetWidth(640);
    source.SetHeight(480);
    source.SetTimeStamp(3000);
    source.SetRenderTime(55);
    VideoFrame destination;
    if (c.destinationSize > 0) {
      ASSERT_EQ(destination.VerifyAndAllocate(c.destinationSize), 0);
    }
    ASSERT_EQ(destination.CopyFrame(source), 0);
    EXPECT_EQ(destination.Size(), c.wantSize);
    EXPECT_EQ(destination.Length(), c.sourceLength);
    EXPECT_EQ(destination.Width(), 640u);
    EXPECT_EQ(destination.Height(), 480u);
    EXPECT_EQ(destination.TimeStamp(), 3000u);
    EXPECT_EQ(destination.RenderTimeMs(), 55);
    // An empty source has no last byte, and in the last case the destination has no buffer to
    // read.
    if (c.sourceLength > 0) {
      EXPECT_EQ(destination.Buffer()[c.sourceLength - 1], 7);
    }
  }
}

TEST(VideoFrame, CopyFrameRefusesMissingBytes) {
  VideoFrame frame;
  // The buffer has already grown to 4 bytes when the null source is refused; the length stays 0.
  EXPECT_EQ(frame.CopyFrame(4, nullptr), -1);
}

TEST(VideoFrame, SwapFrameHandsThePictureOver) {
  VideoFrame full;
  // Twelve bytes are a whole 4x2 I420 picture: 8 of luma and 2 for each chroma plane.
  Fill(full, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4, 2, 9000, 1234);
  const uint8_t* picture = full.Buffer();
  VideoFrame empty;
  ASSERT_EQ(empty.SwapFrame(full), 0);
  EXPECT_EQ(full.Buffer(), nullptr);
  EXPECT_EQ(full.Size(), 0u);
  EXPECT_EQ(full.Length(), 0u);
  // Equal pointers show that the buffer itself moved and was not copied.
  EXPECT_EQ(empty.Buffer(), picture);
  EXPECT_EQ(empty.Length(), 12u);
  EXPECT_EQ(empty.Width(), 4u);
  EXPECT_EQ(empty.Height(), 2u);
  EXPECT_EQ(empty.TimeStamp(), 9000u);
  EXPECT_EQ(empty.RenderTimeMs(), 1234);
}

TEST(VideoFrame, FreeClearsEverything) {
  VideoFrame frame;
  Fill(frame, {1, 2, 3});
  frame.Free();
  EXPECT_EQ(frame.Buffer(), nullptr);
  EXPECT_EQ(frame.Length(), 0u);
  EXPECT_EQ(frame.Size(), 0u);
  EXPECT_EQ(frame.Width(), 0u);
  EXPECT_EQ(frame.Height(), 0u);
  EXPECT_EQ(frame.TimeStamp(), 0u);
  EXPECT_EQ(frame.RenderTimeMs(), 0);
}

TEST(VideoCaptureCapability, DefaultsDifferFromTheCaptureInterfaceForm) {
  const VideoCaptureCapability module;
  EXPECT_EQ(module.rawType, kVideoUnknown);
  EXPECT_EQ(module.codecType, kVideoCodecUnknown);
  const CaptureCapability api;
  // The two raw type defaults differ, so a conversion that left this field out would turn an
  // unknown format into I420 or the reverse.
  EXPECT_EQ(api.rawType, kVideoI420);
  EXPECT_EQ(api.codecType, kVideoCodecUnknown);
}

TEST(EncodedVideoData, VerifyAndAllocateKeepsThePayloadInUse) {
  EncodedVideoData data;
  data.VerifyAndAllocate(4);
  std::memcpy(data.payloadData, "abcd", 4);
  // Three of the four bytes are in use, and the final comparison covers just those three; the test
  // asks nothing of the fourth after growth.
  data.payloadSize = 3;
  data.VerifyAndAllocate(2);
  EXPECT_EQ(data.bufferSize, 4u) << "never shrinks";
  data.VerifyAndAllocate(64);
  EXPECT_EQ(data.bufferSize, 64u);
  EXPECT_EQ(std::memcmp(data.payloadData, "abc", 3), 0);
}

}  // namespace
}  // namespace tessaromedia
