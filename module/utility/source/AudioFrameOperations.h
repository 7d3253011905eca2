#pragma once

#include <cstdint>

namespace tessaromedia {

class AudioFrame;

// Channel conversion, muting and scaling of a frame in place. Results are 0, or -1 when the
// frame is refused (then it is unchanged). No state; any thread, one frame per call.
class AudioFrameOperations {
 public:
  // Mono to stereo by doubling each sample; -1 unless mono with under 1920 samples.
  static int MonoToStereo(AudioFrame& frame);
  // Each pair becomes (left >> 1) + (right >> 1); -1 unless stereo.
  static int StereoToMono(AudioFrame& frame);
  // Exchanges left and right; nothing unless stereo.
  static void SwapStereoChannels(AudioFrame& frame);
  // Zeroes the used samples; the energy becomes 0.
  static void Mute(AudioFrame& frame);
  // Scales left and right apart, saturating to 16 bits; -1 unless stereo.
  static int Scale(float left, float right, AudioFrame& frame);
  // Scales every used sample of any channel count, saturating to 16 bits.
  static int ScaleWithSat(float scale, AudioFrame& frame);
};

}  // namespace tessaromedia
