/*
 * Keeps a straight line through pairs of arrival time and RTP timestamp, ts - firstTimestamp_ =
 * w_[0] * t + w_[1], with t in ms since startMs_ and w_[0] starting at 90 ticks per ms. Update
 * refines the line by recursive least squares, and ExtrapolateLocalTime solves it for t. Both
 * depend on prevTs90khz_ to recognise timestamp wraps. Updates and resets take the write lock,
 * conversions the read lock.
 */
#include "module/video_coding/main/source/VCMTimestampExtrapolator.h"

#include <algorithm>

#include "system_wrappers/interface/RWLockWrapper.h"
#include "system_wrappers/interface/ReadLockScoped.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/WriteLockScoped.h"

namespace tessaromedia {

namespace {

constexpr double kResetAfterSilenceMs = 10000;
constexpr double kWrapSpan = 4294967295.0;

}  // namespace

VCMTimestampExtrapolator::VCMTimestampExtrapolator(TickTimeBase* clock, int32_t vcmId, int32_t id)
    : rwLock_(RWLockWrapper::CreateRWLock()), vcmId_(vcmId), id_(id), clock_(clock) {
  // Reads the clock for the start time, so clock_ has to be set and usable by now.
  Reset();
}

VCMTimestampExtrapolator::~VCMTimestampExtrapolator() = default;

void VCMTimestampExtrapolator::Reset(int64_t nowMs) {
  WriteLockScoped lock(*rwLock_);
  ResetLocked(nowMs);
}

// The caller holds the write lock; Update comes here in the middle of its own locked section.
void VCMTimestampExtrapolator::ResetLocked(int64_t nowMs) {
  startMs_ = nowMs < 0 ? clock_->MillisecondTimestamp() : nowMs;
  prevMs_ = startMs_;
  firstTimestamp_ = 0;
  w_[0] = 90.0;
  w_[1] = 0;
  pP_[0][0] = 1;
  pP_[1][1] = kP11;
  pP_[0][1] = pP_[1][0] = 0;
  firstAfterReset_ = true;
  prevTs90khz_ = 0;
  wrapArounds_ = 0;
  packetCount_ = 0;
  detectorAccumulatorPos_ = 0;
  detectorAccumulatorNeg_ = 0;
}

void VCMTimestampExtrapolator::Update(int64_t tMs, uint32_t ts90khz, bool trace) {
  WriteLockScoped lock(*rwLock_);
  if (static_cast<double>(tMs - prevMs_) > kResetAfterSilenceMs) {
    ResetLocked(clock_->MillisecondTimestamp());
  } else {
    prevMs_ = tMs;
  }
  const double t = static_cast<double>(tMs - startMs_);

  // Has to be read before CheckForWrapArounds, which overwrites prevTs90khz_. After a reset it is
  // 0, so the first timestamp can't count as out of order.
  const uint32_t previousTs = prevTs90khz_;
  const int32_t wraps = CheckForWrapArounds(ts90khz);
  // An out-of-order timestamp says nothing new about the clocks.
  if (wraps == 0 && ts90khz < previousTs) return;

  if (firstAfterReset_) {
    // Puts the line exactly through the first packet: at t = 20 the offset becomes -1800 and the
    // residual 0 - 1800 + 1800 = 0.
    w_[1] = -w_[0] * t;
    firstTimestamp_ = ts90khz;
    firstAfterReset_ = false;
  }
  // After a forward wrap the raw timestamp drops by a whole span; lowering the offset by the same
  // amount keeps the residual small.
  w_[1] -= wraps * kWrapSpan;

  // In 90 kHz ticks; negative when the packet arrived later than the line predicts.
  const double residual = (static_cast<double>(ts90khz) - firstTimestamp_) - t * w_[0] - w_[1];
  // The detector is the left operand so that its sums also advance during start-up, when an alarm
  // has no effect on the fit.
  if (DelayChangeDetection(residual, trace) && packetCount_ >= kStartUpFilterDelayInPackets) {
    // A new delay: the offset becomes uncertain again so that the fit follows it.
    pP_[1][1] = kP11;
  }

  // The gain for the input (t, 1). While pP_[1][1] = 1e10 dominates, K[1] is close to 1 and the
  // offset takes up nearly the whole residual.
  const double K0 = pP_[0][0] * t + pP_[0][1];
  const double K1 = pP_[1][0] * t + pP_[1][1];
  const double denominator = kLambda + t * K0 + K1;
  const double K[2] = {K0 / denominator, K1 / denominator};
  w_[0] += K[0] * residual;
  w_[1] += K[1] * residual;
  // The new top row waits in p00 and p01 because the bottom row is still computed from the old
  // one.
  const double p00 = (pP_[0][0] - (K[0] * t * pP_[0][0] + K[0] * pP_[1][0])) / kLambda;
  const double p01 = (pP_[0][1] - (K[0] * t * pP_[0][1] + K[0] * pP_[1][1])) / kLambda;
  pP_[1][0] = (pP_[1][0] - (K[1] * t * pP_[0][0] + K[1] * pP_[1][0])) / kLambda;
  pP_[1][1] = (pP_[1][1] - (K[1] * t * pP_[0][1] + K[1] * pP_[1][1])) / kLambda;
  pP_[0][0] = p00;
  pP_[0][1] = p01;

  if (packetCount_ < kStartUpFilterDelayInPackets) ++packetCount_;
  if (trace) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, id_), "w[0]=%f w[1]=%f ts=%u tMs=%u",
               w_[0], w_[1], ts90khz, static_cast<uint32_t>(static_cast<int64_t>(t)));
  }
}

int64_t VCMTimestampExtrapolator::ExtrapolateLocalTime(uint32_t timestamp90khz) const {
  ReadLockScoped lock(*rwLock_);
  if (packetCount_ == 0) return -1;
  if (packetCount_ < kStartUpFilterDelayInPackets) {
    // With a single packet there is no fitted slope, so the nominal 90 ticks per ms apply: 3000
    // ticks later gives 33 ms later.
    return prevMs_ +
           static_cast<int64_t>(static_cast<uint32_t>(timestamp90khz - prevTs90khz_) / 90.0 + 0.5);
  }
  // A slope near zero can't be divided by.
  if (w_[0] < 1e-3) return startMs_;
  // The fit's offset holds the wraps seen so far; a timestamp asked for across a wrap the fit has
  // not seen yet is unwrapped here, or it would land 13 hours off.
  double unwrapped = timestamp90khz;
  if (prevTs90khz_ != 0) {
    if (timestamp90khz < prevTs90khz_ &&
        static_cast<int32_t>(timestamp90khz - prevTs90khz_) > 0) {
      unwrapped += kWrapSpan;
    } else if (timestamp90khz > prevTs90khz_ &&
               static_cast<int32_t>(prevTs90khz_ - timestamp90khz) > 0) {
      unwrapped -= kWrapSpan;
    }
  }
  // With w_[0] = 90 and w_[1] = -1800, a difference of 9000 ticks gives (9000 + 1800) / 90 = 120
  // ms after startMs_.
  const double timestampDiff = unwrapped - firstTimestamp_;
  return static_cast<int64_t>(static_cast<double>(startMs_) + (timestampDiff - w_[1]) / w_[0] +
                              0.5);
}

int32_t VCMTimestampExtrapolator::CheckForWrapArounds(uint32_t ts90khz) {
  int32_t wraps = 0;
  if (prevTs90khz_ != 0) {
    // A smaller number that is ahead in 32-bit arithmetic has wrapped: from 4294967000 to 1000 is
    // 1296 ticks forward. A previous value of 0 counts as none.
    if (ts90khz < prevTs90khz_ && static_cast<int32_t>(ts90khz - prevTs90khz_) > 0) {
      ++wrapArounds_;
      wraps = 1;
    } else if (ts90khz >= prevTs90khz_ && static_cast<int32_t>(prevTs90khz_ - ts90khz) > 0) {
      --wrapArounds_;
      wraps = -1;
    }
  }
  prevTs90khz_ = ts90khz;
  return wraps;
}

bool VCMTimestampExtrapolator::DelayChangeDetection(double error, bool trace) {
  // With errors capped at 7000 and a drift of 6600, one packet adds at most 400 to a sum. Passing
  // 60000 therefore takes at least 151 packets, so a single outlier can't raise the alarm.
  error = std::clamp(error, -kAccMaxError, kAccMaxError);
  detectorAccumulatorPos_ = std::max(detectorAccumulatorPos_ + error - kAccDrift, 0.0);
  detectorAccumulatorNeg_ = std::min(detectorAccumulatorNeg_ + error + kAccDrift, 0.0);
  if (detectorAccumulatorPos_ > kAlarmThreshold || detectorAccumulatorNeg_ < -kAlarmThreshold) {
    if (trace) {
      Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, id_), "g1=%f g2=%f alarm=1",
                 detectorAccumulatorPos_, detectorAccumulatorNeg_);
    }
    detectorAccumulatorPos_ = detectorAccumulatorNeg_ = 0;
    return true;
  }
  if (trace) {
    Trace::Add(kLevelDebug, kModuleVideoCoding, VCMId(vcmId_, id_), "g1=%f g2=%f alarm=0",
               detectorAccumulatorPos_, detectorAccumulatorNeg_);
  }
  return false;
}

}  // namespace tessaromedia
