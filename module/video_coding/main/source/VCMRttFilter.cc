/*
 * Turns round-trip-time samples into an average, a variance and a maximum, of which the maximum is
 * handed out. Each sample is first blended in, then checked against the result: one that looks
 * like the start of a jump is taken out of average and variance again until enough others confirm
 * it. Confirmed jumps and drifts rebuild average and maximum from the buffered samples.
 */
#include "module/video_coding/main/source/VCMRttFilter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VCMRttFilter::VCMRttFilter(int32_t vcmId, int32_t receiverId)
    : vcmId_(vcmId), receiverId_(receiverId) {
  Reset();
}

VCMRttFilter& VCMRttFilter::operator=(const VCMRttFilter& rhs) {
  if (this == &rhs) return *this;
  gotNonZeroUpdate_ = rhs.gotNonZeroUpdate_;
  avgRtt_ = rhs.avgRtt_;
  varRtt_ = rhs.varRtt_;
  maxRtt_ = rhs.maxRtt_;
  filtFactCount_ = rhs.filtFactCount_;
  jumpCount_ = rhs.jumpCount_;
  driftCount_ = rhs.driftCount_;
  std::memcpy(jumpBuf_, rhs.jumpBuf_, sizeof(jumpBuf_));
  std::memcpy(driftBuf_, rhs.driftBuf_, sizeof(driftBuf_));
  return *this;
}

void VCMRttFilter::Reset() {
  gotNonZeroUpdate_ = false;
  avgRtt_ = 0;
  varRtt_ = 0;
  maxRtt_ = 0;
  filtFactCount_ = 1;
  jumpCount_ = 0;
  driftCount_ = 0;
  std::memset(jumpBuf_, 0, sizeof(jumpBuf_));
  std::memset(driftBuf_, 0, sizeof(driftBuf_));
}

void VCMRttFilter::Update(uint32_t rttMs) {
  // Zeros before the first real sample are skipped, so they can't pull the average down.
  if (!gotNonZeroUpdate_) {
    if (rttMs == 0) return;
    gotNonZeroUpdate_ = true;
  }
  if (rttMs > kMaxRtt) rttMs = kMaxRtt;

  double filtFactor = 0;
  // The old average weighs (n - 1) / n: 0 for the first sample, which becomes the average, then
  // 1/2, 2/3 and so on up to 34/35.
  if (filtFactCount_ > 1) filtFactor = static_cast<double>(filtFactCount_ - 1) / filtFactCount_;
  ++filtFactCount_;
  if (filtFactCount_ > kFilterFactorMax) filtFactCount_ = kFilterFactorMax;

  const double oldAvg = avgRtt_;
  const double oldVar = varRtt_;
  avgRtt_ = filtFactor * avgRtt_ + (1 - filtFactor) * rttMs;
  varRtt_ = filtFactor * varRtt_ +
            (1 - filtFactor) * (rttMs - avgRtt_) * (rttMs - avgRtt_);
  if (rttMs > maxRtt_) maxRtt_ = rttMs;
  // An unconfirmed jump skips the drift check. The maximum isn't put back with the other two.
  if (!JumpDetection(rttMs) || !DriftDetection(rttMs)) {
    // The sample belongs to a jump or drift still being confirmed.
    avgRtt_ = oldAvg;
    varRtt_ = oldVar;
  }
  Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
             "RttFilter Update: sample=%u avgRtt=%f varRtt=%f maxRtt=%u", rttMs, avgRtt_, varRtt_,
             maxRtt_);
}

bool VCMRttFilter::JumpDetection(uint32_t rttMs) {
  const double diffFromAvg = avgRtt_ - rttMs;
  // Average and variance already contain the sample. With average 100, variance 0 and factor
  // 34/35, a sample of 200 gives about 102.9 and 269.6: the distance 97 exceeds 2.5 * 16.4 = 41, a
  // jump.
  if (static_cast<double>(std::trunc(std::fabs(diffFromAvg))) <= kJumpStdDevs * std::sqrt(varRtt_)) {
    jumpCount_ = 0;
    return true;
  }
  const int diffSign = diffFromAvg >= 0 ? 1 : -1;
  const int jumpCountSign = jumpCount_ >= 0 ? 1 : -1;
  // The sign holds the direction: -3 means three samples in a row above the average. One on the
  // other side starts the count again.
  if (diffSign != jumpCountSign) jumpCount_ = 0;
  if (std::abs(jumpCount_) < kDetectThreshold) {
    jumpBuf_[std::abs(jumpCount_)] = rttMs;
    jumpCount_ += diffSign;
  }
  if (std::abs(jumpCount_) >= kDetectThreshold) {
    ShortRttFilter(jumpBuf_, std::abs(jumpCount_));
    // The average now stands for five samples, so the next one weighs 1/6.
    filtFactCount_ = kDetectThreshold + 1;
    jumpCount_ = 0;
    Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_), "Detected an RTT jump");
    return true;
  }
  return false;
}

// Returns true in either case, so a drift candidate stays in the average while it is being
// counted.
bool VCMRttFilter::DriftDetection(uint32_t rttMs) {
  if (maxRtt_ - avgRtt_ > kDriftStdDevs * std::sqrt(varRtt_)) {
    if (driftCount_ < kDetectThreshold) {
      driftBuf_[driftCount_] = rttMs;
      ++driftCount_;
    }
    if (driftCount_ >= kDetectThreshold) {
      ShortRttFilter(driftBuf_, driftCount_);
      filtFactCount_ = kDetectThreshold + 1;
      driftCount_ = 0;
      Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, receiverId_),
                 "Detected an RTT drift");
    }
  } else {
    driftCount_ = 0;
  }
  return true;
}

// Leaves the variance as it is. Samples 100, 110, 120, 110, 100 give average 108 and maximum 120;
// this is how the maximum can fall.
void VCMRttFilter::ShortRttFilter(const uint32_t* buf, uint32_t length) {
  if (length == 0) return;
  maxRtt_ = 0;
  avgRtt_ = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (buf[i] > maxRtt_) maxRtt_ = buf[i];
    avgRtt_ += buf[i];
  }
  avgRtt_ /= length;
}

uint32_t VCMRttFilter::RttMs() const { return static_cast<uint32_t>(maxRtt_ + 0.5); }

}  // namespace tessaromedia
