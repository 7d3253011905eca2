#pragma once

#include <atomic>
#include <cstdint>

namespace tessaromedia {

class RtpClock;

// Packet and bit rate of a stream of packets, smoothed over the last ten update intervals, each
// weighted by its length. Not locked: its owner calls it under its own lock.
class RateCounter {
 public:
  explicit RateCounter(RtpClock& clock);

  // Counts one packet of `bytes`.
  void Update(uint32_t bytes);
  // Closes the running interval when it is over 100 ms long; drops one over 10 s. `now` is the
  // clock's reading, taken once by a caller that processes several counters.
  void ProcessRates();
  void ProcessRates(uint32_t now);
  // Whether ProcessRates at `now` would close or drop an interval; needs no lock.
  bool Due(uint32_t now) const;
  uint32_t BitrateLast() const { return bitrate_; }
  uint32_t PacketRate() const { return packetRate_; }
  // The last rate held for one second, blended with the bits counted since.
  uint32_t BitrateNow() const;

 protected:
  RtpClock& clock_;

 private:
  static constexpr int kSlots = 10;

  // The published rates are read by statistics callers without the owner's lock.
  std::atomic<uint32_t> packetRate_{0};
  std::atomic<uint32_t> bitrate_{0};
  uint8_t slot_ = 0;
  uint32_t packetRateSlots_[kSlots] = {};
  uint32_t bitrateSlots_[kSlots] = {};
  uint32_t intervalSlots_[kSlots] = {};
  std::atomic<uint32_t> timeLastUpdate_{0};  // also read by Due without the owner's lock
  uint32_t bytes_ = 0;
  uint32_t packets_ = 0;
};

}  // namespace tessaromedia
