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

// The system's wall clock (gettimeofday).
class RtpSystemClock final : public RtpClock {
 public:
  uint32_t TimeInMilliseconds() override;
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override;
};

}  // namespace tessaromedia
