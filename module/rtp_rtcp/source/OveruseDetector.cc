/*
 * Judges from packet arrival times whether a stream overuses its path. Packets sharing a timestamp
 * are gathered into a frame; once a newer timestamp closes it, its arrival spacing, timestamp
 * spacing and size change against the frame before feed a Kalman filter. The filter's offset, the
 * delay growth that frame size does not explain, is then held against a threshold to set
 * hypothesis_. Each frame builds on state left by earlier ones, so the order of the updates
 * matters.
 */
#include "module/rtp_rtcp/source/OveruseDetector.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// In ms per byte: 1/64 stands for 64 bytes per ms, or 512 kbit/s.
constexpr double kInitialSlope = 1.0 / 64.0;
constexpr double kInitialE[2][2] = {{100.0, 0.0}, {0.0, 1e-1}};
constexpr double kProcessNoise[2] = {1e-10, 1e-2};
constexpr double kInitialNoiseVariance = 500.0;
constexpr double kInitialThreshold = 25.0;
constexpr double kNearMaxThreshold = 12.5;
constexpr uint16_t kMaxNumDeltas = 1000;
constexpr uint16_t kMinFramePeriodHistoryLength = 60;
constexpr int kDeltaCountCap = 60;  // samples weighing the offset
constexpr double kRtpTicksPerMs = 90.0;
constexpr double kWrapTicks = 4294967296.0;
constexpr double kFramePeriodMs = 1000.0 / 30.0;
constexpr double kOverUsingTimeThreshold = 100.0;  // ms
constexpr double kNoiseVarianceFloor = 1e-7;
constexpr double kNoiseAlpha = 0.01;
constexpr double kNoiseAlphaSettled = 0.002;
constexpr uint16_t kSettledDeltas = 300;
constexpr uint32_t kWrapWindowLow = 0xFFFF;
constexpr uint32_t kWrapWindowHigh = 0xFFFF0000;

}  // namespace

OveruseDetector::OveruseDetector() { Reset(); }

void OveruseDetector::Reset() {
  currentFrame_ = FrameSample{};
  prevFrame_ = FrameSample{};
  numOfDeltas_ = 0;
  slope_ = kInitialSlope;
  offset_ = 0;
  std::copy(&kInitialE[0][0], &kInitialE[0][0] + 4, &E_[0][0]);
  processNoise_[0] = kProcessNoise[0];
  processNoise_[1] = kProcessNoise[1];
  avgNoise_ = 0;
  varNoise_ = kInitialNoiseVariance;
  threshold_ = kInitialThreshold;
  tsDeltaHist_.clear();
  prevOffset_ = 0;
  // -1 means no run above the threshold is being timed; 0 would count as a run in progress.
  timeOverUsing_ = -1;
  overUseCounter_ = 0;
  hypothesis_ = kBwNormal;
  firstOldPacketMs_ = -1;
}

// With a = 0xFFFFFF00 and b = 0x100 both lie near the wrap on opposite sides, so a is older
// although it is larger. Equal values are not older. The wrapped flag is set on every call, and
// Update also calls this just to get it.
bool OveruseDetector::IsOlderTimestamp(uint32_t a, uint32_t b, bool* wrapped) {
  *wrapped = (a <= kWrapWindowLow - 1 && b >= kWrapWindowHigh + 1) ||
             (a > kWrapWindowHigh && b < kWrapWindowLow);
  return (a < b && !*wrapped) || (a > b && *wrapped);
}

void OveruseDetector::Update(uint16_t packetSize, uint32_t timestamp, int64_t nowMS) {
  bool wrapped = false;
  if (currentFrame_.timestamp == -1) {
    currentFrame_.timestamp = timestamp;
  } else if (IsOlderTimestamp(timestamp, static_cast<uint32_t>(currentFrame_.timestamp),
                              &wrapped)) {
    // Late packets are dropped without being counted, until they have kept coming for
    // kRestartAfterOldPacketsMs. A packet of the current or a newer frame clears this timer, so
    // plain reordering does not restart the detector.
    if (firstOldPacketMs_ == -1) firstOldPacketMs_ = nowMS;
    if (nowMS - firstOldPacketMs_ < kRestartAfterOldPacketsMs) return;
    // The stream's timestamps went back for good: follow them from here.
    const double threshold = threshold_;  // the rate control's region still holds
    Reset();
    threshold_ = threshold;
    currentFrame_.timestamp = timestamp;
  } else if (timestamp != currentFrame_.timestamp) {
    firstOldPacketMs_ = -1;
    Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "Frame complete at %" PRId64,
               currentFrame_.completeTimeMs);
    if (prevFrame_.completeTimeMs >= 0) {
      int64_t tDelta = 0;
      double tsDelta = 0;
      IsOlderTimestamp(static_cast<uint32_t>(prevFrame_.timestamp),
                       static_cast<uint32_t>(currentFrame_.timestamp), &wrapped);
      CompensatedTimeDelta(currentFrame_, prevFrame_, tDelta, tsDelta, wrapped);
      UpdateKalman(tDelta, tsDelta, currentFrame_.size, prevFrame_.size);
    }
    prevFrame_ = currentFrame_;
    currentFrame_ = FrameSample{};
    currentFrame_.timestamp = timestamp;
  } else {
    firstOldPacketMs_ = -1;
  }
  // Packets that open a frame or restart the detector are counted here too. The completion time
  // ends up as the arrival of the frame's last counted packet.
  currentFrame_.size += packetSize;
  currentFrame_.completeTimeMs = nowMS;
}

// Near or above the maximum, half the accumulated offset is enough: at 60 deltas, about 0.21 ms
// per frame instead of 0.42 ms.
void OveruseDetector::SetRegion(RateControlRegion region) {
  switch (region) {
    case kRcNearMax:
    case kRcAboveMax:
      threshold_ = kNearMaxThreshold;
      break;
    case kRcMaxUnknown:
      threshold_ = kInitialThreshold;
      break;
  }
}

void OveruseDetector::CompensatedTimeDelta(const FrameSample& currentFrame,
                                           const FrameSample& prevFrame, int64_t& tDelta,
                                           double& tsDelta, bool wrapped) {
  // The cap keeps the 16-bit count from wrapping to 0, which would make a settled filter look new.
  numOfDeltas_ = std::min<uint16_t>(numOfDeltas_ + 1, kMaxNumDeltas);
  // Across a wrap, 4294966296 followed by 2000 gives 3000 ticks, or 33.3 ms, rather than a huge
  // negative step.
  const double currentTicks =
      static_cast<double>(currentFrame.timestamp) + (wrapped ? kWrapTicks : 0.0);
  tsDelta = (currentTicks - static_cast<double>(prevFrame.timestamp)) / kRtpTicksPerMs;
  tDelta = currentFrame.completeTimeMs - prevFrame.completeTimeMs;
}

// The minimum covers the new period and up to 59 before it.
double OveruseDetector::UpdateMinFramePeriod(double tsDelta) {
  if (tsDeltaHist_.size() >= kMinFramePeriodHistoryLength) tsDeltaHist_.pop_front();
  double minFramePeriod = tsDelta;
  for (double period : tsDeltaHist_) minFramePeriod = std::min(period, minFramePeriod);
  tsDeltaHist_.push_back(tsDelta);
  return minFramePeriod;
}

// Models the extra arrival delay as slope_ (ms per byte) times the size change, plus offset_ (ms).
// If frames arrive 40 ms apart, are stamped 30 ms apart at a drift of 1, and grow by 128 bytes, a
// slope of 1/64 explains 2 of the 10 ms; with offset 0 the residual is 8 ms.
void OveruseDetector::UpdateKalman(int64_t tDelta, double tsDelta, uint32_t frameSize,
                                   uint32_t prevFrameSize) {
  const double minFramePeriod = UpdateMinFramePeriod(tsDelta);
  const double tTsDelta = static_cast<double>(tDelta) - tsDelta / CurrentDrift();
  const double fsDelta = static_cast<double>(frameSize) - static_cast<double>(prevFrameSize);

  const double scaleFactor = minFramePeriod / kFramePeriodMs;
  E_[0][0] += processNoise_[0] * scaleFactor;
  E_[1][1] += processNoise_[1] * scaleFactor;
  // While the offset is returning towards zero, extra uncertainty raises its gain so that it
  // follows faster.
  if ((hypothesis_ == kBwOverusing && offset_ < prevOffset_) ||
      (hypothesis_ == kBwUnderusing && offset_ > prevOffset_)) {
    E_[1][1] += 10 * processNoise_[1] * scaleFactor;
  }

  const double h[2] = {fsDelta, 1.0};
  const double Eh[2] = {E_[0][0] * h[0] + E_[0][1] * h[1], E_[1][0] * h[0] + E_[1][1] * h[1]};
  const double residual = tTsDelta - slope_ * h[0] - offset_;

  const int deltas = std::min<int>(numOfDeltas_, kDeltaCountCap);
  const bool stableState =
      static_cast<float>(deltas) * std::fabs(static_cast<float>(offset_)) < threshold_;
  // An outlier enters the noise estimate only as three standard deviations (67 ms at the start),
  // but moves slope and offset in full.
  const double maxResidual = 3 * std::sqrt(varNoise_);
  if (std::fabs(static_cast<float>(residual)) < maxResidual) {
    UpdateNoiseEstimate(residual, minFramePeriod, stableState);
  } else {
    UpdateNoiseEstimate(maxResidual, minFramePeriod, stableState);
  }

  const double denom = varNoise_ + h[0] * Eh[0] + h[1] * Eh[1];
  const double K[2] = {Eh[0] / denom, Eh[1] / denom};
  const double IKh[2][2] = {{1.0 - K[0] * h[0], -K[0] * h[1]}, {-K[1] * h[0], 1.0 - K[1] * h[1]}};
  // The first row is overwritten before the second row is computed from its old values.
  const double e00 = E_[0][0];
  const double e01 = E_[0][1];
  E_[0][0] = e00 * IKh[0][0] + E_[1][0] * IKh[0][1];
  E_[0][1] = e01 * IKh[0][0] + E_[1][1] * IKh[0][1];
  E_[1][0] = e00 * IKh[1][0] + E_[1][0] * IKh[1][1];
  E_[1][1] = e01 * IKh[1][0] + E_[1][1] * IKh[1][1];
  const bool validCovariance = E_[0][0] + E_[1][1] >= 0 &&
                               E_[0][0] * E_[1][1] - E_[0][1] * E_[1][0] >= 0 && E_[0][0] >= 0;
  if (!validCovariance) {
    // Only non-finite input can get here; the filter starts its covariance afresh.
    std::copy(&kInitialE[0][0], &kInitialE[0][0] + 4, &E_[0][0]);
  }

  slope_ += K[0] * residual;
  // Must be saved before the update: Detect and the next call compare against it to see which way
  // the offset moves.
  prevOffset_ = offset_;
  offset_ += K[1] * residual;
  Detect(tsDelta);
}

// Learning stops while the offset is large, so that congestion is not absorbed as noise. The
// exponent makes the decay follow time, not frame count: alpha 0.01 keeps 0.99 at a 33.3 ms period
// and 0.99 squared at 66.7 ms.
void OveruseDetector::UpdateNoiseEstimate(double residual, double tsDelta, bool stableState) {
  if (!stableState) return;
  const double alpha = numOfDeltas_ > kSettledDeltas ? kNoiseAlphaSettled : kNoiseAlpha;
  const double beta = std::pow(1 - alpha, tsDelta * 30.0 / 1000.0);
  avgNoise_ = beta * avgNoise_ + (1 - beta) * residual;
  varNoise_ = beta * varNoise_ + (1 - beta) * (avgNoise_ - residual) * (avgNoise_ - residual);
  if (varNoise_ < kNoiseVarianceFloor) varNoise_ = kNoiseVarianceFloor;
}

// Overuse must last, underuse is reported at once. At 33.3 ms per frame the timer reads 16.7, 50,
// 83.3 and 116.7 ms, so the fourth frame in a row above the threshold signals overuse, provided
// the offset is not falling. Until then the previous hypothesis stands.
BandwidthUsage OveruseDetector::Detect(double tsDelta) {
  if (numOfDeltas_ < 2) return kBwNormal;
  const double T = std::min<int>(numOfDeltas_, kDeltaCountCap) * offset_;
  if (std::fabs(static_cast<float>(T)) > threshold_) {
    if (offset_ > 0) {
      if (timeOverUsing_ == -1) {
        timeOverUsing_ = tsDelta / 2;
      } else {
        timeOverUsing_ += tsDelta;
      }
      // The count stops a single long gap, such as 250 ms giving 125 ms at once, from signalling
      // alone.
      ++overUseCounter_;
      if (timeOverUsing_ > kOverUsingTimeThreshold && overUseCounter_ > 1 &&
          offset_ >= prevOffset_) {
        timeOverUsing_ = 0;
        overUseCounter_ = 0;
        hypothesis_ = kBwOverusing;
      }
    } else {
      timeOverUsing_ = -1;
      overUseCounter_ = 0;
      hypothesis_ = kBwUnderusing;
    }
  } else {
    timeOverUsing_ = -1;
    overUseCounter_ = 0;
    hypothesis_ = kBwNormal;
  }
  return hypothesis_;
}

}  // namespace tessaromedia
