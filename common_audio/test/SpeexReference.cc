/*
 * Runs speexdsp's resampler once over a whole signal for its output, or repeatedly over short
 * blocks for its CPU cost. Both functions create and destroy their own resampler, so calls share
 * no state.
 */
#include "common_audio/test/SpeexReference.h"

#include <speex/speex_resampler.h>

#include "common_audio/test/CpuTime.h"

namespace tessaromedia::test {

std::vector<int16_t> SpeexResampled(int inHz, int outHz, const std::vector<int16_t>& in) {
  int error = 0;
  SpeexResamplerState* state =
      speex_resampler_init(1, inHz, outHz, SPEEX_RESAMPLER_QUALITY_VOIP, &error);
  // Room for the converted length plus 16 spare samples: 160 samples from 16 to 48 kHz get 496.
  // The call replaces outLength with the number written, and the resize below cuts off the rest.
  std::vector<int16_t> out(in.size() * outHz / inHz + 16);
  spx_uint32_t inLength = static_cast<spx_uint32_t>(in.size());
  spx_uint32_t outLength = static_cast<spx_uint32_t>(out.size());
  speex_resampler_process_int(state, 0, in.data(), &inLength, out.data(), &outLength);
  speex_resampler_destroy(state);
  out.resize(outLength);
  return out;
}

double SpeexSecondsPerBlock(int inHz, int outHz, int channels, const std::vector<int16_t>& in,
                            int blocks) {
  int error = 0;
  SpeexResamplerState* state =
      speex_resampler_init(channels, inHz, outHz, SPEEX_RESAMPLER_QUALITY_VOIP, &error);
  const int blockIn = inHz / 100;
  std::vector<int16_t> out(2 * channels * (outHz / 100 + 16));
  // Makes 20 passes over the input, which must hold blocks × blockIn × channels samples. Setup
  // stays outside the timing. Lengths are per channel and are set again in every call, because the
  // library overwrites them with what it consumed and produced.
  const double perBlock = SecondsPerCall(20 * blocks, [&](int i) {
    spx_uint32_t inLength = blockIn;
    spx_uint32_t outLength = static_cast<spx_uint32_t>(out.size() / channels);
    speex_resampler_process_interleaved_int(state, in.data() + (i % blocks) * blockIn * channels,
                                            &inLength, out.data(), &outLength);
  });
  speex_resampler_destroy(state);
  return perBlock;
}

}  // namespace tessaromedia::test
