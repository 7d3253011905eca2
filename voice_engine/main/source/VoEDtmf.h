#pragma once

namespace tessaromedia {

class VoiceEngine;

// DTMF: telephone events sent out of band and in band, local feedback tones
// and the playout of received events.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEDtmf {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEDtmf* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEDtmf() = default;
  virtual ~VoEDtmf() = default;
};

}  // namespace tessaromedia
