#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaromedia {

namespace resampler_internal {
struct Mode;
struct Stage;
}  // namespace resampler_internal

// The channel layout (high four bits) and timing (low four bits) of a Resampler.
enum ResamplerType : int32_t {
  kResamplerSynchronous = 0x10,        // mono
  kResamplerSynchronousStereo = 0x20,  // interleaved stereo
};

// Converts blocks of 16-bit PCM between two rates whose ratio, reduced, is one of a fixed set
// (8, 16, 32 and 48 kHz among each other and against 44, 22 and 11 kHz given as 44000, 22000 and
// 11000 Hz), by a chain of the signal-processing library's fixed-ratio stages. Filter states
// persist between pushes, so consecutive blocks are filtered as one stream. Stereo runs through
// two mono resamplers, one per channel. No lock: one thread drives an instance.
class Resampler {
 public:
  // Not set up: every Push fails until a Reset succeeds.
  Resampler();
  // Reset with these arguments; its result is not reported.
  Resampler(int32_t inFreqHz, int32_t outFreqHz, int32_t type);
  ~Resampler();

  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Sets up a new rate pair and type, the filters starting from silence. 0, or -1 when the
  // reduced ratio has no chain (44100 against 8000..48000 Hz, for one); the resampler is then
  // not set up.
  int32_t Reset(int32_t inFreqHz, int32_t outFreqHz, int32_t type);
  // 0 without touching anything when inFreqHz / 1000, outFreqHz / 1000 and type equal the stored
  // ones; otherwise Reset.
  int32_t ResetIfNeeded(int32_t inFreqHz, int32_t outFreqHz, int32_t type);
  // Copies blocks unchanged from now on (mono type); rates and filters stay as they are.
  int32_t SetCopyMode();

  // Resamples one block. Lengths count samples over all channels. lengthIn must be a multiple of
  // the ratio's block (160 for 1:3, 220 for 11:4, …) and maxLengthOut at least the output
  // length. Returns 0 and sets lengthOut, or -1 leaving lengthOut and the filters as they were.
  int32_t Push(const int16_t* in, int32_t lengthIn, int16_t* out, int32_t maxLengthOut,
               int32_t& lengthOut);

 private:
  int32_t PushStereo(const int16_t* in, int32_t lengthIn, int16_t* out, int32_t maxLengthOut,
                     int32_t& lengthOut);
  int32_t PushMono(const int16_t* in, int32_t lengthIn, int16_t* out, int32_t maxLengthOut,
                   int32_t& lengthOut);

  std::vector<std::unique_ptr<resampler_internal::Stage>> stages_;  // at most five, in chain order
  const resampler_internal::Mode* mode_ = nullptr;                  // null: copy
  int32_t inFreqKhz_ = 0;
  int32_t outFreqKhz_ = 0;
  int32_t type_ = 255;  // 255: not set up
  std::unique_ptr<Resampler> slaveLeft_;
  std::unique_ptr<Resampler> slaveRight_;
  std::vector<int16_t> scratch_[4];  // stage outputs (mono); channel halves (stereo)
};

}  // namespace tessaromedia
