#pragma once

namespace tessaromedia {

// Whether a participant was in the last mix. Read and written by the mixer's Process and
// registration operations under the mixer's callback lock.
class MixHistory {
 public:
  bool WasMixed() const { return isMixed_; }
  void SetMixed(bool mixed) { isMixed_ = mixed; }
  void ClearMixed() { isMixed_ = false; }

 private:
  bool isMixed_ = false;
};

}  // namespace tessaromedia
