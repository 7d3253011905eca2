#pragma once

#include <cstdint>

namespace tessaromedia::voe {

// Adds `source` (`sourceLen` samples in all, `sourceChannel` 1 or 2 channels) into `target`
// (`targetChannel` 1 or 2) in place, each sum saturated to 16 bits: a mono source goes into both
// channels of a stereo target, a stereo source is averaged into a mono target. The target holds
// at least as many sample frames as the source.
void MixWithSat(int16_t target[], int targetChannel, const int16_t source[], int sourceChannel,
                int sourceLen);

}  // namespace tessaromedia::voe
