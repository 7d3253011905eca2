#pragma once

#include <cstdint>
#include <vector>

// speexdsp's resampler at its VoIP quality (the quality of the engine's resampler): the
// reference that the resampler tests and benchmarks print their figures beside.
namespace tessaromedia::test {

// `in` (mono) from inHz to outHz in one call.
std::vector<int16_t> SpeexResampled(int inHz, int outHz, const std::vector<int16_t>& in);

// CPU seconds per 10 ms block of interleaved `in`, taken over `blocks` blocks in a loop.
double SpeexSecondsPerBlock(int inHz, int outHz, int channels, const std::vector<int16_t>& in,
                            int blocks);

}  // namespace tessaromedia::test
