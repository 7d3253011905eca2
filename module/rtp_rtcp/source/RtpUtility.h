#pragma once

#include <cstdint>

namespace tessaromedia {

class RtpClock;

// The small tools the RTP/RTCP module uses on every packet. No shared state; any thread.
namespace ModuleRTPUtility {

// Seconds between the NTP era (1900) and the Unix era (1970).
constexpr uint32_t kNtpJan1970 = 2208988800UL;

// A new system clock; the caller owns it.
RtpClock* NewSystemClock();

// The clock's NTP time (a temporary system clock's when `clock` is null) as an RTP timestamp.
uint32_t CurrentRtpTimestamp(RtpClock* clock, uint32_t freq);
// seconds x freq + the fraction's share of freq (in single precision), modulo 2^32.
uint32_t NtpToRtp(uint32_t NTPsec, uint32_t NTPfrac, uint32_t freq);
// seconds x 1000 + the fraction's milliseconds (in single precision), modulo 2^32.
uint32_t NtpToMs(uint32_t NTPsec, uint32_t NTPfrac);

// One registered payload type of an RTP sender's or receiver's registry, which owns it.
struct AudioPayload {
  uint32_t frequency;
  uint8_t channels;
  uint32_t rate;
};

struct VideoPayload {
  int32_t videoCodecType;  // an RtpVideoCodecKind
  uint32_t maxRate;
};

union PayloadUnion {
  AudioPayload Audio;
  VideoPayload Video;
};

struct Payload {
  char name[32];  // at most 31 characters, zero-terminated
  bool audio;
  PayloadUnion typeSpecific;
};

// True when the first `length` characters are equal without regard to case.
bool NamesEqualNoCase(const char* str1, const char* str2, uint32_t length);

// A new video payload record (the caller owns it) for VP8, I420, H264 and, when `fecAllowed`,
// ULPFEC; null for any other name.
Payload* NewVideoPayload(const char payloadName[32], uint32_t maxRate, bool fecAllowed);

// The value's low bytes, most significant first. Inline: the parsers read every header with them.
inline void WriteUInt32BigEndian(uint8_t* dataBuffer, uint32_t value) {
  dataBuffer[0] = static_cast<uint8_t>(value >> 24);
  dataBuffer[1] = static_cast<uint8_t>(value >> 16);
  dataBuffer[2] = static_cast<uint8_t>(value >> 8);
  dataBuffer[3] = static_cast<uint8_t>(value);
}

inline void WriteUInt24BigEndian(uint8_t* dataBuffer, uint32_t value) {
  dataBuffer[0] = static_cast<uint8_t>(value >> 16);
  dataBuffer[1] = static_cast<uint8_t>(value >> 8);
  dataBuffer[2] = static_cast<uint8_t>(value);
}

inline void WriteUInt16BigEndian(uint8_t* dataBuffer, uint16_t value) {
  dataBuffer[0] = static_cast<uint8_t>(value >> 8);
  dataBuffer[1] = static_cast<uint8_t>(value);
}

inline uint16_t ReadUInt16BigEndian(const uint8_t* dataBuffer) {
  return static_cast<uint16_t>((dataBuffer[0] << 8) | dataBuffer[1]);
}

inline uint32_t ReadUInt24BigEndian(const uint8_t* dataBuffer) {
  return (static_cast<uint32_t>(dataBuffer[0]) << 16) |
         (static_cast<uint32_t>(dataBuffer[1]) << 8) | dataBuffer[2];
}

inline uint32_t ReadUInt32BigEndian(const uint8_t* dataBuffer) {
  return (static_cast<uint32_t>(dataBuffer[0]) << 24) |
         (static_cast<uint32_t>(dataBuffer[1]) << 16) |
         (static_cast<uint32_t>(dataBuffer[2]) << 8) | dataBuffer[3];
}

}  // namespace ModuleRTPUtility
}  // namespace tessaromedia
