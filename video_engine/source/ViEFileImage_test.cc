/*
 * Tests the still-picture conversions and the one-frame snapshot callback with small synthetic
 * pictures. Frames are numbered when they are made, so a test can tell which one came through.
 * Pictures are written, read back, cut short or made too large, and the tests check the returned
 * value, the trace text and also that a refused call leaves its output alone. The snapshot test
 * runs a second thread as the frame source.
 */
#include "video_engine/source/ViEFileImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "module/videojpegyuv/test/JpegFixtures.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "video_engine/source/CaptureSnapshotCallback.h"
#include "video_engine/source/ViEFile.h"
#include "video_engine/test/ViEFileTestSupport.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kImageTestWidth = 160;
constexpr uint32_t kImageTestHeight = 120;
// 160 x 120 x 1.5 = 28800 bytes.
constexpr auto kImageTestBytes =
    static_cast<uint32_t>(platform::media::I420Size(kImageTestWidth, kImageTestHeight));

// `index` chooses the picture, and FrameNumberOf can read it back from the pixels.
void ImageTestFrame(VideoFrame& frame, uint32_t index) {
  vietest::FileTestPicture(frame, kImageTestWidth, kImageTestHeight, index);
}

TEST(ViEFileImage, WritesAJpegFfprobeReadsAndReadsItBack) {
  platform::test::TemporaryFolder folder;
  const std::string path = folder.file("snapshot.jpg");
  VideoFrame frame;
  ImageTestFrame(frame, 3);
  // Copied before the write, which takes the buffer out of the frame.
  const std::vector<uint8_t> source(frame.Buffer(), frame.Buffer() + kImageTestBytes);
  ASSERT_EQ(ViEFileImage::WriteJPEGFile(1, path.c_str(), frame), 0);
  // The outside check runs only where ffprobe is installed; the read-back below runs everywhere.
  if (!test::RunCommand("command -v ffprobe").empty()) {
    EXPECT_EQ(test::RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                               path),
              "160,120\n");
  }
  VideoFrame read;
  ASSERT_EQ(ViEFileImage::ConvertJPEGToVideoFrame(1, path.c_str(), read), 0);
  ASSERT_EQ(read.Width(), kImageTestWidth);
  ASSERT_EQ(read.Height(), kImageTestHeight);
  ASSERT_EQ(read.Length(), kImageTestBytes);
  // JPEG loses detail, so the pictures are compared by signal-to-noise ratio and not byte for
  // byte.
  EXPECT_GE(testbed::I420PsnrOf(read.Buffer(), source.data(), kImageTestWidth, kImageTestHeight),
            30.0);
}

// Covers both ways a decode can fail: bytes that are no JPEG at all, and valid JPEG kinds the
// decoder does not turn into I420. Each has its own trace text.
TEST(ViEFileImage, RefusesJpegFilesThatGiveNoI420Picture) {
  platform::test::TemporaryFolder folder;
  const test::I420Picture picture = test::Gradient(64, 48);
  const std::string path = folder.file("bad.jpg");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string trace;
  };
  const std::string no_i420 = "ConvertJPEGToVideoFrame could not convert jpeg's data to i420 format";
  const Case cases[] = {
      {"not a JPEG", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
       "ConvertJPEGToVideoFrame could decode file " + path + " from jpeg format"},
      {"progressive", test::MakeJpeg(picture, test::JpegKind::kProgressive), no_i420},
      {"CMYK", test::MakeJpeg(picture, test::JpegKind::kCmyk), no_i420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(path, c.bytes);
    // A new recorder for each case, so that the count of 1 belongs to that case's call alone.
    RecordingTraceCallback trace;
    EarlyTraceCallbackScope scope(trace);
    VideoFrame frame;
    // Filled beforehand, so that the length check below can show that a failed conversion did not
    // replace the picture.
    ImageTestFrame(frame, 0);
    EXPECT_EQ(ViEFileImage::ConvertJPEGToVideoFrame(1, path.c_str(), frame), -1);
    EXPECT_EQ(trace.CountEndingWith(c.trace), 1);
    // The frame keeps its picture.
    EXPECT_EQ(frame.Length(), kImageTestBytes);
  }
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  VideoFrame frame;
  const std::string missing = folder.file("missing.jpg");
  EXPECT_EQ(ViEFileImage::ConvertJPEGToVideoFrame(1, missing.c_str(), frame), -1);
  EXPECT_EQ(trace.CountEndingWith("ConvertJPEGToVideoFrame could not open file " + missing), 1);
}

TEST(ViEFileImage, TakesPicturesOnlyAsFarAsTheirSizeGoes) {
  // An odd side's chroma rounds up: 161 x 121 is 161 x 121 + 2 x 81 x 61 bytes.
  constexpr uint32_t kOddBytes = 29363;
  // Large enough for every size the cases claim. The refused cases fail on their numbers before a
  // byte is read.
  std::vector<uint8_t> bytes(kOddBytes, 7);
  struct Case {
    const char* what;
    uint32_t width;
    uint32_t height;
    uint32_t size;
    int result;
  };
  // For odd sides the plain formula gives 161 x 121 x 3 / 2 = 29221, which is 142 bytes short of
  // 29363. For 65536 x 65536 the 64-bit result is 6442450944, far over the limit of 25165824.
  const Case cases[] = {
      {"whole", kImageTestWidth, kImageTestHeight, kImageTestBytes, 0},
      {"one byte short", kImageTestWidth, kImageTestHeight, kImageTestBytes - 1, -1},
      {"odd sides, whole", 161, 121, kOddBytes, 0},
      {"odd sides, width x height x 3 / 2", 161, 121, 161 * 121 * 3 / 2, -1},
      {"empty", 0, kImageTestHeight, kImageTestBytes, -1},
      // 65536 x 65536 x 1.5 wraps to 0 in 32 bits.
      {"larger than any frame", 65536, 65536, kImageTestBytes, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoPicture picture;
    picture.data = bytes.data();
    picture.width = c.width;
    picture.height = c.height;
    picture.size = c.size;
    picture.type = kVideoI420;
    VideoFrame frame;
    EXPECT_EQ(ViEFileImage::ConvertPictureToVideoFrame(1, picture, frame), c.result);
    // The accepted cases state their exact size, so the frame's length must equal it; a refused
    // picture leaves the new frame at length 0.
    EXPECT_EQ(frame.Length(), c.result == 0 ? c.size : 0u);
  }

  VideoFrame frame;
  ImageTestFrame(frame, 1);
  VideoPicture picture;
  ASSERT_EQ(ViEFileImage::FrameToPicture(frame, picture), 0);
  EXPECT_EQ(picture.size, kImageTestBytes);
  EXPECT_EQ(picture.width, kImageTestWidth);
  EXPECT_EQ(picture.type, kVideoI420);
  EXPECT_EQ(std::vector<uint8_t>(picture.data, picture.data + picture.size),
            std::vector<uint8_t>(frame.Buffer(), frame.Buffer() + kImageTestBytes));
  // FrameToPicture allocates with malloc, so free is the matching call.
  std::free(picture.data);
  // 100 bytes are fewer than the 28800 that the frame's width and height call for, although the
  // buffer itself has not shrunk.
  frame.SetLength(100);
  VideoPicture short_picture;
  EXPECT_EQ(ViEFileImage::FrameToPicture(frame, short_picture), -1);
  EXPECT_EQ(short_picture.data, nullptr);
}

TEST(CaptureSnapshotCallback, TakesTheFirstFrameDeliveredWhileWaiting) {
  CaptureSnapshotCallback snapshot;
  VideoFrame before;
  ImageTestFrame(before, 1);
  // A frame delivered before anyone waits is not taken.
  snapshot.DeliverFrame(0, before);
  // A taken frame would have been swapped away, so an unchanged length shows that it was left
  // alone.
  EXPECT_EQ(before.Length(), kImageTestBytes);
  VideoFrame taken;
  // Nothing is delivered during these 20 ms, so the wait runs out and `taken` stays empty.
  EXPECT_FALSE(snapshot.WaitForFrame(taken, 20));
  EXPECT_EQ(taken.Length(), 0u);

  // The source cannot know when the wait begins, so it offers the same frame again and again. The
  // swap leaves it with the waiter's empty frame, and the changed length ends the loop.
  std::thread source([&] {
    VideoFrame frame;
    ImageTestFrame(frame, 2);
    // Delivered until the waiter took one; the taken frame is swapped out of the source.
    while (frame.Length() == kImageTestBytes) {
      snapshot.DeliverFrame(0, frame);
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(snapshot.WaitForFrame(taken, 5000));
  source.join();
  ASSERT_EQ(taken.Length(), kImageTestBytes);
  // Picture 2 and not 1: the frame delivered before the wait was not kept.
  EXPECT_EQ(testbed::SyntheticPictureSource::FrameNumberOf(taken.Buffer(), kImageTestWidth,
                                                           kImageTestHeight),
            2);
}

}  // namespace
}  // namespace tessaromedia
