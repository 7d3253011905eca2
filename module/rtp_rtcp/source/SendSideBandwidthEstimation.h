#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "module/rtp_rtcp/source/RtpClock.h"

namespace tessaromedia {

class CriticalSectionWrapper;

// The send-side bandwidth estimate from receiver reports (loss, round-trip time) and REMB. Its
// own lock guards every field; the bitrate controller calls it under its lock too.
//
// Times are milliseconds of one clock (the bitrate controller's, for reports and updates alike),
// of which only the low 32 bits count: the estimate follows them across a wrap on a 64-bit time
// line of its own.
class SendSideBandwidthEstimation {
 public:
  SendSideBandwidthEstimation();
  virtual ~SendSideBandwidthEstimation();

  // REMB is trusted during the start phase.
  virtual bool TrustRembAtStart() const { return true; }

  void OnRemb(uint32_t bitrate);
  // One report block: `numberOfPackets` sent since the last one from this receiver.
  void OnReceiverBlock(uint8_t fractionLoss, uint32_t rtt, int numberOfPackets, int64_t nowMs);
  void UpdateBitrate(int64_t nowMs);
  void GetEstimate(uint32_t* bitrate, uint8_t* fractionLoss, int64_t* rtt) const;
  void SetCurrentBitrate(uint32_t bitrate);
  void SetBitrateLimits(uint32_t minBitrate, uint32_t maxBitrate);
  uint32_t EstimatedBitrate() const;

  SendSideBandwidthEstimation(const SendSideBandwidthEstimation&) = delete;
  SendSideBandwidthEstimation& operator=(const SendSideBandwidthEstimation&) = delete;

 private:
  // These take times on the estimate's own time line.
  void UpdateBitrateLocked(int64_t nowMs);
  bool InStartPhase(int64_t nowMs) const;
  void RecordBitrateHistory(int64_t nowMs);
  uint32_t ClampBitrate(uint32_t bitrate) const;
  static uint32_t TfrcBitrate(int64_t rtt, uint8_t fractionLoss);

  std::unique_ptr<CriticalSectionWrapper> critsect_;
  // Guarded by critsect_:
  RtpTimeUnwrapper clock_;
  std::deque<std::pair<int64_t, uint32_t>> minBitrateHistory_;  // (time ms, bitrate)
  int64_t accumulateLostPacketsQ8_ = 0;  // fraction lost x packets: 64 bits, no overflow
  int64_t accumulateExpectedPackets_ = 0;
  uint32_t bitrate_ = 0;
  uint32_t minBitrateConfigured_ = 0;
  uint32_t maxBitrateConfigured_ = 0;
  int64_t timeLastReceiverBlockMs_ = 0;
  uint8_t lastFractionLoss_ = 0;
  int64_t lastRoundTripTimeMs_ = 0;
  uint32_t bweIncomingBitrate_ = 0;  // the last REMB, 0 for none
  int64_t timeLastDecreaseMs_ = 0;
  int64_t firstReportTimeMs_ = -1;
};

}  // namespace tessaromedia
