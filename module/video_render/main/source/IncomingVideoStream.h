#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/VideoRender.h"
#include "module/video_render/main/source/VideoRenderFrames.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;

// Which ways a stream's pictures are flipped.
struct VideoMirroring {
  bool mirrorXAxis = false;  // upside down
  bool mirrorYAxis = false;  // left to right
};

// One render stream: the sink frame providers give frames to. It flips them when asked, measures
// the incoming rate and queues them by render time; its thread, "IncomingVideoStreamThread",
// gives each frame to the render sink (or the external sink, when one is set) once it is due,
// newest first when several are, and shows a start image before the first frame and a time-out
// image when frames stop. Times are read from the stream's clock.
//
// Threads: RenderFrame on the providers' threads; the rest from the render module's API
// threads. Locks: the stream lock (running, sinks, mirroring, rate), the thread lock (the thread
// and one delivery), the buffer lock (the queue and the last rendered frame); the stream lock
// comes before the thread lock and before the buffer lock, and the thread takes the buffer lock
// inside the thread lock. Sinks are called with the buffer lock released.
class IncomingVideoStream : public VideoRenderCallback {
 public:
  static constexpr uint32_t kEventMaxWaitTimeMs = 100;
  static constexpr uint32_t kEventStartupTimeMs = 10;
  static constexpr int64_t kFrameRatePeriodMs = 1000;

  IncomingVideoStream(int32_t moduleId, uint32_t streamId, Clock& clock);
  ~IncomingVideoStream() override;

  IncomingVideoStream(const IncomingVideoStream&) = delete;
  IncomingVideoStream& operator=(const IncomingVideoStream&) = delete;

  // VideoRenderCallback: queues the frame's picture (the frame keeps an empty buffer); -1 while
  // the stream does not run or when the frame is shorter than an I420 picture of its size (the
  // frame untouched), else 0, also when the queue refuses it.
  int32_t RenderFrame(uint32_t streamId, VideoFrame& videoFrame) override;

  int32_t SetRenderCallback(VideoRenderCallback* renderCallback);
  int32_t SetExternalCallback(VideoRenderCallback* renderObject);
  VideoRenderCallback* ModuleCallback();

  int32_t Start();
  // Waits for the thread to end (within kEventMaxWaitTimeMs). 0.
  int32_t Stop();
  bool Running() const;
  // Drops every queued frame.
  int32_t Reset();

  uint32_t StreamId() const { return streamId_; }
  uint32_t IncomingRate() const;
  int32_t GetLastRenderedFrame(VideoFrame& videoFrame) const;
  // A copy of the image; -1 for a frame shorter than an I420 picture of its size.
  int32_t SetStartImage(const VideoFrame& videoFrame);
  int32_t SetTimeoutImage(const VideoFrame& videoFrame, uint32_t timeout);
  int32_t EnableMirroring(bool enable, bool mirrorXAxis, bool mirrorYAxis);

 private:
  static bool IncomingVideoStreamThreadFun(void* obj);
  bool IncomingVideoStreamProcess();
  // Flips `videoFrame` into the mirror frame and swaps them back; stream lock held.
  void MirrorLocked(VideoFrame& videoFrame, bool upsideDown);

  int32_t moduleId_;
  const uint32_t streamId_;
  Clock& clock_;
  CriticalSectionWrapper& streamCritsect_;
  CriticalSectionWrapper& threadCritsect_;
  CriticalSectionWrapper& bufferCritsect_;
  ThreadWrapper* incomingRenderThread_ = nullptr;  // owned; guarded by threadCritsect_
  EventWrapper& deliverBufferEvent_;
  bool running_ = false;                             // Guarded by streamCritsect_.
  VideoRenderCallback* externalCallback_ = nullptr;  // Guarded by both stream and thread locks.
  VideoRenderCallback* renderCallback_ = nullptr;    // Guarded by both stream and thread locks.
  VideoRenderFrames renderBuffers_;                  // Guarded by bufferCritsect_.
  uint32_t incomingRate_ = 0;                        // Guarded by streamCritsect_.
  int64_t lastRateCalculationTimeMs_ = 0;            // Guarded by streamCritsect_.
  uint16_t numFramesSinceLastCalculation_ = 0;       // Guarded by streamCritsect_.
  VideoFrame lastRenderedFrame_;                     // Guarded by bufferCritsect_.
  VideoFrame tempFrame_;                             // Guarded by threadCritsect_.
  VideoFrame startImage_;                            // Guarded by threadCritsect_.
  VideoFrame timeoutImage_;                          // Guarded by threadCritsect_.
  uint32_t timeoutTime_ = 0;                         // Guarded by threadCritsect_.
  bool mirrorFramesEnabled_ = false;                 // Guarded by streamCritsect_.
  VideoMirroring mirroring_;                         // Guarded by streamCritsect_.
  VideoFrame transformedVideoFrame_;                 // Guarded by streamCritsect_.
};

}  // namespace tessaromedia
