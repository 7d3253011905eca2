#pragma once

#include <cstdint>

namespace tessaromedia {

// A caller's frame filter: sees an I420 picture (and may change its pixels in place) before it
// is encoded or after it is decoded. Its result is not read.
class EffectFilter {
 public:
  virtual int FilterFrame(int size, unsigned char* frameBuffer, unsigned int timeStamp90KHz,
                          unsigned int width, unsigned int height) = 0;

 protected:
  virtual ~EffectFilter() = default;
};

// The image-process sub-interface of the video engine; no caller can obtain it. Its operations
// come with the engine's pipeline interfaces; here it is counted and released like every
// sub-interface.
class ViEImageProcess {
 public:
  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

 protected:
  ViEImageProcess() = default;
  virtual ~ViEImageProcess() = default;
};

}  // namespace tessaromedia
