#pragma once

namespace tessaromedia {

class VideoEngine;

// The encryption sub-interface of the video engine; no caller can obtain it.
// Its operations come with the engine's pipeline interfaces; here it is counted and released
// like every sub-interface.
class ViEEncryption {
 public:
  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

 protected:
  ViEEncryption() = default;
  virtual ~ViEEncryption() = default;
};

}  // namespace tessaromedia
