#pragma once

#include <cstdint>

namespace tessaromedia {

class VideoFrame;

// A consumer of raw frames (an encoder, a renderer, a recorder), registered with a frame
// provider. Called on the provider's thread with the provider's lock held: it must not block for
// long, and it must not destroy the provider.
class ViEFrameCallback {
 public:
  // `video_frame` may be changed; with one consumer it is the provider's own frame.
  virtual void DeliverFrame(int id, VideoFrame& video_frame, int num_csrcs = 0,
                            const uint32_t* CSRC = nullptr) = 0;
  virtual void DelayChanged(int id, int frame_delay) = 0;
  // 0 when the consumer has a preference and filled the three values.
  virtual int GetPreferedFrameSettings(int& width, int& height, int& frame_rate) = 0;
  // The provider is going away; the consumer forgets it.
  virtual void ProviderDestroyed(int id) = 0;

 protected:
  virtual ~ViEFrameCallback() = default;
};

}  // namespace tessaromedia
