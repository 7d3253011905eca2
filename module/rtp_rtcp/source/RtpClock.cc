#include "module/rtp_rtcp/source/RtpClock.h"

#include <sys/time.h>

#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {

namespace {
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kNtpFractionsPerSecond = 4294967296.0;  // 2^32
}  // namespace

uint32_t RtpSystemClock::TimeInMilliseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000);
}

void RtpSystemClock::CurrentNtp(uint32_t& secs, uint32_t& frac) {
  timeval now{};
  gettimeofday(&now, nullptr);
  secs = static_cast<uint32_t>(now.tv_sec) + ModuleRTPUtility::kNtpJan1970;
  frac = static_cast<uint32_t>(now.tv_usec / kMicrosecondsPerSecond * kNtpFractionsPerSecond);
}

}  // namespace tessaromedia
