#pragma once

namespace tessaromedia {

class VoiceEngine;

// Network: external transports, source information, local address, IPv6,
// source filters, TOS, receive time-out, dead-or-alive reports, raw UDP sends and traffic.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoENetwork {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoENetwork* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoENetwork() = default;
  virtual ~VoENetwork() = default;
};

}  // namespace tessaromedia
