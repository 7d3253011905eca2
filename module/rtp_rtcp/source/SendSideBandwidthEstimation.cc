/*
 * Keeps one send bitrate and moves it by the loss and round-trip time of receiver reports, within
 * the latest REMB and the configured limits. Reports and plain updates both end in
 * UpdateBitrateLocked, which jumps to the REMB early on, or else grows, holds or cuts the rate by
 * loss. Public methods take the lock and the private ones rely on it being held. SetBitrateLimits
 * has to come first: both limits start at 0, and ClampBitrate then returns 0.
 */
#include "module/rtp_rtcp/source/SendSideBandwidthEstimation.h"

#include <algorithm>
#include <cmath>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr int64_t kStartPhaseMs = 2000;
constexpr int64_t kBitrateHistoryWindowMs = 1000;
constexpr int kMinPacketsPerLossReport = 20;
// Both limits are in 1/256: 5 is 1.95 % and 26 is 10.2 %. From 6 to 26 the rate is held.
constexpr uint8_t kLowLossLimit = 5;    // under 2 %: grow
constexpr uint8_t kHighLossLimit = 26;  // over 10 %: cut
constexpr double kIncreaseFactor = 1.08;
constexpr uint32_t kAdditiveIncrease = 1000;
constexpr int64_t kDecreaseIntervalExtraMs = 300;
constexpr double kLossDenominator = 512.0;
constexpr double kTfrcPacketBytes = 1000.0;

}  // namespace

SendSideBandwidthEstimation::SendSideBandwidthEstimation()
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

SendSideBandwidthEstimation::~SendSideBandwidthEstimation() = default;

// Stored as given; the limits and the REMB are applied at the next update or REMB.
void SendSideBandwidthEstimation::SetCurrentBitrate(uint32_t bitrate) {
  CriticalSectionScoped cs(critsect_.get());
  bitrate_ = bitrate;
}

void SendSideBandwidthEstimation::SetBitrateLimits(uint32_t minBitrate, uint32_t maxBitrate) {
  CriticalSectionScoped cs(critsect_.get());
  minBitrateConfigured_ = minBitrate;
  maxBitrateConfigured_ = maxBitrate;
}

uint32_t SendSideBandwidthEstimation::EstimatedBitrate() const {
  CriticalSectionScoped cs(critsect_.get());
  return bitrate_;
}

void SendSideBandwidthEstimation::GetEstimate(uint32_t* bitrate, uint8_t* fractionLoss,
                                              int64_t* rtt) const {
  CriticalSectionScoped cs(critsect_.get());
  *bitrate = bitrate_;
  *fractionLoss = lastFractionLoss_;
  *rtt = lastRoundTripTimeMs_;
}

// A cap below the current rate takes effect at once, while a higher one only leaves room for later
// updates to grow.
void SendSideBandwidthEstimation::OnRemb(uint32_t bitrate) {
  CriticalSectionScoped cs(critsect_.get());
  bweIncomingBitrate_ = bitrate;
  bitrate_ = ClampBitrate(bitrate_);
}

void SendSideBandwidthEstimation::OnReceiverBlock(uint8_t fractionLoss, uint32_t rtt,
                                                  int numberOfPackets, int64_t nowMs) {
  CriticalSectionScoped cs(critsect_.get());
  nowMs = clock_.Unwrap(static_cast<uint32_t>(nowMs));
  // Set even when the block is too small to give a loss figure, so the start phase runs from the
  // very first report.
  if (firstReportTimeMs_ == -1) firstReportTimeMs_ = nowMs;
  lastRoundTripTimeMs_ = rtt;
  // A block without new packets keeps the previous loss and still triggers an update.
  if (numberOfPackets > 0) {
    // Loss is averaged over at least 20 packets, weighted by packets.
    accumulateLostPacketsQ8_ += static_cast<int64_t>(fractionLoss) * numberOfPackets;
    accumulateExpectedPackets_ += numberOfPackets;
    // With too few packets the sums carry over to the next block and the rate is left alone. Ten
    // packets at 0 and ten at 52 give 520 / 20 = 26.
    if (accumulateExpectedPackets_ < kMinPacketsPerLossReport) return;
    lastFractionLoss_ =
        static_cast<uint8_t>(accumulateLostPacketsQ8_ / accumulateExpectedPackets_);
    accumulateLostPacketsQ8_ = 0;
    accumulateExpectedPackets_ = 0;
  }
  timeLastReceiverBlockMs_ = nowMs;
  UpdateBitrateLocked(nowMs);
}

bool SendSideBandwidthEstimation::InStartPhase(int64_t nowMs) const {
  return firstReportTimeMs_ == -1 || nowMs - firstReportTimeMs_ < kStartPhaseMs;
}

void SendSideBandwidthEstimation::UpdateBitrate(int64_t nowMs) {
  CriticalSectionScoped cs(critsect_.get());
  UpdateBitrateLocked(clock_.Unwrap(static_cast<uint32_t>(nowMs)));
}

void SendSideBandwidthEstimation::UpdateBitrateLocked(int64_t nowMs) {
  if (TrustRembAtStart() && lastFractionLoss_ == 0 && InStartPhase(nowMs) &&
      bweIncomingBitrate_ > bitrate_) {
    // The receiver knows the path before any loss tells us.
    bitrate_ = ClampBitrate(bweIncomingBitrate_);
    // Older, lower rates would hold back the next growth step, which starts from the lowest entry.
    minBitrateHistory_.clear();
    minBitrateHistory_.emplace_back(nowMs, bitrate_);
    return;
  }
  // Always leaves an entry, so front() below is valid. An update at 0 ms with a rate of 100000
  // gives 109000, and one at 500 ms gives 109000 again; at 1000 ms the first entry has expired and
  // the result is 118720.
  RecordBitrateHistory(nowMs);
  if (timeLastReceiverBlockMs_ != 0) {
    if (lastFractionLoss_ <= kLowLossLimit) {
      // Grow from the lowest rate of the last second, so that one report's growth is not
      // stacked on another's before the receiver could see it.
      bitrate_ = static_cast<uint32_t>(
                     static_cast<double>(minBitrateHistory_.front().second) * kIncreaseFactor +
                     0.5) +
                 kAdditiveIncrease;
    } else if (lastFractionLoss_ > kHighLossLimit &&
               nowMs - timeLastDecreaseMs_ >= lastRoundTripTimeMs_ + kDecreaseIntervalExtraMs) {
      // A round trip of 200 ms keeps cuts at least 500 ms apart.
      timeLastDecreaseMs_ = nowMs;
      // Cuts by half the loss fraction: a loss of 64 turns 800000 into 800000 x 448 / 512 =
      // 700000.
      bitrate_ = static_cast<uint32_t>(static_cast<double>(bitrate_) *
                                       (kLossDenominator - lastFractionLoss_) / kLossDenominator);
      // The TFRC rate is a floor for the cut; it is 0, and so without effect, when the round-trip
      // time is 0.
      bitrate_ = std::max(bitrate_, TfrcBitrate(lastRoundTripTimeMs_, lastFractionLoss_));
    }
  }
  bitrate_ = ClampBitrate(bitrate_);
}

// Keeps the rates rising from front to back, so the front is the lowest of the window. An entry at
// or above the current rate can go, because the new one is no higher and expires later.
void SendSideBandwidthEstimation::RecordBitrateHistory(int64_t nowMs) {
  while (!minBitrateHistory_.empty() &&
         nowMs - minBitrateHistory_.front().first + 1 > kBitrateHistoryWindowMs) {
    minBitrateHistory_.pop_front();
  }
  while (!minBitrateHistory_.empty() && bitrate_ <= minBitrateHistory_.back().second) {
    minBitrateHistory_.pop_back();
  }
  minBitrateHistory_.emplace_back(nowMs, bitrate_);
}

// The minimum is applied last, so it wins over both the REMB and the maximum.
uint32_t SendSideBandwidthEstimation::ClampBitrate(uint32_t bitrate) const {
  if (bweIncomingBitrate_ > 0 && bitrate > bweIncomingBitrate_) bitrate = bweIncomingBitrate_;
  if (bitrate > maxBitrateConfigured_) bitrate = maxBitrateConfigured_;
  if (bitrate < minBitrateConfigured_) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, -1,
               "Estimated available bandwidth (%u kbps) is below configured min bitrate (%u "
               "kbps). ",
               bitrate / 1000, minBitrateConfigured_ / 1000);
    bitrate = minBitrateConfigured_;
  }
  return bitrate;
}

uint32_t SendSideBandwidthEstimation::TfrcBitrate(int64_t rtt, uint8_t fractionLoss) {
  // Either zero would make the divisor below zero.
  if (rtt == 0 || fractionLoss == 0) return 0;
  const double R = static_cast<double>(rtt) / 1000.0;
  const double b = 1;
  const double tRto = 4.0 * R;
  const double p = static_cast<double>(fractionLoss) / 255.0;
  // In bytes per second: 200 ms and a loss of 51 give p = 0.2 and about 2683, or some 21460 bits
  // per second.
  const double X =
      kTfrcPacketBytes / (R * std::sqrt(2 * b * p / 3) +
                          tRto * (3 * std::sqrt(3 * b * p / 8) * p * (1 + 32 * p * p)));
  return static_cast<uint32_t>(X * 8);
}

}  // namespace tessaromedia
