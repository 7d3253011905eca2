#pragma once

#include <cstdint>

namespace tessaromedia {

// The time source of an RTP/RTCP module; tests hand a module their own. Any thread.
class RtpClock {
 public:
  virtual ~RtpClock() = default;

  // Wall-clock milliseconds, modulo 2^32.
  virtual uint32_t TimeInMilliseconds() = 0;
  // Wall-clock time as NTP seconds and 32-bit fraction.
  virtual void CurrentNtp(uint32_t& secs, uint32_t& frac) = 0;
};

// When a packet arrived, read once on arrival so that waits while it is handled (locks, the
// payload's consumer) do not count as transit.
struct RtpArrival {
  uint32_t ms = 0;  // TimeInMilliseconds
  uint32_t ntpSeconds = 0;
  uint32_t ntpFraction = 0;

  static RtpArrival Now(RtpClock& clock) {
    RtpArrival arrival;
    arrival.ms = clock.TimeInMilliseconds();
    clock.CurrentNtp(arrival.ntpSeconds, arrival.ntpFraction);
    return arrival;
  }
};

// The system's wall clock (gettimeofday).
class RtpSystemClock final : public RtpClock {
 public:
  uint32_t TimeInMilliseconds() override;
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override;
};

}  // namespace tessaromedia
