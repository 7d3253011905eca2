#pragma once

namespace tessaromedia {

// Jitter-buffer statistics of a channel.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEJitterEqStats {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEJitterEqStats() = default;
  virtual ~VoEJitterEqStats() = default;
};

}  // namespace tessaromedia
