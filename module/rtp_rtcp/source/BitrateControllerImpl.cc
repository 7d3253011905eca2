/*
 * Keeps an estimate of the send bit rate from RTCP feedback and shares it among the registered
 * observers. Receiver reports arrive through RtcpBandwidthObserverImpl, which turns sequence
 * numbers into packet counts; reports, REMB values and the periodic Process all feed
 * bandwidthEstimation_ and then call MaybeTriggerOnNetworkChanged. That tells the observers only
 * if something has changed, through NormalRateAllocation when the estimate exceeds the sum of the
 * minimums and LowRateAllocation otherwise. Observers are called with critsect_ held, and the low
 * path writes the resulting rate back to the estimator.
 */
#include "module/rtp_rtcp/source/BitrateControllerImpl.h"

#include <algorithm>
#include <vector>

#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

namespace {

constexpr int64_t kProcessIntervalMs = 25;
constexpr uint32_t kNoMaximum = 1000000000;       // a maximum sum of 0 means no limit
// Caps the estimator's lower limit when minimums are not enforced, so the estimate can fall below
// what the observers ask for: minimums of 100000 and 50000 give a limit of 10000, not 150000.
constexpr uint32_t kMinBitrateWithoutEnforce = 10000;

}  // namespace

std::unique_ptr<BitrateController> BitrateController::CreateBitrateController(
    Clock* clock, bool enforceMinBitrate) {
  return std::make_unique<BitrateControllerImpl>(clock, enforceMinBitrate);
}

// ---- RtcpBandwidthObserverImpl ----

RtcpBandwidthObserverImpl::RtcpBandwidthObserverImpl(BitrateControllerImpl* owner)
    : owner_(owner) {}

RtcpBandwidthObserverImpl::~RtcpBandwidthObserverImpl() = default;

void RtcpBandwidthObserverImpl::OnReceivedEstimatedBitrate(uint32_t bitrate) {
  owner_->OnReceivedEstimatedBitrate(bitrate);
}

void RtcpBandwidthObserverImpl::OnReceivedRtcpReceiverReport(
    uint32_t remoteSSRC, uint8_t fractionLoss, uint16_t rtt,
    uint32_t lastReceivedExtendedHighSeqNum, uint32_t /*now*/) {
  // Stays 0 for the first report of an SSRC, which has no earlier number to count from.
  int numberOfPackets = 0;
  auto it = ssrcToLastReceivedExtendedHighSeqNum_.find(remoteSSRC);
  if (it != ssrcToLastReceivedExtendedHighSeqNum_.end()) {
    // The unsigned difference holds across a wrap: from 0xFFFFFFFE to 3 is 5 packets. A number
    // lower than the last one gives a negative count.
    numberOfPackets = static_cast<int32_t>(lastReceivedExtendedHighSeqNum - it->second);
  }
  ssrcToLastReceivedExtendedHighSeqNum_[remoteSSRC] = lastReceivedExtendedHighSeqNum;
  // The report's time is the RTP module's clock, not the controller's: the controller stamps
  // the report itself, on the clock its Process runs on.
  owner_->OnReceivedRtcpReceiverReport(fractionLoss, rtt, numberOfPackets);
}

// ---- BitrateControllerImpl ----

BitrateControllerImpl::BitrateControllerImpl(Clock* clock, bool enforceMinBitrate)
    : critsect_(CriticalSectionWrapper::CreateCriticalSection()),
      enforceMinBitrate_(enforceMinBitrate),
      lastEnforceMinBitrate_(!enforceMinBitrate),
      rembSuppressor_(clock),
      clock_(clock),
      lastBitrateUpdateMs_(clock->MillisecondTimestamp()) {}

BitrateControllerImpl::~BitrateControllerImpl() = default;

std::unique_ptr<RtcpBandwidthObserver> BitrateControllerImpl::CreateRtcpBandwidthObserver() {
  return std::make_unique<RtcpBandwidthObserverImpl>(this);
}

BitrateControllerImpl::BitrateObserverConfList::iterator
BitrateControllerImpl::FindObserverConfigurationPair(const BitrateObserver* observer) {
  return std::find_if(bitrateObservers_.begin(), bitrateObservers_.end(),
                      [observer](const auto& pair) { return pair.first == observer; });
}

void BitrateControllerImpl::SetBitrateObserver(BitrateObserver* observer, uint32_t startBitrate,
                                               uint32_t minBitrate, uint32_t maxBitrate) {
  CriticalSectionScoped cs(critsect_.get());
  auto it = FindObserverConfigurationPair(observer);
  if (it != bitrateObservers_.end()) {
    *it->second = BitrateConfiguration{startBitrate, minBitrate, maxBitrate};
    uint32_t sumStartBitrate = 0;
    for (const auto& [known, configuration] : bitrateObservers_) {
      sumStartBitrate += configuration->startBitrate;
    }
    // Changed limits can raise the estimate to the sum of the start rates but not lower it: with a
    // sum of 500000, an estimate of 300000 becomes 500000 and one of 600000 is kept.
    bandwidthEstimation_.SetCurrentBitrate(
        std::max(sumStartBitrate, bandwidthEstimation_.EstimatedBitrate()));
  } else {
    bitrateObservers_.emplace_back(
        observer,
        std::make_unique<BitrateConfiguration>(
            BitrateConfiguration{startBitrate, minBitrate, maxBitrate}));
    bitrateObserversModified_ = true;
    // Only an observer that is alone in the list sets the estimate to its start rate; one that
    // joins others shares the estimate already reached.
    if (bitrateObservers_.size() == 1) bandwidthEstimation_.SetCurrentBitrate(startBitrate);
  }
  uint32_t sumMinBitrate = 0;
  uint32_t sumMaxBitrate = 0;
  for (const auto& [known, configuration] : bitrateObservers_) {
    sumMinBitrate += configuration->minBitrate;
    sumMaxBitrate += configuration->maxBitrate;
  }
  if (sumMaxBitrate == 0) sumMaxBitrate = kNoMaximum;
  if (!enforceMinBitrate_) sumMinBitrate = std::min(sumMinBitrate, kMinBitrateWithoutEnforce);
  bandwidthEstimation_.SetBitrateLimits(sumMinBitrate, sumMaxBitrate);
}

void BitrateControllerImpl::RemoveBitrateObserver(BitrateObserver* observer) {
  CriticalSectionScoped cs(critsect_.get());
  auto it = FindObserverConfigurationPair(observer);
  if (it == bitrateObservers_.end()) return;
  bitrateObservers_.erase(it);
  // The remaining observers are not told here. The flag makes the next report, REMB or Process
  // share the rate out again, even if the estimate is unchanged.
  bitrateObserversModified_ = true;
}

void BitrateControllerImpl::SetBitrateSent(uint32_t bitrateSentBps) {
  CriticalSectionScoped cs(critsect_.get());
  rembSuppressor_.SetBitrateSent(bitrateSentBps);
}

bool BitrateControllerImpl::AvailableBandwidth(uint32_t* bandwidth) const {
  // Read without critsect_, so a caller does not wait while observers are being told; the
  // estimator has its own lock.
  const uint32_t bitrate = bandwidthEstimation_.EstimatedBitrate();
  if (bitrate == 0) return false;
  *bandwidth = bitrate;
  return true;
}

int32_t BitrateControllerImpl::TimeUntilNextProcess() {
  CriticalSectionScoped cs(critsect_.get());
  const int64_t elapsed = clock_->MillisecondTimestamp() - lastBitrateUpdateMs_;
  // 10 ms after the last update this gives 15; once 25 ms or more have passed it gives 0.
  return static_cast<int32_t>(std::max<int64_t>(kProcessIntervalMs - elapsed, 0));
}

int32_t BitrateControllerImpl::Process() {
  if (TimeUntilNextProcess() > 0) return 0;
  {
    CriticalSectionScoped cs(critsect_.get());
    bandwidthEstimation_.UpdateBitrate(clock_->MillisecondTimestamp());
    MaybeTriggerOnNetworkChanged();
    // Taken after the observers have run, so the next interval starts when they are done. Reports
    // and REMB leave this time alone and do not postpone Process.
    lastBitrateUpdateMs_ = clock_->MillisecondTimestamp();
  }
  return 0;
}

void BitrateControllerImpl::OnReceivedEstimatedBitrate(uint32_t bitrate) {
  CriticalSectionScoped cs(critsect_.get());
  // A suppressed REMB leaves the estimate as it was; the call below may still have a changed
  // observer list to announce.
  if (!rembSuppressor_.SuppressRemb(bitrate)) bandwidthEstimation_.OnRemb(bitrate);
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::OnReceivedRtcpReceiverReport(uint8_t fractionLoss, uint32_t rtt,
                                                         int numberOfPackets) {
  CriticalSectionScoped cs(critsect_.get());
  bandwidthEstimation_.OnReceiverBlock(fractionLoss, rtt, numberOfPackets,
                                       clock_->MillisecondTimestamp());
  MaybeTriggerOnNetworkChanged();
}

void BitrateControllerImpl::MaybeTriggerOnNetworkChanged() {
  uint32_t bitrate = 0;
  uint8_t fractionLoss = 0;
  int64_t rtt = 0;
  bandwidthEstimation_.GetEstimate(&bitrate, &fractionLoss, &rtt);
  // lastEnforceMinBitrate_ is constructed as the opposite of enforceMinBitrate_, so the first call
  // gets past this check whatever the estimate.
  if (!bitrateObserversModified_ && bitrate == lastBitrateBps_ &&
      fractionLoss == lastFractionLoss_ && rtt == lastRtt_ &&
      lastEnforceMinBitrate_ == enforceMinBitrate_) {
    return;
  }
  // Saved before the observers are told, because one of them may call back in on this thread. A
  // nested call then compares with the new values, and a change to the list made meanwhile sets
  // the flag again instead of being cleared afterwards.
  lastBitrateBps_ = bitrate;
  lastFractionLoss_ = fractionLoss;
  lastRtt_ = rtt;
  lastEnforceMinBitrate_ = enforceMinBitrate_;
  bitrateObserversModified_ = false;
  OnNetworkChanged(bitrate, fractionLoss, static_cast<uint32_t>(rtt));
}

void BitrateControllerImpl::OnNetworkChanged(uint32_t bitrate, uint8_t fractionLoss,
                                             uint32_t rtt) {
  // Also keeps NormalRateAllocation from dividing by zero.
  if (bitrateObservers_.empty()) return;
  uint32_t sumMinBitrates = 0;
  for (const auto& [observer, configuration] : bitrateObservers_) {
    sumMinBitrates += configuration->minBitrate;
  }
  if (bitrate > sumMinBitrates) {
    NormalRateAllocation(bitrate, fractionLoss, rtt, sumMinBitrates);
  } else {
    LowRateAllocation(bitrate, fractionLoss, rtt, sumMinBitrates);
  }
}

// Gives each observer its minimum plus an equal part of the surplus, up to its maximum. With
// 500000 to share, minimums 100000 and 50000 and maximums 200000 and 1000000, the surplus part is
// 175000 each. The first could get 275000 but stops at 200000; its spare 75000 goes to the second,
// which gets 50000 + 175000 + 75000 = 300000.
void BitrateControllerImpl::NormalRateAllocation(uint32_t bitrate, uint8_t fractionLoss,
                                                 uint32_t rtt, uint32_t sumMinBitrates) {
  uint32_t numberOfObservers = static_cast<uint32_t>(bitrateObservers_.size());
  uint32_t bitrateWhenAllHaveMin = (bitrate - sumMinBitrates) / numberOfObservers;
  // Smallest maximum first, registration order among equals: what one cannot take is shared by
  // those after it.
  std::vector<std::pair<uint32_t, ObserverConfiguration>> byMaximum;
  for (const auto& [observer, configuration] : bitrateObservers_) {
    byMaximum.emplace_back(configuration->maxBitrate,
                           ObserverConfiguration{observer, configuration->minBitrate});
  }
  std::stable_sort(byMaximum.begin(), byMaximum.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [maxBitrate, configuration] : byMaximum) {
    // Now counts the observers still to come, among whom a spare amount is divided. For the last
    // one it is 0, and what that one cannot take stays unused.
    --numberOfObservers;
    const uint32_t allowance = configuration.minBitrate + bitrateWhenAllHaveMin;
    if (maxBitrate < allowance) {
      configuration.observer->OnNetworkChanged(maxBitrate, fractionLoss, rtt);
      if (numberOfObservers > 0) {
        bitrateWhenAllHaveMin += (allowance - maxBitrate) / numberOfObservers;
      }
    } else {
      configuration.observer->OnNetworkChanged(allowance, fractionLoss, rtt);
    }
  }
}

void BitrateControllerImpl::LowRateAllocation(uint32_t bitrate, uint8_t fractionLoss,
                                              uint32_t rtt, uint32_t sumMinBitrates) {
  // A copy: an observer may change the observer list while it is told.
  std::vector<ObserverConfiguration> observers;
  for (const auto& [observer, configuration] : bitrateObservers_) {
    observers.push_back({observer, configuration->minBitrate});
  }
  if (enforceMinBitrate_) {
    for (const ObserverConfiguration& configuration : observers) {
      configuration.observer->OnNetworkChanged(configuration.minBitrate, fractionLoss, rtt);
    }
    // The minimums may add up to more than the estimate, so the estimator is moved up to what was
    // handed out: 120000 becomes 150000 for minimums of 100000 and 50000.
    bandwidthEstimation_.SetCurrentBitrate(sumMinBitrates);
    return;
  }
  // Without enforcement the list order decides: of 120000, an observer with minimum 100000 gets it
  // in full, the next with 50000 gets the remaining 20000, and later ones are told 0.
  uint32_t remaining = bitrate;
  for (const ObserverConfiguration& configuration : observers) {
    const uint32_t share = std::min(remaining, configuration.minBitrate);
    configuration.observer->OnNetworkChanged(share, fractionLoss, rtt);
    remaining -= share;
  }
  bandwidthEstimation_.SetCurrentBitrate(bitrate);
}

}  // namespace tessaromedia
