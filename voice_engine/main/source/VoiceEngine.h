#pragma once

namespace tessaromedia {

// The caller's handle of one voice engine. Create makes an engine holding one reference; every
// sub-interface obtained with its GetInterface adds one and gives it back with its Release; the
// engine deletes itself when the last reference goes, on the thread that releases it.
class VoiceEngine {
 public:
  // A new engine, or null.
  static VoiceEngine* Create();
  // Releases the reference Create added and sets `voiceEngine` to null; false for null. The
  // engine stays while sub-interfaces are held.
  static bool Delete(VoiceEngine*& voiceEngine);

 protected:
  VoiceEngine() = default;
  ~VoiceEngine() = default;
};

}  // namespace tessaromedia
