#pragma once

namespace tessaromedia {

// The video engine: one object per engine, reached only through its reference-counted
// sub-interfaces (ViEBase, ViECapture, ViECodec, ViENetwork, ViERender, ViERTP_RTCP), each taken
// with its GetInterface and given back with its Release. Create and Delete run on one thread.
class VideoEngine {
 public:
  // A new engine, not initialised (ViEBase::Init). Never null.
  static VideoEngine* Create();
  // Destroys the engine and sets `vie` to null; false (nothing destroyed) for a null engine or
  // while any sub-interface is still held.
  static bool Delete(VideoEngine*& vie);

 protected:
  VideoEngine() = default;
  virtual ~VideoEngine() = default;
};

}  // namespace tessaromedia
