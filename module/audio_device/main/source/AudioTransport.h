#pragma once

#include <cstdint>

namespace tessaromedia {

// The voice engine's receiver of recorded and source of played 10 ms blocks. The audio device
// buffer calls it with its callback lock held, on the device's capture thread (recorded) and on
// the thread that renders audio (played).
class AudioTransport {
 public:
  // `audioSamples` holds `nSamples` interleaved frames; the callee may change them in place.
  virtual int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples,
                                          uint8_t nBytesPerSample, uint8_t nChannels,
                                          uint32_t samplesPerSec, uint32_t totalDelayMS,
                                          int32_t clockDrift, uint32_t currentMicLevel,
                                          uint32_t& newMicLevel) = 0;
  // Fills `audioSamples` (3840 bytes) with `nSamples` frames and reports how many it wrote.
  virtual int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                                   uint32_t samplesPerSec, void* audioSamples,
                                   uint32_t& nSamplesOut) = 0;
  virtual ~AudioTransport() = default;
};

}  // namespace tessaromedia
