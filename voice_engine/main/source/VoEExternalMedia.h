#pragma once

namespace tessaromedia {

// External media: processors that see or replace a channel's or the engine's
// audio, and audio delivered or pulled from outside the device.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEExternalMedia {
 public:
  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

 protected:
  VoEExternalMedia() = default;
  virtual ~VoEExternalMedia() = default;
};

}  // namespace tessaromedia
