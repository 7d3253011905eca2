#pragma once

namespace tessaromedia {

class VoiceEngine;

// Hardware: audio devices, the audio layer, the CPU load and the loudspeaker.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEHardware {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEHardware* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEHardware() = default;
  virtual ~VoEHardware() = default;
};

}  // namespace tessaromedia
