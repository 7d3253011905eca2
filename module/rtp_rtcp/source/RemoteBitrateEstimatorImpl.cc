/*
 * Feeds each packet to its stream's bit rate counter and over-use detector, and turns their
 * readings into an estimate when the detector newly reports over-use or a caller asks for an
 * update. An update passes verdict, rate and noise variance to the stream's rate control, tells
 * the observer, and hands the threshold region back to the detector. The entry points take the
 * lock; the methods ending in Locked rely on their caller holding it.
 */
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"

#include <cassert>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

// A limit of zero becomes one, because StreamLocked would otherwise try to evict from an empty
// map.
RemoteBitrateEstimatorImpl::RemoteBitrateEstimatorImpl(RemoteBitrateObserver* observer,
                                                       size_t maxStreams)
    : observer_(observer),
      maxStreams_(maxStreams > 0 ? maxStreams : 1),
      crit_(CriticalSectionWrapper::CreateCriticalSection()) {
  assert(observer_ != nullptr);
}

// Defined here because unique_ptr needs the complete CriticalSectionWrapper to delete it, and the
// header only forward-declares that type.
RemoteBitrateEstimatorImpl::~RemoteBitrateEstimatorImpl() = default;

RemoteBitrateEstimatorImpl::BitrateControls& RemoteBitrateEstimatorImpl::StreamLocked(
    uint32_t ssrc, int64_t now) {
  auto it = bitrateControls_.find(ssrc);
  if (it != bitrateControls_.end()) return it->second;
  if (bitrateControls_.size() >= maxStreams_) {
    // On a tie the lower SSRC goes, since the map is ordered and the comparison is strict.
    auto silent = bitrateControls_.begin();
    for (auto candidate = bitrateControls_.begin(); candidate != bitrateControls_.end();
         ++candidate) {
      if (candidate->second.lastPacketMs < silent->second.lastPacketMs) silent = candidate;
    }
    bitrateControls_.erase(silent);
  }
  BitrateControls& controls = bitrateControls_[ssrc];
  controls.lastPacketMs = now;
  return controls;
}

void RemoteBitrateEstimatorImpl::IncomingPacket(uint32_t ssrc, int32_t packetSize,
                                                int64_t arrivalTime, uint32_t rtpTimestamp) {
  CriticalSectionScoped cs(crit_.get());
  // Only the low 32 bits are used. The unwrapped time keeps growing past the wrap, so lastPacketMs
  // stays comparable between streams, which eviction needs.
  const int64_t arrivalMs = clock_.Unwrap(static_cast<uint32_t>(arrivalTime));
  BitrateControls& controls = StreamLocked(ssrc, arrivalMs);
  controls.lastPacketMs = arrivalMs;
  controls.incomingBitrate.AddPacket(static_cast<uint32_t>(packetSize), arrivalMs);
  // Read before Update, which can change it. Only the step into over-use triggers an estimate
  // here; while over-use lasts, further ones wait for UpdateStreamEstimate.
  const BandwidthUsage priorState = controls.overUseDetector.Hypothesis();
  controls.overUseDetector.Update(static_cast<uint16_t>(packetSize), rtpTimestamp, arrivalMs);
  if (priorState != kBwOverusing && controls.overUseDetector.Hypothesis() == kBwOverusing) {
    // Over-use is answered at once, not at the next report.
    UpdateEstimateLocked(ssrc, controls, arrivalMs);
  }
}

void RemoteBitrateEstimatorImpl::UpdateStreamEstimate(uint32_t ssrc, int64_t time) {
  CriticalSectionScoped cs(crit_.get());
  const int64_t nowMs = clock_.Unwrap(static_cast<uint32_t>(time));
  auto it = bitrateControls_.find(ssrc);
  if (it == bitrateControls_.end()) return;
  UpdateEstimateLocked(ssrc, it->second, nowMs);
}

void RemoteBitrateEstimatorImpl::UpdateEstimateLocked(uint32_t ssrc, BitrateControls& controls,
                                                      int64_t time) {
  RateControlInput input;
  input._bwState = controls.overUseDetector.Hypothesis();
  input._incomingBitRate = controls.incomingBitrate.Rate(time);
  input._noiseVar = controls.overUseDetector.NoiseVariance();
  // The region as it stood before UpdateRate, so a change UpdateRate makes reaches the detector
  // with the next update.
  const RateControlRegion region = controls.remoteRateControl.Update(&input, time);
  const uint32_t rate = controls.remoteRateControl.UpdateRate(time);
  if (controls.remoteRateControl.HasValidEstimate()) observer_->UpdateBitrateEstimate(ssrc, rate);
  controls.overUseDetector.SetRegion(region);
}

// Reaches only the streams already in the map; one added later starts with a round-trip time of 0
// until the next call.
void RemoteBitrateEstimatorImpl::SetRoundTripTime(uint32_t rtt) {
  CriticalSectionScoped cs(crit_.get());
  for (auto& [ssrc, controls] : bitrateControls_) controls.remoteRateControl.SetRoundTripTime(rtt);
}

void RemoteBitrateEstimatorImpl::RemoveStream(uint32_t ssrc) {
  CriticalSectionScoped cs(crit_.get());
  bitrateControls_.erase(ssrc);
}

bool RemoteBitrateEstimatorImpl::LatestEstimate(uint32_t ssrc, uint32_t* bitrate) const {
  CriticalSectionScoped cs(crit_.get());
  auto it = bitrateControls_.find(ssrc);
  // Until the first valid estimate the control holds a rate that started at its 30 Mbit/s maximum,
  // not a measurement, so the caller gets false and `*bitrate` is left untouched.
  if (it == bitrateControls_.end() || !it->second.remoteRateControl.HasValidEstimate()) {
    return false;
  }
  *bitrate = it->second.remoteRateControl.LatestEstimate();
  return true;
}

size_t RemoteBitrateEstimatorImpl::StreamCountForTest() const {
  CriticalSectionScoped cs(crit_.get());
  return bitrateControls_.size();
}

BandwidthUsage RemoteBitrateEstimatorImpl::HypothesisForTest(uint32_t ssrc) const {
  CriticalSectionScoped cs(crit_.get());
  auto it = bitrateControls_.find(ssrc);
  return it == bitrateControls_.end() ? kBwNormal : it->second.overUseDetector.Hypothesis();
}

bool RemoteBitrateEstimatorImpl::HasStreamForTest(uint32_t ssrc) const {
  CriticalSectionScoped cs(crit_.get());
  return bitrateControls_.count(ssrc) > 0;
}

}  // namespace tessaromedia
