#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "module/rtp_rtcp/source/BitRateStats.h"
#include "module/rtp_rtcp/source/OveruseDetector.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimator.h"
#include "module/rtp_rtcp/source/RemoteRateControl.h"
#include "module/rtp_rtcp/source/RtpClock.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// The receive-side bandwidth estimate of a video channel group, one per remote SSRC: per stream
// a two-second incoming bit rate, an over-use detector and a rate control. An over-use verdict
// updates the stream's estimate at once; otherwise the modules ask at RTCP time. Every valid
// estimate goes to the observer (the REMB object).
//
// Times are the modules' 32-bit clock readings (widened); the estimator follows them across the
// clock's wrap on a 64-bit time line of its own, which all its streams share.
//
// At most `maxStreams` streams are followed: a new SSRC beyond them replaces the stream that has
// been silent longest, so a peer cycling SSRCs cannot grow the map.
//
// Any thread; one recursive lock serialises everything, and the observer is called with it held
// (it may call the estimator again on the same thread).
class RemoteBitrateEstimatorImpl : public RemoteBitrateEstimator {
 public:
  static constexpr size_t kDefaultMaxStreams = 16;

  // `observer` must not be null and must outlive the estimator.
  explicit RemoteBitrateEstimatorImpl(RemoteBitrateObserver* observer,
                                      size_t maxStreams = kDefaultMaxStreams);
  ~RemoteBitrateEstimatorImpl() override;

  // RemoteBitrateEstimator
  void IncomingPacket(uint32_t ssrc, int32_t packetSize, int64_t arrivalTime,
                      uint32_t rtpTimestamp) override;
  void UpdateStreamEstimate(uint32_t ssrc, int64_t time) override;
  void SetRoundTripTime(uint32_t rtt) override;
  void RemoveStream(uint32_t ssrc) override;
  bool LatestEstimate(uint32_t ssrc, uint32_t* bitrate) const override;

  size_t StreamCountForTest() const;
  bool HasStreamForTest(uint32_t ssrc) const;
  BandwidthUsage HypothesisForTest(uint32_t ssrc) const;

  RemoteBitrateEstimatorImpl(const RemoteBitrateEstimatorImpl&) = delete;
  RemoteBitrateEstimatorImpl& operator=(const RemoteBitrateEstimatorImpl&) = delete;

 private:
  struct BitrateControls {
    RemoteRateControl remoteRateControl;
    OveruseDetector overUseDetector;
    BitRateStats incomingBitrate;
    int64_t lastPacketMs = 0;
  };

  // `now` and `time` on the estimator's own time line.
  BitrateControls& StreamLocked(uint32_t ssrc, int64_t now);
  void UpdateEstimateLocked(uint32_t ssrc, BitrateControls& controls, int64_t time);

  RemoteBitrateObserver* const observer_;
  const size_t maxStreams_;
  std::unique_ptr<CriticalSectionWrapper> crit_;
  RtpTimeUnwrapper clock_;                               // Guarded by crit_.
  std::map<uint32_t, BitrateControls> bitrateControls_;  // Guarded by crit_.
};

}  // namespace tessaromedia
