#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoEngine;

// The size of the frames a renderer shows, on the render thread.
using ViEFrameSizeCallback = int32_t (*)(uint32_t width, uint32_t height, uint32_t renderId);

// Renderers of channels (or capture devices) into windows. Operations return 0 on success and -1
// on failure.
class ViERender {
 public:
  // Adds a reference to the engine; null for a null engine.
  static ViERender* GetInterface(VideoEngine* videoEngine);
  virtual int Release() = 0;

  // The part of the window between left, top, right and bottom (0.0 to 1.0); fails when the
  // renderer exists.
  virtual int AddRenderer(int renderId, void* window, unsigned int zOrder, float left, float top,
                          float right, float bottom, ViEFrameSizeCallback callback) = 0;
  virtual int RemoveRenderer(int renderId) = 0;
  virtual int StartRender(int renderId) = 0;
  virtual int StopRender(int renderId) = 0;

 protected:
  virtual ~ViERender() = default;
};

}  // namespace tessaromedia
