#pragma once

namespace tessaromedia {

class VideoEngine;

// The file sub-interface of the video engine; no caller can obtain it.
// Its operations come with the engine's pipeline interfaces; here it is counted and released
// like every sub-interface.
class ViEFile {
 public:
  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

 protected:
  ViEFile() = default;
  virtual ~ViEFile() = default;
};

}  // namespace tessaromedia
