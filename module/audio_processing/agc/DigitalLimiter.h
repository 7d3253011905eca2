#pragma once

#include <cstdint>

namespace tessaromedia {

// The fixed-digital gain stage of the gain control: a constant gain (the compression gain) and,
// when on, a peak limiter that keeps every output sample at or below the target level (dB below
// full scale). Below that level the limiter is transparent: samples come out exactly as they
// went in. The gain falls at once where a 1 ms piece of the block would pass the level and rises
// back slowly; channels share one gain so that the stereo image stays. One thread at a time.
class DigitalLimiter {
 public:
  // Sample rates 8000, 16000 or 32000 Hz; 1 or 2 channels; target 0..31 dB below full scale;
  // compression gain 0..90 dB. False for any other value (nothing changes).
  bool Configure(int sampleRateHz, int channels, int targetLevelDbfs, int compressionGainDb,
                 bool limiterOn);
  // Forgets the gain carried from earlier blocks.
  void Reset();
  // Processes one 10 ms block of interleaved samples in place; false for a block of another
  // length.
  bool Process(int16_t* samples, int samplesPerChannel);

 private:
  static constexpr int kPieces = 10;  // 1 ms pieces of a 10 ms block

  float PieceGain(const int16_t* samples, int begin, int end) const;

  int sampleRateHz_ = 16000;
  int channels_ = 1;
  float gain_ = 1.0f;         // the compression gain as a factor
  float ceiling_ = 14636.0f;  // the target level as a sample value
  bool limiterOn_ = true;
  float lastPieceGain_ = 1.0f;  // the gain the last piece of the previous block needed
  float lastGain_ = 1.0f;       // the gain at the end of the previous block
};

}  // namespace tessaromedia
