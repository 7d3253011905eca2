#pragma once

#include <cstdint>

namespace tessaromedia {

class Clock;

// Ignores a sudden deep REMB drop while the rate actually sent is far below the last REMB, until
// the REMB recovers or changes otherwise. Made disabled, and nothing in the system enables it:
// every REMB counts. Called under the bitrate controller's lock.
class RembSuppressor {
 public:
  explicit RembSuppressor(Clock* clock);
  virtual ~RembSuppressor();

  virtual bool Enabled() const { return enabled_; }
  // True when `remb` is to be ignored.
  bool SuppressRemb(uint32_t remb);
  void SetBitrateSent(uint32_t bitrate) { bitrateSent_ = bitrate; }

 private:
  bool StartSuppressing(uint32_t remb);
  bool ContinueSuppressing(uint32_t remb);
  void EndSuppressing();

  const bool enabled_ = false;
  Clock* const clock_;
  uint32_t lastRemb_ = 0;
  uint32_t bitrateSent_ = 0;
  uint32_t suppressedRemb_ = 0;
  uint32_t lastChangeMs_ = 0;    // low 32 bits of the clock
  int64_t suppressionStart_ = 0;  // 0: not suppressing
};

}  // namespace tessaromedia
