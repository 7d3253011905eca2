/*
 * Holds a stream's frames until they are due and recycles their buffers. AddFrame swaps a picture
 * into a recycled or new frame at the back of the queue, FrameToRender hands out the last of the
 * due frames at the front, and ReturnFrame puts it among the recycled ones for the next AddFrame.
 * There is no lock here, so the caller must serialise the calls.
 */
#include "module/video_render/main/source/VideoRenderFrames.h"

#include "module/interface/VideoFrame.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Empties a frame's picture and timing, keeping its buffer.
void Clear(VideoFrame& frame) {
  frame.SetWidth(0);
  frame.SetHeight(0);
  frame.SetRenderTime(0);
  frame.SetLength(0);
}

}  // namespace

VideoRenderFrames::VideoRenderFrames(Clock& clock) : clock_(clock) {}

VideoRenderFrames::~VideoRenderFrames() { ReleaseAllFrames(); }

int32_t VideoRenderFrames::AddFrame(VideoFrame* newFrame) {
  const int64_t now = clock_.MillisecondTimestamp();
  // Exactly 500 ms late still passes; 501 ms is refused. Both time checks run before anything is
  // moved, so a refused frame stays intact.
  if (newFrame->RenderTimeMs() + kOldestAcceptedMs < now) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, -1, "%s: too old frame.", "AddFrame");
    return -1;
  }
  if (newFrame->RenderTimeMs() > now + kFurthestAcceptedMs) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, -1, "%s: frame too long into the future.",
               "AddFrame");
    return -1;
  }
  std::unique_ptr<VideoFrame> frame;
  if (!emptyFrames_.empty()) {
    frame = std::move(emptyFrames_.front());
    emptyFrames_.pop_front();
  } else {
    // Only reached with no recycled frame, so this counts the waiting ones. The test is "greater
    // than": with 300 waiting a 301st is still allocated, and the next is refused.
    if (emptyFrames_.size() + incomingFrames_.size() > kMaxFrames) {
      Trace::Add(kLevelWarning, kModuleVideoRenderer, -1, "%s: too many frames, limit: %d",
                 "AddFrame", static_cast<int>(kMaxFrames));
      return -1;
    }
    Trace::Add(kLevelMemory, kModuleVideoRenderer, -1, "%s: allocating buffer %d", "AddFrame",
               static_cast<int>(emptyFrames_.size() + incomingFrames_.size()));
    frame = std::make_unique<VideoFrame>();
  }
  // Sized before the swap, because this buffer is the one the caller gets back in exchange for its
  // picture.
  if (newFrame->Length() > 0) frame->VerifyAndAllocate(newFrame->Length());
  frame->SwapFrame(*newFrame);
  incomingFrames_.push_back(std::move(frame));
  return static_cast<int32_t>(incomingFrames_.size());
}

std::unique_ptr<VideoFrame> VideoRenderFrames::FrameToRender() {
  const int64_t due = clock_.MillisecondTimestamp() + kRenderDelayMs;
  std::unique_ptr<VideoFrame> render;
  // Stops at the first frame not yet due. The queue is in arrival order, so a later arrival with
  // an earlier render time waits behind it.
  while (!incomingFrames_.empty() && incomingFrames_.front()->RenderTimeMs() <= due) {
    if (render) {
      Clear(*render);
      render->SetTimeStamp(0);
      emptyFrames_.push_front(std::move(render));
    }
    render = std::move(incomingFrames_.front());
    incomingFrames_.pop_front();
  }
  return render;
}

// The frame must not be null: it is cleared before it is stored.
int32_t VideoRenderFrames::ReturnFrame(std::unique_ptr<VideoFrame> oldFrame) {
  Clear(*oldFrame);
  emptyFrames_.push_back(std::move(oldFrame));
  return 0;
}

int32_t VideoRenderFrames::ReleaseAllFrames() {
  incomingFrames_.clear();
  emptyFrames_.clear();
  return 0;
}

uint32_t VideoRenderFrames::TimeToNextFrameRelease() {
  if (incomingFrames_.empty()) return static_cast<uint32_t>(kIdleWaitMs);
  const int64_t wait =
      incomingFrames_.front()->RenderTimeMs() - kRenderDelayMs - clock_.MillisecondTimestamp();
  // An overdue frame gives a negative wait, which would become a huge number when cast to
  // unsigned. Example: due at now + 20, the result is 20 - 10 = 10 ms.
  return wait < 0 ? 0 : static_cast<uint32_t>(wait);
}

}  // namespace tessaromedia
