#pragma once

namespace tessaromedia {

class VoiceEngine;

// Audio processing of the voice engine: near-end echo, noise and gain control,
// the far-end processing of each channel, and the processing module's diagnostics.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEAudioProcessing {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEAudioProcessing* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEAudioProcessing() = default;
  virtual ~VoEAudioProcessing() = default;
};

}  // namespace tessaromedia
