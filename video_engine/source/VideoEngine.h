#pragma once

namespace tessaromedia {

// The caller's handle of one video engine, as the voice engine's: Create makes an engine holding
// one reference, every sub-interface obtained with its GetInterface adds one and gives it back
// with its Release.
//
// Declared here for the flat media interface; the video engine defines these operations.
class VideoEngine {
 public:
  // A new engine, or null.
  static VideoEngine* Create();
  // Destroys the engine when no sub-interface is still referenced (otherwise false) and sets
  // `videoEngine` to null.
  static bool Delete(VideoEngine*& videoEngine);

 protected:
  VideoEngine() = default;
  ~VideoEngine() = default;
};

}  // namespace tessaromedia
