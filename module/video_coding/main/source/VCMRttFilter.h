#pragma once

#include <cstdint>

namespace tessaromedia {

// Smooths round-trip-time samples and follows lasting jumps and drifts quickly: five samples in a
// row far from the average replace the statistics by their own. Reports the maximum seen.
// Not thread-safe.
class VCMRttFilter {
 public:
  // A longer sample counts as this.
  static constexpr uint32_t kMaxRtt = 3000;

  VCMRttFilter(int32_t vcmId = 0, int32_t receiverId = 0);

  VCMRttFilter(const VCMRttFilter& rhs) = default;
  // Copies the state, not the ids.
  VCMRttFilter& operator=(const VCMRttFilter& rhs);

  void Reset();
  void Update(uint32_t rttMs);
  uint32_t RttMs() const;

 private:
  static constexpr uint32_t kFilterFactorMax = 35;
  static constexpr double kJumpStdDevs = 2.5;
  static constexpr double kDriftStdDevs = 3.5;
  static constexpr int32_t kDetectThreshold = 5;

  bool JumpDetection(uint32_t rttMs);
  bool DriftDetection(uint32_t rttMs);
  void ShortRttFilter(const uint32_t* buf, uint32_t length);

  int32_t vcmId_;
  int32_t receiverId_;
  bool gotNonZeroUpdate_ = false;
  double avgRtt_ = 0;
  double varRtt_ = 0;
  uint32_t maxRtt_ = 0;
  uint32_t filtFactCount_ = 1;
  int32_t jumpCount_ = 0;
  int32_t driftCount_ = 0;
  uint32_t jumpBuf_[kDetectThreshold] = {};
  uint32_t driftBuf_[kDetectThreshold] = {};
};

}  // namespace tessaromedia
