#pragma once

#include <cstdint>
#include <memory>

namespace tessaromedia {

class Clock;
class RtcpBandwidthObserver;

// A video encoder told the send bit rate it may use: its share of the estimate, the last
// reported fraction lost (1/256) and the round-trip time. Called with the controller's lock
// held, on the thread that delivered the report (the socket thread) or the one that called
// Process; it may call the controller again on that thread.
class BitrateObserver {
 public:
  virtual void OnNetworkChanged(uint32_t targetBitrate, uint8_t fractionLoss, uint32_t rtt) = 0;
  virtual ~BitrateObserver() = default;
};

// The send-side bit rate of a video channel group. Receiver reports and REMB from the far end
// reach it through the RTCP bandwidth observers it makes (one per channel); it keeps an estimate
// (trusting REMB at the start, growing 8 % a report under 2 % loss, holding up to 10 %, cutting
// above, never below a TCP-friendly rate, always inside the observers' limits and below the last
// REMB) and shares it among its observers by their minimum and maximum bit rates.
//
// Any thread; one recursive lock serialises the controller.
class BitrateController {
 public:
  // A new controller on `clock` (which must outlive it). With `enforceMinBitrate` every observer
  // gets at least its minimum, whatever the estimate.
  static std::unique_ptr<BitrateController> CreateBitrateController(Clock* clock,
                                                                    bool enforceMinBitrate);

  virtual ~BitrateController() = default;

  // An observer for one channel's RTCP receiver; it must go before the controller.
  virtual std::unique_ptr<RtcpBandwidthObserver> CreateRtcpBandwidthObserver() = 0;
  // The estimate in bits/s; false while it is 0.
  virtual bool AvailableBandwidth(uint32_t* bandwidth) const = 0;
  // Milliseconds until Process has work: it updates the estimate every 25 ms.
  virtual int32_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;
  // Adds `observer` or changes its limits (bits/s). The next report notifies it.
  virtual void SetBitrateObserver(BitrateObserver* observer, uint32_t startBitrate,
                                  uint32_t minBitrate, uint32_t maxBitrate) = 0;
  virtual void RemoveBitrateObserver(BitrateObserver* observer) = 0;
  virtual void SetBitrateSent(uint32_t bitrateSentBps) = 0;
};

}  // namespace tessaromedia
