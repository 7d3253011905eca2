/*
 * Estimates how much buffering delay, in milliseconds, is needed to absorb variation in frame
 * arrival times. UpdateEstimate takes a delay and a size for each frame, maintains frame size
 * statistics, and compares the delay with a linear model, theta_, of delay against size change.
 * The residual feeds a running noise mean and variance, and acceptable samples also correct the
 * model through a two-state Kalman filter. GetJitterEstimate combines slope, size spread and noise
 * into one figure, adding round-trip time once enough NACKs have been counted. Reset restores the
 * starting state that all of this builds on.
 */
#include "module/video_coding/main/source/VCMJitterEstimator.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr double kMaxEstimateMs = 10000.0;
// Expressed as a fraction of maxFrameSize_: with a maximum of 8000 bytes, a frame 2500 bytes
// smaller than its predecessor falls below -2000 and does not reach the Kalman update.
constexpr double kFrameSizeShrinkOutlier = -0.25;

}  // namespace

VCMJitterEstimator::VCMJitterEstimator(int32_t vcmId, int32_t receiverId)
    : vcmId_(vcmId), receiverId_(receiverId), rttFilter_(vcmId, receiverId) {
  Reset();
}

// Copies member by member, so a newly added state field must be added here too, or the target
// keeps its old value.
VCMJitterEstimator& VCMJitterEstimator::operator=(const VCMJitterEstimator& rhs) {
  if (this == &rhs) return *this;
  vcmId_ = rhs.vcmId_;
  receiverId_ = rhs.receiverId_;
  std::copy(&rhs.theta_[0], &rhs.theta_[2], &theta_[0]);
  varNoise_ = rhs.varNoise_;
  std::copy(&rhs.thetaCov_[0][0], &rhs.thetaCov_[0][0] + 4, &thetaCov_[0][0]);
  std::copy(&rhs.Qcov_[0][0], &rhs.Qcov_[0][0] + 4, &Qcov_[0][0]);
  avgFrameSize_ = rhs.avgFrameSize_;
  varFrameSize_ = rhs.varFrameSize_;
  maxFrameSize_ = rhs.maxFrameSize_;
  fsSum_ = rhs.fsSum_;
  fsCount_ = rhs.fsCount_;
  prevEstimate_ = rhs.prevEstimate_;
  prevFrameSize_ = rhs.prevFrameSize_;
  avgNoise_ = rhs.avgNoise_;
  alphaCount_ = rhs.alphaCount_;
  filterJitterEstimate_ = rhs.filterJitterEstimate_;
  startupCount_ = rhs.startupCount_;
  nackCount_ = rhs.nackCount_;
  rttFilter_ = rhs.rttFilter_;
  return *this;
}

void VCMJitterEstimator::Reset() {
  theta_[0] = 1 / (512e3 / 8);
  theta_[1] = 0;
  varNoise_ = 4.0;
  thetaCov_[0][0] = 1e-4;
  thetaCov_[1][1] = 1e2;
  thetaCov_[0][1] = thetaCov_[1][0] = 0;
  Qcov_[0][0] = 2.5e-10;
  Qcov_[1][1] = 1e-10;
  Qcov_[0][1] = Qcov_[1][0] = 0;
  avgFrameSize_ = 500;
  maxFrameSize_ = 500;
  varFrameSize_ = 100;
  // A negative value marks that no estimate exists yet; CalculateEstimate then falls back to 1.0.
  prevEstimate_ = -1.0;
  prevFrameSize_ = 0;
  avgNoise_ = 0.0;
  // Must start at 1, because EstimateRandomJitter divides by it and the first sample then gets
  // full weight.
  alphaCount_ = 1;
  filterJitterEstimate_ = 0.0;
  nackCount_ = 0;
  fsSum_ = 0;
  fsCount_ = 0;
  startupCount_ = 0;
  rttFilter_.Reset();
}

void VCMJitterEstimator::UpdateEstimate(int64_t frameDelayMs, uint32_t frameSizeBytes,
                                        bool incompleteFrame) {
  const int32_t traceId = VCMId(vcmId_, receiverId_);
  Trace::Add(kLevelDebug, kModuleVideoCoding, traceId,
             "Jitter estimate updated with: frameSize=%d frameDelayMS=%d",
             static_cast<int>(frameSizeBytes), static_cast<int>(frameDelayMs));
  // Returning before prevFrameSize_ changes makes the next size difference span back to the last
  // non-empty frame.
  if (frameSizeBytes == 0) return;
  const int32_t deltaFS =
      static_cast<int32_t>(frameSizeBytes) - static_cast<int32_t>(prevFrameSize_);
  // The plain mean of the first kStartupFrameCount sizes replaces the average once, on the
  // following frame; the extra increment keeps this branch from running again.
  if (fsCount_ < kStartupFrameCount) {
    fsSum_ += frameSizeBytes;
    ++fsCount_;
  } else if (fsCount_ == kStartupFrameCount) {
    avgFrameSize_ = static_cast<double>(fsSum_) / kStartupFrameCount;
    ++fsCount_;
  }
  if (!incompleteFrame || frameSizeBytes > avgFrameSize_) {
    const double avgFrameSize = kPhi * avgFrameSize_ + (1 - kPhi) * frameSizeBytes;
    if (frameSizeBytes < avgFrameSize_ + 2 * std::sqrt(varFrameSize_)) {
      // Only frames without a large size jump move the average.
      avgFrameSize_ = avgFrameSize;
    }
    // The variance uses the candidate average even when a large jump kept it out of avgFrameSize_,
    // so repeated large frames widen the limit until they are accepted.
    varFrameSize_ = std::max(kPhi * varFrameSize_ + (1 - kPhi) * (frameSizeBytes - avgFrameSize) *
                                                         (frameSizeBytes - avgFrameSize),
                             1.0);
  }
  maxFrameSize_ = std::max(kPsi * maxFrameSize_, static_cast<double>(frameSizeBytes));

  // The first non-empty frame has no predecessor, so it only sets the reference size.
  if (prevFrameSize_ == 0) {
    prevFrameSize_ = frameSizeBytes;
    return;
  }
  prevFrameSize_ = frameSizeBytes;

  const double deviation = DeviationFromExpectedDelay(frameDelayMs, deltaFS);
  const double noiseLimit = kNumStdDevDelayOutlier * std::sqrt(varNoise_);
  // An unusually large frame is accepted even with a large deviation, since its size may explain
  // the delay.
  if (std::trunc(std::fabs(deviation)) < noiseLimit ||
      frameSizeBytes > avgFrameSize_ + kNumStdDevFrameSizeOutlier * std::sqrt(varFrameSize_)) {
    EstimateRandomJitter(deviation, incompleteFrame);
    // A frame that shrank a lot, or an incomplete frame that came early, says little about the
    // channel.
    if ((!incompleteFrame || deviation >= 0.0) &&
        static_cast<double>(deltaFS) > kFrameSizeShrinkOutlier * maxFrameSize_) {
      KalmanEstimateChannel(frameDelayMs, deltaFS);
    }
  } else {
    // An outlier counts only as the limit value with its sign, which bounds its effect on the
    // noise, and the channel model stays untouched.
    EstimateRandomJitter(deviation >= 0 ? noiseLimit : -noiseLimit, incompleteFrame);
  }
  if (startupCount_ < kStartupDelaySamples) {
    ++startupCount_;
  } else {
    PostProcessEstimate();
  }
  Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "Framesize statistics: max=%f average=%f",
             maxFrameSize_, avgFrameSize_);
  Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "The estimated slope is: theta=(%f, %f)",
             theta_[0], theta_[1]);
  Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "Random jitter: mean=%f variance=%f",
             avgNoise_, varNoise_);
  Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "Current jitter estimate: %f",
             filterJitterEstimate_);
  Trace::Add(kLevelDebug, kModuleVideoCoding, traceId, "Current max RTT: %u", rttFilter_.RttMs());
}

void VCMJitterEstimator::FrameNacked() {
  if (nackCount_ < kNackLimit) ++nackCount_;
}

void VCMJitterEstimator::KalmanEstimateChannel(int64_t frameDelayMs, int32_t deltaFSBytes) {
  thetaCov_[0][0] += Qcov_[0][0];
  thetaCov_[0][1] += Qcov_[0][1];
  thetaCov_[1][0] += Qcov_[1][0];
  thetaCov_[1][1] += Qcov_[1][1];

  const double s = deltaFSBytes;
  const double Mh[2] = {thetaCov_[0][0] * s + thetaCov_[0][1],
                        thetaCov_[1][0] * s + thetaCov_[1][1]};
  if (maxFrameSize_ < 1.0) return;
  // Small size changes reveal little about the slope, so they get more measurement noise and a
  // lower gain: the factor is 301 at s = 0 and about 111 when |s| equals maxFrameSize_.
  const double sigma =
      std::max((300.0 * std::exp(-std::fabs(s) / maxFrameSize_) + 1) * std::sqrt(varNoise_), 1.0);
  const double hMh_sigma = s * Mh[0] + Mh[1] + sigma;
  if (std::fabs(hMh_sigma) < 1e-9) return;
  const double kalmanGain[2] = {Mh[0] / hMh_sigma, Mh[1] / hMh_sigma};

  const double measureRes = frameDelayMs - (s * theta_[0] + theta_[1]);
  theta_[0] += kalmanGain[0] * measureRes;
  theta_[1] += kalmanGain[1] * measureRes;
  if (theta_[0] < kThetaLow) theta_[0] = kThetaLow;

  // The first row is overwritten before the second is computed, so its old values are kept here.
  const double t00 = thetaCov_[0][0];
  const double t01 = thetaCov_[0][1];
  thetaCov_[0][0] = (1 - kalmanGain[0] * s) * t00 - kalmanGain[0] * thetaCov_[1][0];
  thetaCov_[0][1] = (1 - kalmanGain[0] * s) * t01 - kalmanGain[0] * thetaCov_[1][1];
  thetaCov_[1][0] = thetaCov_[1][0] * (1 - kalmanGain[1]) - kalmanGain[1] * s * t00;
  thetaCov_[1][1] = thetaCov_[1][1] * (1 - kalmanGain[1]) - kalmanGain[1] * s * t01;
}

double VCMJitterEstimator::DeviationFromExpectedDelay(int64_t frameDelayMs,
                                                      int32_t deltaFSBytes) const {
  return frameDelayMs - (theta_[0] * deltaFSBytes + theta_[1]);
}

void VCMJitterEstimator::EstimateRandomJitter(double d_dT, bool incompleteFrame) {
  // The weight of history grows with the count: a first sample of 3 after Reset gives alpha 0,
  // mean 3 and variance 9. Capping the count keeps later samples from losing all influence.
  const double alpha = static_cast<double>(alphaCount_ - 1) / alphaCount_;
  ++alphaCount_;
  if (alphaCount_ > kAlphaCountMax) alphaCount_ = kAlphaCountMax;
  const double avgNoise = alpha * avgNoise_ + (1 - alpha) * d_dT;
  const double varNoise =
      alpha * varNoise_ + (1 - alpha) * (d_dT - avgNoise_) * (d_dT - avgNoise_);
  // An incomplete frame may raise the variance but not lower it, as its delay can be understated.
  if (!incompleteFrame || varNoise > varNoise_) {
    avgNoise_ = avgNoise;
    varNoise_ = varNoise;
  }
  if (varNoise_ < 1.0) varNoise_ = 1.0;
}

double VCMJitterEstimator::NoiseThreshold() const {
  return std::max(kNoiseStdDevs * std::sqrt(varNoise_) - kNoiseStdDevOffset, 1.0);
}

double VCMJitterEstimator::CalculateEstimate() {
  double ret = theta_[0] * (maxFrameSize_ - avgFrameSize_) + NoiseThreshold();
  // The noise term is at least 1, so this happens only when the size term is negative, as when the
  // decayed maximum drops below the average.
  if (ret < 1.0) ret = prevEstimate_ <= 0.01 ? 1.0 : prevEstimate_;
  if (ret > kMaxEstimateMs) ret = kMaxEstimateMs;
  prevEstimate_ = ret;
  return ret;
}

// Not a pure read: CalculateEstimate stores its result in prevEstimate_. The NACK count saturates
// at kNackLimit, so once reached the round-trip term stays until Reset or an assignment changes
// the count.
double VCMJitterEstimator::GetJitterEstimate(double rttMultiplier) {
  double jitterMs = std::max(CalculateEstimate(), filterJitterEstimate_);
  if (nackCount_ >= kNackLimit) jitterMs += rttFilter_.RttMs() * rttMultiplier;
  return jitterMs;
}

}  // namespace tessaromedia
