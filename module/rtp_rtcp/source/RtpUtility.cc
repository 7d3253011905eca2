/*
 * Turns NTP times into RTP timestamps and milliseconds, and builds video payload records from
 * codec names. CurrentRtpTimestamp reads a clock and passes the result to NtpToRtp, and
 * NewVideoPayload picks the codec kind with NamesEqualNoCase. Both conversions take the whole
 * seconds in wrapping 32-bit arithmetic and only the fraction in floating point.
 */
#include "module/rtp_rtcp/source/RtpUtility.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpVideoCodecKind.h"

namespace tessaromedia {
namespace ModuleRTPUtility {

namespace {
constexpr float kNtpFractionsPerSecond = 4294967296.0f;  // 2^32
}  // namespace

RtpClock* NewSystemClock() { return new RtpSystemClock(); }

uint32_t CurrentRtpTimestamp(RtpClock* clock, uint32_t freq) {
  std::unique_ptr<RtpClock> temporary;
  // The temporary lives to the end of the function, so the borrowed pointer stays valid through
  // the CurrentNtp call.
  if (clock == nullptr) {
    temporary = std::make_unique<RtpSystemClock>();
    clock = temporary.get();
  }
  uint32_t secs = 0;
  uint32_t frac = 0;
  clock->CurrentNtp(secs, frac);
  return NtpToRtp(secs, frac, freq);
}

// For 2 s and a fraction of 0x40000000 at 48000 Hz, the share is 0.25 and the result 96000 + 12000
// = 108000.
uint32_t NtpToRtp(uint32_t NTPsec, uint32_t NTPfrac, uint32_t freq) {
  const float share = static_cast<float>(NTPfrac) / kNtpFractionsPerSecond;
  const auto fractionPart = static_cast<uint32_t>(share * static_cast<float>(freq));
  return NTPsec * freq + fractionPart;
}

uint32_t NtpToMs(uint32_t NTPsec, uint32_t NTPfrac) {
  const float share = static_cast<float>(NTPfrac) / kNtpFractionsPerSecond;
  return NTPsec * 1000 + static_cast<uint32_t>(share * 1000.0f);
}

bool NamesEqualNoCase(const char* str1, const char* str2, uint32_t length) {
  return strncasecmp(str1, str2, length) == 0;
}

Payload* NewVideoPayload(const char payloadName[32], uint32_t maxRate, bool fecAllowed) {
  RtpVideoCodecKind videoType = kRtpGenericVideo;
  // Only the leading characters count, so a longer name that starts with "VP8" matches too.
  if (NamesEqualNoCase(payloadName, "VP8", 3)) {
    videoType = kRtpVp8Video;
  } else if (NamesEqualNoCase(payloadName, "I420", 4)) {
    videoType = kRtpGenericVideo;
  } else if (NamesEqualNoCase(payloadName, "H264", 4)) {
    videoType = kRtpH264Video;
  } else if (fecAllowed && NamesEqualNoCase(payloadName, "ULPFEC", 6)) {
    videoType = kRtpFecVideo;
  } else {
    return nullptr;
  }
  // Value initialisation zeroes the name, so copying at most 31 characters leaves a terminator.
  auto* payload = new Payload{};
  std::strncpy(payload->name, payloadName, sizeof(payload->name) - 1);
  payload->audio = false;
  payload->typeSpecific.Video.videoCodecType = videoType;
  payload->typeSpecific.Video.maxRate = maxRate;
  return payload;
}

}  // namespace ModuleRTPUtility
}  // namespace tessaromedia
