/*
 * Moves frames from the providers' threads to a sink on the stream's own thread. RenderFrame
 * checks, flips and queues a frame, and may set an event; IncomingVideoStreamProcess waits for
 * that event or a timer, takes a due frame, arms the timer for the next and calls the sink. A
 * delivered picture is swapped into the last rendered frame, whose render time later decides
 * whether a start or time-out image is shown. Start must succeed before frames are accepted, and
 * Stop ends the loop by clearing the thread pointer.
 */
#include "module/video_render/main/source/IncomingVideoStream.h"

#include <algorithm>

#include "module/videojpegyuv/source/YuvHelpers.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

IncomingVideoStream::IncomingVideoStream(int32_t moduleId, uint32_t streamId, Clock& clock)
    : moduleId_(moduleId),
      streamId_(streamId),
      clock_(clock),
      streamCritsect_(*CriticalSectionWrapper::CreateCriticalSection()),
      threadCritsect_(*CriticalSectionWrapper::CreateCriticalSection()),
      bufferCritsect_(*CriticalSectionWrapper::CreateCriticalSection()),
      deliverBufferEvent_(*EventWrapper::Create()),
      renderBuffers_(clock) {
  Trace::Add(kLevelMemory, kModuleVideoRenderer, moduleId_, "%s created for stream %d",
             "IncomingVideoStream", static_cast<int>(streamId_));
}

IncomingVideoStream::~IncomingVideoStream() {
  Trace::Add(kLevelMemory, kModuleVideoRenderer, moduleId_, "%s deleted for stream %d",
             "~IncomingVideoStream", static_cast<int>(streamId_));
  // The thread uses the locks, the event and the queue, so it has to be joined before any of them
  // is deleted.
  Stop();
  {
    // The inner scope releases this lock before the lock object itself is deleted below.
    CriticalSectionScoped hold(bufferCritsect_);
    renderBuffers_.ReleaseAllFrames();
  }
  delete &deliverBufferEvent_;
  delete &bufferCritsect_;
  delete &threadCritsect_;
  delete &streamCritsect_;
}

VideoRenderCallback* IncomingVideoStream::ModuleCallback() {
  CriticalSectionScoped hold(streamCritsect_);
  return this;
}

int32_t IncomingVideoStream::RenderFrame(uint32_t streamId, VideoFrame& videoFrame) {
  CriticalSectionScoped hold(streamCritsect_);
  Trace::Add(kLevelStream, kModuleVideoRenderer, moduleId_, "%s for stream %d, render time: %u",
             "RenderFrame", static_cast<int>(streamId),
             static_cast<unsigned>(videoFrame.RenderTimeMs()));
  // The stream lock is held to the end of the call and Stop takes it too, so the stream cannot
  // stop between this check and the queuing of the frame.
  if (!running_) {
    Trace::Add(kLevelStream, kModuleVideoRenderer, moduleId_, "%s: Not running", "RenderFrame");
    return -1;
  }
  // Renderers, mirroring and converters read a whole picture of the frame's size.
  if (!HoldsI420Picture(videoFrame)) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, moduleId_,
               "%s: a frame of %u bytes holds no %ux%u picture", "RenderFrame", videoFrame.Length(),
               videoFrame.Width(), videoFrame.Height());
    return -1;
  }
  if (mirrorFramesEnabled_) {
    // Each flip leaves its result in `videoFrame`, so with both axes set the second works on the
    // output of the first and the picture ends up turned by 180 degrees.
    if (mirroring_.mirrorXAxis) MirrorLocked(videoFrame, /*upsideDown=*/true);
    if (mirroring_.mirrorYAxis) MirrorLocked(videoFrame, /*upsideDown=*/false);
  }

  ++numFramesSinceLastCalculation_;
  const int64_t now = clock_.MillisecondTimestamp();
  // The rate is renewed only when a frame arrives at least 1000 ms after the last renewal, so the
  // divisor is never zero. Ten frames in 1000 ms give 1000 * 10 / 1000 = 10. When frames stop
  // coming, the last rate stays.
  if (now >= lastRateCalculationTimeMs_ + kFrameRatePeriodMs) {
    incomingRate_ = static_cast<uint32_t>(1000 * numFramesSinceLastCalculation_ /
                                          (now - lastRateCalculationTimeMs_));
    numFramesSinceLastCalculation_ = 0;
    lastRateCalculationTimeMs_ = now;
  }

  CriticalSectionScoped buffers(bufferCritsect_);
  // The thread is woken only when AddFrame returns 1; otherwise it finds the frame at its next
  // timed wake-up.
  if (renderBuffers_.AddFrame(&videoFrame) == 1) deliverBufferEvent_.Set();
  return 0;
}

void IncomingVideoStream::MirrorLocked(VideoFrame& videoFrame, bool upsideDown) {
  const int width = static_cast<int>(videoFrame.Width());
  const int height = static_cast<int>(videoFrame.Height());
  // The target needs room for the whole picture before the flip writes into it.
  transformedVideoFrame_.VerifyAndAllocate(videoFrame.Length());
  if (upsideDown) {
    MirrorI420UpDown(videoFrame.Buffer(), transformedVideoFrame_.Buffer(), width, height);
  } else {
    MirrorI420LeftRight(videoFrame.Buffer(), transformedVideoFrame_.Buffer(), width, height);
  }
  transformedVideoFrame_.SetLength(videoFrame.Length());
  transformedVideoFrame_.SetWidth(videoFrame.Width());
  transformedVideoFrame_.SetHeight(videoFrame.Height());
  // The flipped picture keeps the frame's times: a swap takes them with it.
  transformedVideoFrame_.SetTimeStamp(videoFrame.TimeStamp());
  transformedVideoFrame_.SetRenderTime(videoFrame.RenderTimeMs());
  // The caller's frame takes the flipped picture without a copy, and its old buffer becomes the
  // scratch space for the next flip.
  videoFrame.SwapFrame(transformedVideoFrame_);
}

int32_t IncomingVideoStream::SetRenderCallback(VideoRenderCallback* renderCallback) {
  CriticalSectionScoped hold(streamCritsect_);
  // The thread holds this lock while it calls a sink, so once this method returns the previous
  // sink is no longer in use here. For the same reason a sink must not call this from its
  // RenderFrame: it would take the stream lock inside the thread lock, against the lock order.
  CriticalSectionScoped thread(threadCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, moduleId_, "%s(%p) for stream %d",
             "SetRenderCallback", static_cast<void*>(renderCallback), static_cast<int>(streamId_));
  renderCallback_ = renderCallback;
  return 0;
}

int32_t IncomingVideoStream::SetExternalCallback(VideoRenderCallback* renderObject) {
  CriticalSectionScoped hold(streamCritsect_);
  CriticalSectionScoped thread(threadCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, moduleId_, "%s(%p) for stream %d",
             "SetExternalCallback", static_cast<void*>(renderObject), static_cast<int>(streamId_));
  // While this is set it takes the frames in place of the render callback, but start and time-out
  // images still go to the render callback.
  externalCallback_ = renderObject;
  return 0;
}

int32_t IncomingVideoStream::Start() {
  CriticalSectionScoped hold(streamCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, moduleId_, "%s for stream %d", "Start",
             static_cast<int>(streamId_));
  if (running_) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, moduleId_, "%s: Already running", "Start");
    return 0;
  }
  // Held until Start returns, so the new thread cannot examine the thread pointer before it has
  // been set up.
  CriticalSectionScoped thread(threadCritsect_);
  if (incomingRenderThread_ != nullptr) {
    // A thread that failed to start before: let it go and try a new one.
    delete incomingRenderThread_;
    incomingRenderThread_ = nullptr;
  }
  incomingRenderThread_ = ThreadWrapper::CreateThread(
      IncomingVideoStreamThreadFun, this, kPriorityRealtime, "IncomingVideoStreamThread");
  if (incomingRenderThread_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideoRenderer, moduleId_, "%s: No thread", "Start");
    return -1;
  }
  unsigned int threadId = 0;
  if (!incomingRenderThread_->Start(threadId)) {
    Trace::Add(kLevelError, kModuleVideoRenderer, moduleId_, "%s: Could not start send thread",
               "Start");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideoRenderer, moduleId_, "%s: thread started: %u", "Start",
             threadId);
  // Gives the thread a first wake-up after 10 ms even when no frame has arrived; from then on each
  // pass arms the timer itself.
  deliverBufferEvent_.StartTimer(false, kEventStartupTimeMs);
  // Set last, so that a failed start leaves the stream refusing frames.
  running_ = true;
  return 0;
}

int32_t IncomingVideoStream::Stop() {
  CriticalSectionScoped hold(streamCritsect_);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, moduleId_, "%s for stream %d", "Stop",
             static_cast<int>(streamId_));
  if (!running_) {
    Trace::Add(kLevelWarning, kModuleVideoRenderer, moduleId_, "%s: Not running", "Stop");
    return 0;
  }
  ThreadWrapper* thread = nullptr;
  {
    // Waits for a delivery in progress. Clearing the pointer under this lock is what tells the
    // thread's next pass to end.
    CriticalSectionScoped threads(threadCritsect_);
    thread = incomingRenderThread_;
    incomingRenderThread_ = nullptr;
    if (thread != nullptr) {
      thread->SetNotAlive();
      deliverBufferEvent_.StopTimer();
    }
  }
  // The thread lock must be free here, because the thread needs it to notice the cleared pointer
  // and joining with it held would deadlock. Setting the event spares the wait for the timer. The
  // stream lock is still held, so a sink that calls back into a method needing it would block the
  // join.
  if (thread != nullptr) {
    deliverBufferEvent_.Set();
    thread->Stop();
    delete thread;
  }
  // Queued frames and the last rendered frame survive a stop, so a restarted stream goes on from
  // them and does not return to its start image.
  running_ = false;
  return 0;
}

bool IncomingVideoStream::Running() const {
  CriticalSectionScoped hold(streamCritsect_);
  return running_;
}

int32_t IncomingVideoStream::Reset() {
  CriticalSectionScoped hold(streamCritsect_);
  CriticalSectionScoped buffers(bufferCritsect_);
  // Only the queue is emptied; the last rendered frame stays, and with it the choice between start
  // and time-out image.
  renderBuffers_.ReleaseAllFrames();
  return 0;
}

uint32_t IncomingVideoStream::IncomingRate() const {
  CriticalSectionScoped hold(streamCritsect_);
  return incomingRate_;
}

int32_t IncomingVideoStream::GetLastRenderedFrame(VideoFrame& videoFrame) const {
  // The thread swaps this frame after each delivery, so the copy is made under the same lock.
  CriticalSectionScoped hold(bufferCritsect_);
  return videoFrame.CopyFrame(lastRenderedFrame_);
}

int32_t IncomingVideoStream::SetStartImage(const VideoFrame& videoFrame) {
  if (!HoldsI420Picture(videoFrame)) return -1;
  CriticalSectionScoped hold(threadCritsect_);
  return startImage_.CopyFrame(videoFrame);
}

int32_t IncomingVideoStream::SetTimeoutImage(const VideoFrame& videoFrame, uint32_t timeout) {
  // Checked before anything is stored, so a refused image leaves the earlier image and time-out in
  // force.
  if (!HoldsI420Picture(videoFrame)) return -1;
  CriticalSectionScoped hold(threadCritsect_);
  timeoutTime_ = timeout;
  return timeoutImage_.CopyFrame(videoFrame);
}

int32_t IncomingVideoStream::EnableMirroring(bool enable, bool mirrorXAxis, bool mirrorYAxis) {
  CriticalSectionScoped hold(streamCritsect_);
  // Applies to frames that arrive from now on; those already queued keep the orientation they were
  // queued with.
  mirrorFramesEnabled_ = enable;
  mirroring_.mirrorXAxis = mirrorXAxis;
  mirroring_.mirrorYAxis = mirrorYAxis;
  return 0;
}

// The thread wrapper takes a plain function and a pointer, so this passes the call on to the
// object. The result says whether the loop should go on.
bool IncomingVideoStream::IncomingVideoStreamThreadFun(void* obj) {
  return static_cast<IncomingVideoStream*>(obj)->IncomingVideoStreamProcess();
}

bool IncomingVideoStream::IncomingVideoStreamProcess() {
  // Only an error skips the pass. A wait that merely times out goes on like a signalled one, so
  // images are still shown when no frames come.
  if (deliverBufferEvent_.Wait(kEventMaxWaitTimeMs) == kWaitError) return true;
  // Entered by hand so that it can be left before the bookkeeping at the end; every return from
  // here on has to leave it first.
  threadCritsect_.Enter();
  if (incomingRenderThread_ == nullptr) {
    // Stopping.
    threadCritsect_.Leave();
    return false;
  }
  std::unique_ptr<VideoFrame> frameToRender;
  uint32_t waitTime;
  {
    CriticalSectionScoped buffers(bufferCritsect_);
    frameToRender = renderBuffers_.FrameToRender();
    // Read after the due frame has been taken out, so it concerns the frames still queued. A frame
    // due in 16 ms gives a wait of 16, while one due in 400 ms is capped at 100.
    waitTime = std::min(renderBuffers_.TimeToNextFrameRelease(), kEventMaxWaitTimeMs);
  }
  // Armed before the sink is called, so time spent drawing counts towards the wait for the next
  // frame.
  deliverBufferEvent_.StartTimer(false, waitTime);

  if (!frameToRender) {
    if (renderCallback_ != nullptr) {
      int64_t lastRenderTime;
      {
        // Held just for this read, since the sink is called below and must not run under the
        // buffer lock.
        CriticalSectionScoped buffers(bufferCritsect_);
        lastRenderTime = lastRenderedFrame_.RenderTimeMs();
      }
      // A render time of 0 stands for "nothing shown yet". Otherwise the time-out image is due
      // once the clock has passed the last render time plus the time-out: with 5000 and 2000, from
      // 7001 on. Either image is sent again on every pass without a due frame.
      if (lastRenderTime == 0 && startImage_.Size() != 0) {
        // The sink gets a frame it may modify, so it is handed a copy and the stored image stays
        // intact.
        tempFrame_.CopyFrame(startImage_);
        renderCallback_->RenderFrame(streamId_, tempFrame_);
      } else if (timeoutImage_.Size() != 0 &&
                 lastRenderTime + timeoutTime_ < clock_.MillisecondTimestamp()) {
        tempFrame_.CopyFrame(timeoutImage_);
        renderCallback_->RenderFrame(streamId_, tempFrame_);
      }
    }
    threadCritsect_.Leave();
    return true;
  }

  if (externalCallback_ != nullptr) {
    Trace::Add(kLevelStream, kModuleVideoRenderer, moduleId_,
               "%s: executing external renderer callback to deliver frame",
               "IncomingVideoStreamProcess");
    externalCallback_->RenderFrame(streamId_, *frameToRender);
  } else if (renderCallback_ != nullptr) {
    Trace::Add(kLevelStream, kModuleVideoRenderer, moduleId_,
               "%s: Render frame, time: ", "IncomingVideoStreamProcess");
    renderCallback_->RenderFrame(streamId_, *frameToRender);
  }
  threadCritsect_.Leave();

  CriticalSectionScoped buffers(bufferCritsect_);
  // Keeps the picture without copying it; the buffer of the previous last frame goes back to the
  // queue with the returned frame. This happens even when no sink is set, so such a frame still
  // counts as rendered.
  lastRenderedFrame_.SwapFrame(*frameToRender);
  renderBuffers_.ReturnFrame(std::move(frameToRender));
  return true;
}

}  // namespace tessaromedia
