#pragma once

namespace tessaromedia {

class VideoEngine;

// The render sub-interface of the video engine: renderers of channels and capture devices.
// Its operations come with the engine's pipeline interfaces; here it is counted and released
// like every sub-interface.
class ViERender {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViERender* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

 protected:
  ViERender() = default;
  virtual ~ViERender() = default;
};

}  // namespace tessaromedia
