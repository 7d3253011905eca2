#pragma once

namespace tessaromedia {

class VideoEngine;

// The capture sub-interface of the video engine: cameras and external frame sources.
// Its operations come with the engine's pipeline interfaces; here it is counted and released
// like every sub-interface.
class ViECapture {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViECapture* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

 protected:
  ViECapture() = default;
  virtual ~ViECapture() = default;
};

}  // namespace tessaromedia
