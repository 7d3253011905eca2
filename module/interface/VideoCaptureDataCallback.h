#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

class VideoFrame;

// Where a capture module delivers its frames: the video engine's capturer. Called on the thread
// that brought the frame (the camera's queue, an outside caller, or the module's process thread
// for a still image) with the module's callback lock held; the callee may swap the frame's buffer
// away.
class VideoCaptureDataCallback {
 public:
  virtual void OnIncomingCapturedFrame(int32_t id, VideoFrame& videoFrame,
                                       VideoCodecType codecType) = 0;
  // The capture delay (ms) changed; told before the first frame that carries it.
  virtual void OnCaptureDelayChanged(int32_t id, int32_t delay) = 0;

 protected:
  virtual ~VideoCaptureDataCallback() = default;
};

}  // namespace tessaromedia
