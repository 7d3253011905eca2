/*
 * Computes the requested bit rate of one stream in two steps: Update stores an input, and
 * UpdateRate consumes it once, so a call without a new input returns the rate unchanged. Each
 * computation first lets the verdict move the state, then holds, raises or lowers the rate, and
 * finally checks it against what arrives. The incoming rate seen at over-use is remembered in
 * kbit/s, while the other rates are in bits/s; where the incoming rate lies relative to it selects
 * the region, which sets both beta and the speed of growth. All times must come from one
 * non-negative time line, as -1 marks a time not yet set.
 */
#include "module/rtp_rtcp/source/RemoteRateControl.h"

#include <algorithm>
#include <cmath>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr int64_t kInitializationTimeMs = 1000;
constexpr float kChangePeriodSmoothing = 0.9f;
constexpr uint32_t kResponseTimeExtraMs = 300;  // 10 frames of 33 ms
constexpr uint32_t kAdditiveIncrease = 1000;   // bits/s added to every increase
constexpr double kMinIncreaseFactor = 1.005;
constexpr double kMaxIncreaseFactor = 1.3;
// Growth over a long pause is held here: the power would overflow, and the region step then makes
// inf - inf. Halved near the maximum it still takes any rate the control holds (27 kbit/s and
// up) past the maximum, where the caller stops it.
constexpr double kMaxIncreaseOverPause = 1e6;
constexpr float kBetaNearMax = 0.95f;
constexpr float kBetaDefault = 0.9f;
constexpr float kMaxRateSmoothing = 0.05f;
constexpr float kMinMaxRateVariance = 0.4f;
constexpr float kMaxMaxRateVariance = 2.5f;
constexpr uint32_t kSanityIncomingRate = 100000;
constexpr uint32_t kSanityRate = 150000;
constexpr double kSanityFactor = 1.5;

// Takes a plain integer because the state enum is private to the class; the numbers must match its
// enumerators.
const char* StateName(int32_t state) {
  switch (state) {
    case 0:
      return "HOLD";
    case 1:
      return "INCREASE";
    case 2:
      return "DECREASE";
  }
  return "";
}

const char* UsageName(BandwidthUsage usage) {
  switch (usage) {
    case kBwNormal:
      return "NORMAL";
    case kBwOverusing:
      return "OVER USING";
    case kBwUnderusing:
      return "UNDER USING";
  }
  return "";
}

}  // namespace

RemoteRateControl::RemoteRateControl() = default;

RateControlRegion RemoteRateControl::Update(const RateControlInput* input, int64_t nowMS) {
  // The wait starts at the first non-zero rate and must exceed 1000 ms. With 500000 bits/s first
  // seen at 200 ms, an input at 1200 ms is still too early, and one at 1300 ms makes 500000 the
  // first estimate.
  if (!_initializedBitRate && input->_incomingBitRate > 0) {
    if (_timeFirstIncomingEstimate < 0) {
      _timeFirstIncomingEstimate = nowMS;
    } else if (nowMS - _timeFirstIncomingEstimate > kInitializationTimeMs) {
      _currentBitRate = input->_incomingBitRate;
      _initializedBitRate = true;
    }
  }
  if (_updated && _currentInput._bwState == kBwOverusing) {
    // An over-use verdict waiting to be acted on is kept.
    _currentInput._noiseVar = input->_noiseVar;
    // The decrease is taken from the newest rate: over-use at 600000 followed by a normal input at
    // 800000 gives 0.9 * 800000 = 720000.
    _currentInput._incomingBitRate = input->_incomingBitRate;
    return _rcRegion;
  }
  _updated = true;
  _currentInput = *input;
  Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "BWE: Incoming rate = %u kbps",
             input->_incomingBitRate / 1000);
  return _rcRegion;
}

uint32_t RemoteRateControl::UpdateRate(int64_t nowMS) {
  _currentBitRate = ChangeBitRate(_currentBitRate, _currentInput._incomingBitRate,
                                  _currentInput._noiseVar, nowMS);
  return _currentBitRate;
}

uint32_t RemoteRateControl::ChangeBitRate(uint32_t currentBitRate, uint32_t incomingBitRate,
                                          double noiseVar, int64_t nowMS) {
  if (!_updated) return _currentBitRate;
  _updated = false;
  UpdateChangePeriod(nowMS);
  // Must run before the switch, so that a verdict acts in the same computation that receives it.
  ChangeState(_currentInput, nowMS);
  const float incomingBitRateKbps = static_cast<float>(incomingBitRate) / 1000.0f;
  // The variance is stored divided by the average, so multiplying by the average restores it: 1000
  // kbit/s and 0.4 give 20 kbit/s. With no remembered maximum (-1) the result is NaN; the increase
  // branch checks for that first, and the comparison in the decrease branch is then false.
  const float maxBitRateStdDevKbps = std::sqrt(_varMaxBitRate * _avgMaxBitRate);
  bool recovery = false;
  switch (_rcState) {
    case kRcHold:
      _maxHoldRate = std::max(_maxHoldRate, incomingBitRate);
      break;
    case kRcIncrease: {
      if (_avgMaxBitRate >= 0) {
        // With an average of 1000 and a deviation of 20 kbit/s, an incoming rate above 1050 counts
        // as above the maximum, and one above 1060 discards the maximum altogether.
        if (incomingBitRateKbps > _avgMaxBitRate + 3 * maxBitRateStdDevKbps) {
          ChangeRegion(kRcMaxUnknown);
          _avgMaxBitRate = -1.0f;
        } else if (incomingBitRateKbps > _avgMaxBitRate + 2.5f * maxBitRateStdDevKbps) {
          ChangeRegion(kRcAboveMax);
        }
      }
      Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "BWE: Response time: %f + %i + 10*33\n",
                 static_cast<double>(_avgChangePeriod), _rtt);
      // An average period of 1000 ms and a round trip of 100 ms give 1400 ms.
      const uint32_t responseTime =
          static_cast<uint32_t>(_avgChangePeriod + 0.5f) + _rtt + kResponseTimeExtraMs;
      const double alpha = RateIncreaseFactor(nowMS, _lastBitRateChange, responseTime, noiseVar);
      Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "BWE: _avgChangePeriod = %f ms; RTT = %u ms",
                 static_cast<double>(_avgChangePeriod), _rtt);
      // Held at the maximum before converting: after a long pause alpha grows without bound.
      const double increased = std::min(static_cast<double>(currentBitRate) * alpha + kAdditiveIncrease,
                                        static_cast<double>(_maxConfiguredBitRate));
      currentBitRate = static_cast<uint32_t>(increased);
      // If the best rate seen during the hold, times beta, beats the normal increase, the rate
      // jumps there: a hold peak of 1000000 near the maximum gives 950000. Setting `recovery`
      // exempts this jump from the sanity limit below.
      if (_maxHoldRate > 0 && _beta * static_cast<float>(_maxHoldRate) >
                                  static_cast<float>(currentBitRate)) {
        currentBitRate = static_cast<uint32_t>(_beta * static_cast<float>(_maxHoldRate));
        _avgMaxBitRate = _beta * static_cast<float>(_maxHoldRate) / 1000.0f;
        ChangeRegion(kRcNearMax);
        recovery = true;
      }
      _maxHoldRate = 0;
      Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "BWE: Increase rate to currentBitRate = %u kbps",
                 currentBitRate / 1000);
      _lastBitRateChange = nowMS;
      break;
    }
    case kRcDecrease:
      if (incomingBitRate < _minConfiguredBitRate) {
        currentBitRate = _minConfiguredBitRate;
      } else {
        const uint32_t decreased =
            static_cast<uint32_t>(_beta * static_cast<float>(incomingBitRate) + 0.5f);
        // A decrease must never raise the rate. At a current rate of 500000 with 800000 arriving,
        // beta times the incoming rate is higher, so the rate stays, or drops to beta times the
        // remembered maximum if that is lower.
        if (decreased > currentBitRate) {
          uint32_t bounded = decreased;
          if (_rcRegion != kRcMaxUnknown && _avgMaxBitRate >= 0) {
            bounded = static_cast<uint32_t>(_beta * _avgMaxBitRate * 1000 + 0.5f);
          }
          currentBitRate = std::min(bounded, currentBitRate);
        } else {
          currentBitRate = decreased;
        }
        // Comes after the new rate is computed, so this decrease still uses the old region's beta:
        // 0.9 the first time, 0.95 when already near the maximum.
        ChangeRegion(kRcNearMax);
        // A rate this far below the remembered maximum means the old value no longer fits.
        // Clearing it makes the update below start again from the incoming rate instead of
        // averaging.
        if (incomingBitRateKbps < _avgMaxBitRate - 3 * maxBitRateStdDevKbps) {
          _avgMaxBitRate = -1.0f;
        }
        UpdateMaxBitRateEstimate(incomingBitRateKbps);
        Trace::Add(kLevelStream, kModuleRtpRtcp, -1,
                   "BWE: Decrease rate to currentBitRate = %u kbps", currentBitRate / 1000);
      }
      // A decrease happens once per over-use verdict.
      ChangeState(kRcHold);
      _lastBitRateChange = nowMS;
      break;
  }
  // The whole step is dropped rather than trimmed: at 300000 with 200000 arriving, an increase to
  // 301000 exceeds 1.5 times the incoming rate, so 300000 stays. Low rates are exempt.
  if (!recovery && (incomingBitRate > kSanityIncomingRate || currentBitRate > kSanityRate) &&
      currentBitRate > kSanityFactor * incomingBitRate) {
    // Never ask for far more than arrives.
    currentBitRate = _currentBitRate;
    _lastBitRateChange = nowMS;
  }
  return currentBitRate;
}

double RemoteRateControl::RateIncreaseFactor(int64_t nowMs, int64_t lastMs,
                                             uint32_t reactionTimeMs, double noiseVar) const {
  constexpr double kB = 0.0407;
  constexpr double kC = 0.0025;
  constexpr double kReactionScale = 0.85;
  constexpr double kNoiseScale = -6.152433425160698;
  constexpr double kNoiseOffset = 800;
  // A growth factor per second that falls as response time or noise rises. At 1400 ms and zero
  // noise the exponent is 0.0025 * (1190 - 800) = 0.975, giving about 1.016.
  double alpha =
      kMinIncreaseFactor +
      kB / (1 + std::exp(kC * (kReactionScale * reactionTimeMs - (kNoiseScale * noiseVar + kNoiseOffset))));
  alpha = std::clamp(alpha, kMinIncreaseFactor, kMaxIncreaseFactor);
  Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "BWE: alpha = %f", alpha);
  if (lastMs > -1) {
    const double seconds = static_cast<double>(std::max<int64_t>(nowMs - lastMs, 0)) / 1000.0;
    alpha = std::min(std::pow(alpha, seconds), kMaxIncreaseOverPause);
  }
  // The region scales the growth of the whole interval. Over one second, 1.016 becomes 1.008 near
  // the maximum and 1.048 while no maximum is known.
  if (_rcRegion == kRcNearMax) {
    alpha = alpha - (alpha - 1.0) / 2.0;  // half the growth near the remembered maximum
  } else if (_rcRegion == kRcMaxUnknown) {
    alpha = alpha + (alpha - 1.0) * 2.0;  // faster while no maximum is known
  }
  return alpha;
}

// Runs once per consumed input. The first call counts as a period of 0, taking the average from
// 1000 to 900 ms; a following period of 1000 ms makes it 910.
void RemoteRateControl::UpdateChangePeriod(int64_t nowMs) {
  int64_t changePeriod = 0;
  // A step back counts as no time, and a pause beyond 24 days as 24 days: the average then stays
  // within the unsigned range of the response time it gives.
  if (_lastChangeMs > -1) changePeriod = std::clamp<int64_t>(nowMs - _lastChangeMs, 0, INT32_MAX);
  _lastChangeMs = nowMs;
  _avgChangePeriod = kChangePeriodSmoothing * _avgChangePeriod +
                     (1 - kChangePeriodSmoothing) * static_cast<float>(changePeriod);
}

void RemoteRateControl::UpdateMaxBitRateEstimate(float incomingBitRateKbps) {
  if (_avgMaxBitRate == -1.0f) {
    _avgMaxBitRate = incomingBitRateKbps;
  } else {
    _avgMaxBitRate =
        (1 - kMaxRateSmoothing) * _avgMaxBitRate + kMaxRateSmoothing * incomingBitRateKbps;
  }
  // The floor of 1 kbit/s keeps the division below from blowing up at tiny averages.
  const float norm = std::max(_avgMaxBitRate, 1.0f);
  const float deviation = _avgMaxBitRate - incomingBitRateKbps;
  _varMaxBitRate = (1 - kMaxRateSmoothing) * _varMaxBitRate +
                   kMaxRateSmoothing * deviation * deviation / norm;
  // At an average of 1000 kbit/s these bounds keep the deviation between 20 and 50 kbit/s, so the
  // region thresholds neither collapse onto the average nor drift far from it.
  _varMaxBitRate = std::clamp(_varMaxBitRate, kMinMaxRateVariance, kMaxMaxRateVariance);
}

void RemoteRateControl::ChangeState(const RateControlInput& input, int64_t nowMs) {
  switch (input._bwState) {
    case kBwNormal:
      if (_rcState == kRcHold) {
        // Time spent holding must not count as growth: the first increase after a hold covers zero
        // seconds and adds only the fixed 1000 bits/s.
        _lastBitRateChange = nowMs;
        ChangeState(kRcIncrease);
      }
      break;
    case kBwOverusing:
      if (_rcState != kRcDecrease) ChangeState(kRcDecrease);
      break;
    case kBwUnderusing:
      ChangeState(kRcHold);
      break;
  }
}

void RemoteRateControl::ChangeState(RateControlState newState) {
  _cameFromState = _rcState;
  _rcState = newState;
  Trace::Add(kLevelStream, kModuleRtpRtcp, -1, "\t%s => %s due to %s\n",
             StateName(_cameFromState), StateName(_rcState), UsageName(_currentInput._bwState));
}

// Region and beta must change together, so set the region only through here.
void RemoteRateControl::ChangeRegion(RateControlRegion region) {
  _rcRegion = region;
  _beta = region == kRcNearMax ? kBetaNearMax : kBetaDefault;
}

}  // namespace tessaromedia
