#pragma once

namespace tessaromedia {

class VoiceEngine;

// RTP and RTCP: observers, SSRCs, the audio-level extension, RTCP and its
// reports, call statistics, APP packets, keep-alive, RTP dumps and NACK.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoERTP_RTCP {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoERTP_RTCP* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoERTP_RTCP() = default;
  virtual ~VoERTP_RTCP() = default;
};

}  // namespace tessaromedia
