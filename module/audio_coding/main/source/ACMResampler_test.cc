/*
 * Checks the copy at equal rates, a stereo and a mono conversion, and the failure path with its
 * trace, all on one resampler so that its setup has to change between calls.
 */
#include "module/audio_coding/main/source/ACMResampler.h"

#include <gtest/gtest.h>

#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

TEST(ACMResampler, ConvertsTenMillisecondsBetweenRates) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  ACMResampler resampler;
  const auto mono = test::Sine(500, 32000, 320, 8000);
  std::vector<int16_t> out(960, -1);
  EXPECT_EQ(resampler.Resample10Msec(mono.data(), 32000, out.data(), 32000, 1), 320);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 320), mono);
  // The buffer was filled with -1, so this shows that the copy stopped after 320 samples.
  EXPECT_EQ(out[320], -1);

  std::vector<int16_t> stereo(640);
  for (int i = 0; i < 320; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  EXPECT_EQ(resampler.Resample10Msec(stereo.data(), 32000, out.data(), 16000, 2), 160);
  EXPECT_EQ(resampler.Resample10Msec(mono.data(), 32000, out.data(), 48000, 1), 480);

  // The reset fails before any input is read, so the short buffer suffices.
  EXPECT_EQ(resampler.Resample10Msec(mono.data(), 44100, out.data(), 16000, 1), -1);
  EXPECT_EQ(traces.CountEndingWith("Error in reset of resampler"), 1);
}

}  // namespace
}  // namespace tessaromedia
