#pragma once

namespace tessaromedia {

class VoiceEngine;

// Codecs: the engine's codec list, a channel's send codec, the codec of the
// last received packet, receive payload types, comfort noise and voice activity detection.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoECodec {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoECodec* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoECodec() = default;
  virtual ~VoECodec() = default;
};

}  // namespace tessaromedia
