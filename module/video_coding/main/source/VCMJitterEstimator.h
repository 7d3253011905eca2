#pragma once

#include <cstdint>

#include "module/video_coding/main/source/VCMRttFilter.h"

namespace tessaromedia {

// Estimates how long a video frame may take to arrive beyond what its timestamp says. A two-state
// Kalman filter fits the frame delay as a line over the frame-size change (ms per byte, offset);
// the random deviation from that line gives the noise term. With retransmissions in use the
// round-trip time joins the estimate once three retransmitted frames were seen.
// Not thread-safe: the jitter buffer's lock guards it.
class VCMJitterEstimator {
 public:
  VCMJitterEstimator(int32_t vcmId = 0, int32_t receiverId = 0);

  VCMJitterEstimator(const VCMJitterEstimator& rhs) = default;
  // Copies the state and the ids.
  VCMJitterEstimator& operator=(const VCMJitterEstimator& rhs);

  void Reset();

  // One frame: its delay against the previous frame (ms), its size (bytes), and whether it was
  // incomplete when handed out.
  void UpdateEstimate(int64_t frameDelayMs, uint32_t frameSizeBytes, bool incompleteFrame = false);

  // The estimate in ms; `rttMultiplier` weighs the round-trip time (0 leaves it out).
  double GetJitterEstimate(double rttMultiplier);

  void FrameNacked();
  void ResetNackCount() { nackCount_ = 0; }
  void UpdateRtt(uint32_t rttMs) { rttFilter_.Update(rttMs); }

 private:
  static constexpr double kPhi = 0.97;
  static constexpr double kPsi = 0.9999;
  static constexpr uint32_t kAlphaCountMax = 400;
  static constexpr double kThetaLow = 0.000001;
  static constexpr uint32_t kNackLimit = 3;
  static constexpr int32_t kNumStdDevDelayOutlier = 15;
  static constexpr int32_t kNumStdDevFrameSizeOutlier = 3;
  static constexpr double kNoiseStdDevs = 2.33;
  static constexpr double kNoiseStdDevOffset = 30.0;
  static constexpr uint32_t kStartupFrameCount = 5;
  static constexpr uint32_t kStartupDelaySamples = 30;

  void KalmanEstimateChannel(int64_t frameDelayMs, int32_t deltaFSBytes);
  double DeviationFromExpectedDelay(int64_t frameDelayMs, int32_t deltaFSBytes) const;
  void EstimateRandomJitter(double d_dT, bool incompleteFrame);
  double NoiseThreshold() const;
  double CalculateEstimate();
  void PostProcessEstimate() { filterJitterEstimate_ = CalculateEstimate(); }

  int32_t vcmId_;
  int32_t receiverId_;
  double theta_[2] = {};  // slope (ms per byte), offset (ms)
  double varNoise_ = 0;
  double thetaCov_[2][2] = {};
  double Qcov_[2][2] = {};
  double avgFrameSize_ = 0;
  double varFrameSize_ = 0;
  double maxFrameSize_ = 0;
  uint32_t fsSum_ = 0;
  uint32_t fsCount_ = 0;
  double prevEstimate_ = -1.0;
  uint32_t prevFrameSize_ = 0;
  double avgNoise_ = 0;
  uint32_t alphaCount_ = 1;
  double filterJitterEstimate_ = 0;
  uint32_t startupCount_ = 0;
  uint32_t nackCount_ = 0;
  VCMRttFilter rttFilter_;
};

}  // namespace tessaromedia
