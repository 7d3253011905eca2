#pragma once

#include <cstdint>

namespace tessaromedia {

// The kind of a video payload type, by its registered name.
enum RtpVideoCodecKind : int32_t {
  kRtpNoVideo = 0,  // also "I420": generic fragments
  kRtpGenericVideo = 0,
  kRtpFecVideo = 10,
  kRtpVp8Video = 11,
  kRtpH264Video = 12,
};

}  // namespace tessaromedia
