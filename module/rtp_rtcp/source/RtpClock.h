#pragma once

#include <cstdint>

namespace tessaromedia {

class Clock;

// The time source of an RTP/RTCP module; tests hand a module their own. Any thread.
class RtpClock {
 public:
  virtual ~RtpClock() = default;

  // Monotonic milliseconds, modulo 2^32: every timer and interval of the module and the arrival
  // times it keeps. A time sync can step the wall clock by minutes or hours in a call; this never
  // steps.
  virtual uint32_t TimeInMilliseconds() = 0;
  // Wall-clock time as NTP seconds and 32-bit fraction: for the NTP fields of the wire and the
  // RTP timestamps derived from it (an SR's, a stream's first, the arrival that the receive
  // jitter compares), never for a timer or an interval the module waits on.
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

// Follows the 32-bit millisecond clock across its wrap (every 49.7 days, at the same instant in
// every process) as 64-bit milliseconds, for code that keeps times and subtracts them. Each reading
// must lie within 24.8 days of the one before, either way. The first reading becomes 2^32 plus its
// value, so that readings a little earlier than it stay positive, clear of the -1 that marks "no
// time". Not locked: its owner locks.
class RtpTimeUnwrapper {
 public:
  int64_t Unwrap(uint32_t ms) {
    if (!started_) {
      started_ = true;
      last_ = (int64_t{1} << 32) + ms;
    } else {
      last_ += static_cast<int32_t>(ms - static_cast<uint32_t>(last_));
    }
    return last_;
  }

 private:
  bool started_ = false;
  int64_t last_ = 0;
};

// The system's clocks, through a media clock: its monotonic milliseconds and its wall clock's NTP
// time.
class RtpSystemClock final : public RtpClock {
 public:
  // Over the process's real-time clock.
  RtpSystemClock();
  // Over `clock`, which must outlive this (a test's clock, whose wall clock it may step).
  explicit RtpSystemClock(Clock& clock);

  uint32_t TimeInMilliseconds() override;
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override;

 private:
  Clock& clock_;
};

}  // namespace tessaromedia
