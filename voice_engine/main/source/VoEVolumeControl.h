#pragma once

namespace tessaromedia {

class VoiceEngine;

// Volume: speaker and microphone volumes, mutes, levels, output scaling and
// panning.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEVolumeControl {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEVolumeControl* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEVolumeControl() = default;
  virtual ~VoEVolumeControl() = default;
};

}  // namespace tessaromedia
