#pragma once

namespace tessaromedia {

// Encryption: a channel's send and receive protection.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEEncryption {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEEncryption() = default;
  virtual ~VoEEncryption() = default;
};

}  // namespace tessaromedia
