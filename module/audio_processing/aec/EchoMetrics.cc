/*
 * Turns frame powers and adapted filters into echo statistics. AddFrame sums powers over a block
 * and feeds four running statistics when the block is full; AddFilter adds a delay estimate to a
 * bounded queue from time to time. Get and GetDelay only read what has been gathered, and the two
 * halves can be reset separately.
 */
#include "module/audio_processing/aec/EchoMetrics.h"

#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tessaromedia {

namespace {

// Frames summed into one metrics value.
constexpr int kBlockFrames = 50;
// A frame counts only while the far end is above this power (-60 dBFS).
constexpr double kFarActivePower = 32768.0 * 32768.0 * 1e-6;
// The floor of the powers compared, so that silence gives finite values.
constexpr double kPowerFloor = 1.0;
constexpr int kFilterEveryFrames = 10;
constexpr size_t kDelayEstimates = 50;

double Db(double numerator, double denominator) {
  return 10.0 * std::log10(std::max(numerator, kPowerFloor) / std::max(denominator, kPowerFloor));
}

}  // namespace

EchoMetrics::EchoMetrics() { Reset(); }

void EchoMetrics::Reset() {
  ResetEcho();
  ResetDelay();
}

void EchoMetrics::ResetEcho() {
  for (Running* running : {&erl_, &erle_, &rerl_, &aNlp_}) *running = Running{};
  block_ = {};
  blockFrames_ = 0;
}

void EchoMetrics::ResetDelay() {
  filterCountdown_ = 0;
  delays_.clear();
}

// The average comes from the unrounded sum, so rounding errors do not build up. The first value
// sets both extremes, as comparing with the initial zeros would distort them.
void EchoMetrics::Running::Add(double value) {
  const int rounded = static_cast<int>(std::lround(value));
  statistic.instant = rounded;
  if (count == 0) {
    statistic.maximum = rounded;
    statistic.minimum = rounded;
  } else {
    statistic.maximum = std::max(statistic.maximum, rounded);
    statistic.minimum = std::min(statistic.minimum, rounded);
  }
  sum += value;
  ++count;
  statistic.average = static_cast<int>(std::lround(sum / count));
}

void EchoMetrics::AddFrame(const FramePowers& powers) {
  // Quiet frames are skipped without ending the block, so fifty active frames may span more than
  // half a second.
  if (powers.far < kFarActivePower) return;
  block_.far += powers.far;
  block_.near += powers.near;
  block_.linear += powers.linear;
  block_.output += powers.output;
  if (++blockFrames_ < kBlockFrames) return;
  // Microphone power at a hundredth of the far end's gives an echo return loss of 20 dB.
  const double erl = Db(block_.far, block_.near);
  const double erle = Db(block_.near, block_.output);
  erl_.Add(erl);
  erle_.Add(erle);
  rerl_.Add(erl + erle);
  aNlp_.Add(Db(block_.linear, block_.output));
  block_ = {};
  blockFrames_ = 0;
}

void EchoMetrics::AddFilter(SpeexEchoState_* filter, int64_t lagSamples, int perMs) {
  if (filter == nullptr || perMs <= 0) return;
  // The countdown lets one call through and holds back the next nine. Calls without a filter do
  // not count.
  if (filterCountdown_-- > 0) return;
  filterCountdown_ = kFilterEveryFrames - 1;
  int size = 0;
  speex_echo_ctl(filter, SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &size);
  if (size <= 0) return;
  std::vector<spx_int32_t> taps(static_cast<size_t>(size));
  speex_echo_ctl(filter, SPEEX_ECHO_GET_IMPULSE_RESPONSE, taps.data());
  size_t peak = 0;
  // The strict comparison keeps the earliest of equal peaks, and the magnitudes are taken in 64
  // bits so that the lowest 32-bit value has one.
  for (size_t i = 1; i < taps.size(); ++i) {
    if (std::llabs(taps[i]) > std::llabs(taps[peak])) peak = i;
  }
  if (taps[peak] == 0) return;  // not adapted yet
  // At 16 samples per ms, a lag of 1088 and a peak at tap 512 give 1600 samples, or 100 ms.
  delays_.push_back(static_cast<int>((lagSamples + static_cast<int64_t>(peak)) / perMs));
  if (delays_.size() > kDelayEstimates) delays_.pop_front();
}

void EchoMetrics::Get(EchoCancellation::Metrics& metrics) const {
  metrics.echo_return_loss = erl_.statistic;
  metrics.echo_return_loss_enhancement = erle_.statistic;
  metrics.residual_echo_return_loss = rerl_.statistic;
  metrics.a_nlp = aNlp_.statistic;
}

bool EchoMetrics::GetDelay(int& medianMs, int& stdMs) const {
  if (delays_.empty()) return false;
  std::vector<int> sorted(delays_.begin(), delays_.end());
  // Only the middle element needs its sorted place. With an even count this is the upper of the
  // two middle values: 40 and 60 give 60.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  medianMs = sorted[sorted.size() / 2];
  double sum = 0;
  for (int d : delays_) sum += d;
  const double mean = sum / static_cast<double>(delays_.size());
  double squares = 0;
  for (int d : delays_) squares += (d - mean) * (d - mean);
  stdMs = static_cast<int>(std::lround(std::sqrt(squares / static_cast<double>(delays_.size()))));
  return true;
}

}  // namespace tessaromedia
