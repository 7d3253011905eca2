#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RembSuppressor.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/rtp_rtcp/source/SendSideBandwidthEstimation.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// The bitrate controller. Reports and REMB arrive on the socket thread, observers are set from
// API threads, the estimate is read from the video engine's threads. The controller's lock
// (recursive) serialises updates and is held while observers are told; the estimator's own lock
// is taken inside it.
class BitrateControllerImpl : public BitrateController {
 public:
  BitrateControllerImpl(Clock* clock, bool enforceMinBitrate);
  ~BitrateControllerImpl() override;

  // BitrateController
  std::unique_ptr<RtcpBandwidthObserver> CreateRtcpBandwidthObserver() override;
  bool AvailableBandwidth(uint32_t* bandwidth) const override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;
  void SetBitrateObserver(BitrateObserver* observer, uint32_t startBitrate, uint32_t minBitrate,
                          uint32_t maxBitrate) override;
  void RemoveBitrateObserver(BitrateObserver* observer) override;
  void SetBitrateSent(uint32_t bitrateSentBps) override;

  // From the RTCP bandwidth observers. A report is timed on the controller's clock when it
  // arrives, so that the estimate compares it only with times of that clock.
  void OnReceivedEstimatedBitrate(uint32_t bitrate);
  void OnReceivedRtcpReceiverReport(uint8_t fractionLoss, uint32_t rtt, int numberOfPackets);

  BitrateControllerImpl(const BitrateControllerImpl&) = delete;
  BitrateControllerImpl& operator=(const BitrateControllerImpl&) = delete;

 private:
  struct BitrateConfiguration {
    uint32_t startBitrate;
    uint32_t minBitrate;
    uint32_t maxBitrate;
  };
  struct ObserverConfiguration {
    BitrateObserver* observer;
    uint32_t minBitrate;
  };
  using BitrateObserverConfList =
      std::list<std::pair<BitrateObserver*, std::unique_ptr<BitrateConfiguration>>>;

  // With the controller's lock held.
  BitrateObserverConfList::iterator FindObserverConfigurationPair(const BitrateObserver* observer);
  void MaybeTriggerOnNetworkChanged();
  void OnNetworkChanged(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt);
  void NormalRateAllocation(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt,
                            uint32_t sumMinBitrates);
  void LowRateAllocation(uint32_t bitrate, uint8_t fractionLoss, uint32_t rtt,
                         uint32_t sumMinBitrates);

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  SendSideBandwidthEstimation bandwidthEstimation_;
  // Guarded by critsect_:
  BitrateObserverConfList bitrateObservers_;
  const bool enforceMinBitrate_;
  uint32_t lastBitrateBps_ = 0;
  uint8_t lastFractionLoss_ = 0;
  int64_t lastRtt_ = 0;
  bool lastEnforceMinBitrate_;
  bool bitrateObserversModified_ = false;
  RembSuppressor rembSuppressor_;
  Clock* const clock_;
  int64_t lastBitrateUpdateMs_;
};

// Hands one channel's RTCP reports to the controller, turning extended highest sequence numbers
// into packets since the last report of the same sender. The RTCP receiver's thread.
class RtcpBandwidthObserverImpl : public RtcpBandwidthObserver {
 public:
  explicit RtcpBandwidthObserverImpl(BitrateControllerImpl* owner);
  ~RtcpBandwidthObserverImpl() override;

  // RtcpBandwidthObserver
  void OnReceivedEstimatedBitrate(uint32_t bitrate) override;
  void OnReceivedRtcpReceiverReport(uint32_t remoteSSRC, uint8_t fractionLoss, uint16_t rtt,
                                    uint32_t lastReceivedExtendedHighSeqNum,
                                    uint32_t now) override;

 private:
  BitrateControllerImpl* const owner_;
  std::map<uint32_t, uint32_t> ssrcToLastReceivedExtendedHighSeqNum_;
};

}  // namespace tessaromedia
