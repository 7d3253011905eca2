#pragma once

#include <cstdint>
#include <list>
#include <memory>

namespace tessaromedia {

class Clock;
class VideoFrame;

// The frames of one render stream waiting for their render time, and the recycled frames whose
// buffers are kept for the next ones. Pictures move in and out by swapping buffers. Used under
// the stream's buffer lock.
class VideoRenderFrames {
 public:
  static constexpr int64_t kOldestAcceptedMs = 500;
  static constexpr int64_t kFurthestAcceptedMs = 10000;
  static constexpr size_t kMaxFrames = 300;
  static constexpr int64_t kRenderDelayMs = 10;
  static constexpr int64_t kIdleWaitMs = 200;

  explicit VideoRenderFrames(Clock& clock);
  ~VideoRenderFrames();

  VideoRenderFrames(const VideoRenderFrames&) = delete;
  VideoRenderFrames& operator=(const VideoRenderFrames&) = delete;

  // Takes `newFrame`'s picture into the queue (leaving it an empty recycled buffer); the number
  // of frames waiting, or -1 when the frame is too old, too far ahead, or one too many (then
  // `newFrame` is untouched).
  int32_t AddFrame(VideoFrame* newFrame);
  // The newest frame due now (its render time at most now + the render delay), or null; older
  // due frames are recycled. The caller gives it back with ReturnFrame.
  std::unique_ptr<VideoFrame> FrameToRender();
  int32_t ReturnFrame(std::unique_ptr<VideoFrame> oldFrame);
  // Releases every frame with its buffer.
  int32_t ReleaseAllFrames();
  // Milliseconds until the first waiting frame is due (0 when due), kIdleWaitMs without one.
  uint32_t TimeToNextFrameRelease();

  size_t IncomingCountForTest() const { return incomingFrames_.size(); }
  size_t EmptyCountForTest() const { return emptyFrames_.size(); }

 private:
  Clock& clock_;
  std::list<std::unique_ptr<VideoFrame>> incomingFrames_;  // in arrival order
  std::list<std::unique_ptr<VideoFrame>> emptyFrames_;
};

}  // namespace tessaromedia
