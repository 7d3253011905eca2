/*
 * Exercises a stream with its real render thread, but with a clock that moves only when a test
 * moves it and a sink that records what it is given. Fill builds a frame from a synthetic picture,
 * and Send passes one to the stream stamped with the current time, so that it is due at once.
 * Delivery happens on the other thread, so tests wait on the sink before they look at what it
 * received.
 */
#include "module/video_render/main/source/IncomingVideoStream.h"

#include <gtest/gtest.h>

#include <string>

#include "module/video_render/test/RenderTestSupport.h"
#include "module/videojpegyuv/source/YuvHelpers.h"
#include "module/videojpegyuv/test/SyntheticI420.h"

namespace tessaromedia {
namespace {

using test::I420Picture;
using test::RecordingSink;
using test::SettableClock;

void Fill(VideoFrame& frame, const I420Picture& picture, int64_t renderTime,
          uint32_t timeStamp = 0) {
  // The stream compares the length with width and height, so all three must describe the same
  // picture.
  frame.CopyFrame(static_cast<uint32_t>(picture.bytes.size()), picture.bytes.data());
  frame.SetWidth(picture.width);
  frame.SetHeight(picture.height);
  frame.SetRenderTime(renderTime);
  frame.SetTimeStamp(timeStamp);
}

class IncomingVideoStreamTest : public ::testing::Test {
 protected:
  // The stream has a sink but is not yet running; each test starts it when its setup is complete.
  void SetUp() override { stream_.SetRenderCallback(&sink_); }
  void Send(const I420Picture& picture, uint32_t timeStamp = 0) {
    VideoFrame frame;
    Fill(frame, picture, clock_.nowMs.load(), timeStamp);
    ASSERT_EQ(stream_.RenderFrame(1, frame), 0);
  }

  SettableClock clock_;
  RecordingSink sink_;
  // Declared last so that it is destroyed first: its destructor stops the thread while the sink
  // and the clock still exist.
  IncomingVideoStream stream_{7, 1, clock_};
};

TEST_F(IncomingVideoStreamTest, RefusesFramesUntilStarted) {
  VideoFrame frame;
  const I420Picture picture(4, 4, 50);
  Fill(frame, picture, clock_.nowMs.load());
  EXPECT_EQ(stream_.RenderFrame(1, frame), -1);
  // Since a refusal leaves the frame whole, the same one can be sent again after the start.
  EXPECT_EQ(frame.Length(), picture.bytes.size()) << "the frame is untouched";
  ASSERT_EQ(stream_.Start(), 0);
  EXPECT_EQ(stream_.RenderFrame(1, frame), 0);
  ASSERT_TRUE(sink_.WaitFor(1));
  EXPECT_EQ(sink_.received()[0].bytes, picture.bytes);
  VideoFrame last;
  ASSERT_EQ(stream_.GetLastRenderedFrame(last), 0);
  EXPECT_EQ(std::vector<uint8_t>(last.Buffer(), last.Buffer() + last.Length()), picture.bytes);
  EXPECT_EQ(stream_.Stop(), 0);
  EXPECT_EQ(stream_.RenderFrame(1, frame), -1) << "stopped again";
}

TEST_F(IncomingVideoStreamTest, RefusesFramesShorterThanTheirPicture) {
  // 5 x 5 in the I420 layout is 25 + 2 x 9 bytes; 5 x 5 x 3 / 2 is 37.
  const I420Picture picture(5, 5, 50);
  ASSERT_EQ(picture.bytes.size(), 43u);
  VideoFrame shortFrame;
  Fill(shortFrame, picture, clock_.nowMs.load());
  // Width and height stay at 5 x 5, so the frame now claims a picture 6 bytes longer than its
  // data. A size check that rounded the chroma planes down would let it through.
  ASSERT_EQ(shortFrame.SetLength(37), 0);
  ASSERT_EQ(stream_.Start(), 0);
  EXPECT_EQ(stream_.RenderFrame(1, shortFrame), -1);
  EXPECT_EQ(shortFrame.Length(), 37u) << "the frame is untouched";
  EXPECT_EQ(stream_.SetStartImage(shortFrame), -1);
  EXPECT_EQ(stream_.SetTimeoutImage(shortFrame, 100), -1);
  VideoFrame whole;
  Fill(whole, picture, clock_.nowMs.load());
  EXPECT_EQ(stream_.RenderFrame(1, whole), 0);
  ASSERT_TRUE(sink_.WaitFor(1));
  // A single picture shows that the refused frame never reached the queue.
  EXPECT_EQ(sink_.received().size(), 1u);
  EXPECT_EQ(sink_.received()[0].bytes, picture.bytes);
  EXPECT_EQ(stream_.Stop(), 0);
}

TEST_F(IncomingVideoStreamTest, StartImageOnlyBeforeTheFirstFrame) {
  const I420Picture start(4, 4, 200);
  VideoFrame image;
  Fill(image, start, 0);
  ASSERT_EQ(stream_.SetStartImage(image), 0);
  ASSERT_EQ(stream_.Start(), 0);
  // No frame has been sent, so both pictures can only be the start image, repeated.
  ASSERT_TRUE(sink_.WaitFor(2)) << "shown at every wake-up until the first frame";
  for (const auto& received : sink_.received()) EXPECT_EQ(received.bytes, start.bytes);
  const I420Picture real(4, 4, 80);
  Send(real);
  // Start images may still come before it: wait for the frame itself.
  ASSERT_TRUE(sink_.WaitForBytes(real.bytes));
  stream_.Stop();
  // Taken after the stop, when no more deliveries can come, so everything from this index on
  // belongs to the second run.
  const size_t afterFirst = sink_.count();
  ASSERT_EQ(stream_.Start(), 0);
  Send(real);
  ASSERT_TRUE(sink_.WaitFor(afterFirst + 1));
  const auto received = sink_.received();
  // The last rendered frame outlives the restart, so the start image must not come back.
  for (size_t i = afterFirst; i < received.size(); ++i) EXPECT_EQ(received[i].bytes, real.bytes);
}

TEST_F(IncomingVideoStreamTest, TimeoutImageWhenFramesStop) {
  const I420Picture timeout(4, 4, 10);
  VideoFrame image;
  Fill(image, timeout, 0);
  ASSERT_EQ(stream_.SetTimeoutImage(image, 2000), 0);
  ASSERT_EQ(stream_.Start(), 0);
  const I420Picture real(4, 4, 120);
  Send(real);
  ASSERT_TRUE(sink_.WaitFor(1));
  // The comparison is strict: at exactly 2000 ms after the frame's render time the image is not
  // due yet, at 2001 it is.
  clock_.nowMs += 2001;
  ASSERT_TRUE(sink_.WaitFor(2));
  // The clock stood still until the step above, so no time-out image can have come earlier and the
  // second picture has to be it.
  EXPECT_EQ(sink_.received()[1].bytes, timeout.bytes);
}

TEST_F(IncomingVideoStreamTest, ExternalSinkTakesTheFramesButNotTheImages) {
  RecordingSink external;
  ASSERT_EQ(stream_.SetExternalCallback(&external), 0);
  const I420Picture start(4, 4, 200);
  VideoFrame image;
  Fill(image, start, 0);
  stream_.SetStartImage(image);
  ASSERT_EQ(stream_.Start(), 0);
  // The start image reaches the ordinary sink although an external one is set.
  ASSERT_TRUE(sink_.WaitFor(1));
  Send(I420Picture(4, 4, 60));
  ASSERT_TRUE(external.WaitFor(1));
  stream_.Stop();
  // The ordinary sink must have seen nothing but start images, so the real frame went to the
  // external sink alone.
  for (const auto& received : sink_.received()) EXPECT_EQ(received.bytes, start.bytes);
  EXPECT_EQ(external.received()[0].bytes[0], 60);
}

TEST_F(IncomingVideoStreamTest, MirroringFlipsAndKeepsTheTimes) {
  // Odd sizes make the chroma planes round up, 2 x 2 for 3 x 3 and 81 x 61 for 161 x 121, where a
  // flip that halves carelessly would go wrong.
  for (auto [width, height] : {std::pair{3, 3}, std::pair{161, 121}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const I420Picture picture = test::Texture(width, height);
    struct Case {
      bool x, y;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
      RecordingSink sink;
      // A new stream for each case means the first picture received belongs to this case. It is
      // declared after the sink, so its thread has ended before the sink goes.
      IncomingVideoStream stream(7, 2, clock_);
      stream.SetRenderCallback(&sink);
      stream.EnableMirroring(true, c.x, c.y);
      ASSERT_EQ(stream.Start(), 0);
      VideoFrame frame;
      Fill(frame, picture, clock_.nowMs.load(), 4500);
      ASSERT_EQ(stream.RenderFrame(2, frame), 0);
      ASSERT_TRUE(sink.WaitFor(1)) << "a flipped frame keeps its render time and is shown";
      I420Picture expected(width, height);
      I420Picture step(width, height);
      step.bytes = picture.bytes;
      if (c.x) {
        MirrorI420UpDown(step.bytes.data(), expected.bytes.data(), width, height);
        // Feeds the first flip into the second, in the same order as the stream does it.
        step.bytes = expected.bytes;
      }
      if (c.y) MirrorI420LeftRight(step.bytes.data(), expected.bytes.data(), width, height);
      const auto received = sink.received()[0];
      EXPECT_EQ(received.bytes, expected.bytes);
      EXPECT_EQ(received.timeStamp, 4500u);
      EXPECT_EQ(received.renderTimeMs, clock_.nowMs.load());
    }
  }
}

TEST_F(IncomingVideoStreamTest, MeasuresTheIncomingRate) {
  ASSERT_EQ(stream_.Start(), 0);
  const I420Picture picture(4, 4);
  // The first frame starts the measurement; ten frames 100 ms apart follow.
  for (int i = 0; i <= 10; ++i) {
    // Sending before the clock moves puts the eleventh frame exactly 1000 ms after the first,
    // which is just enough to close the period.
    Send(picture);
    clock_.nowMs += 100;
  }
  // The first frame resets the count and the ten after it fall in the new period: 1000 * 10 / 1000
  // = 10.
  EXPECT_EQ(stream_.IncomingRate(), 10u);
}

}  // namespace
}  // namespace tessaromedia
