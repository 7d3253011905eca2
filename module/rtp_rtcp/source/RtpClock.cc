/*
 * Feeds the RTP time interface from a media clock.
 */
#include "module/rtp_rtcp/source/RtpClock.h"

#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {

RtpSystemClock::RtpSystemClock() : clock_(*Clock::GetRealTimeClock()) {}

RtpSystemClock::RtpSystemClock(Clock& clock) : clock_(clock) {}

uint32_t RtpSystemClock::TimeInMilliseconds() {
  // The cast keeps the low 32 bits, which produces the wrap that RtpTimeUnwrapper follows.
  return static_cast<uint32_t>(clock_.MillisecondTimestamp());
}

void RtpSystemClock::CurrentNtp(uint32_t& secs, uint32_t& frac) { clock_.NtpTime(secs, frac); }

}  // namespace tessaromedia
