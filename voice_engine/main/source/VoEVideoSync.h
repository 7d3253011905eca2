#pragma once

namespace tessaromedia {

class VoiceEngine;

// Video synchronisation: playout timestamps, delays and the RTP/RTCP module
// the video engine synchronises with.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEVideoSync {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEVideoSync* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEVideoSync() = default;
  virtual ~VoEVideoSync() = default;
};

}  // namespace tessaromedia
