#pragma once

#include <cstdint>

namespace tessaromedia {

// The file codec numbers, written as the first byte of pre-encoded files.
constexpr int32_t kCodecNoCodec = 0;
constexpr int32_t kCodecL16_8Khz = 4;
constexpr int32_t kCodecL16_16kHz = 5;  // also any other L16 rate a WAV header gives
constexpr int32_t kCodecL16_32Khz = 6;
constexpr int32_t kCodecPcmu = 7;
constexpr int32_t kCodecPcma = 8;

}  // namespace tessaromedia
