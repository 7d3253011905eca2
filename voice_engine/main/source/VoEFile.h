#pragma once

namespace tessaromedia {

class VoiceEngine;

// Files: playing files and streams locally or as the microphone, recording
// playout or the microphone, and file conversions.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEFile {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEFile* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEFile() = default;
  virtual ~VoEFile() = default;
};

}  // namespace tessaromedia
