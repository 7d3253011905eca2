/*
 * Checks the limiter's ceiling, its transparency and its refusals with generated tones and a short
 * hand-made block. Longer signals are fed in consecutive 10 ms blocks to one limiter, so the gain
 * carried between blocks is tested too.
 */
#include "module/audio_processing/agc/DigitalLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tessaromedia {
namespace {

// Interleaved channels get the same value, since the phase follows the frame index and not the
// sample index.
std::vector<int16_t> Sine(int rate, int channels, int blocks, double amplitude) {
  std::vector<int16_t> out(static_cast<size_t>(rate / 100 * blocks * channels));
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t frame = i / static_cast<size_t>(channels);
    out[i] =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440.0 * frame / rate)));
  }
  return out;
}

// The input peaks at full scale, so the limiter has to act. The lower bound catches a limiter that
// passes the first check by turning the signal down too far.
TEST(DigitalLimiter, KeepsLoudSignalsUnderTheTargetLevelAtEveryRate) {
  for (int rate : {8000, 16000, 32000}) {
    for (int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channels");
      DigitalLimiter limiter;
      ASSERT_TRUE(limiter.Configure(rate, channels, 7, 0, true));
      std::vector<int16_t> samples = Sine(rate, channels, 20, 32767);
      const int block = rate / 100;
      int peak = 0;
      for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(limiter.Process(&samples[b * block * channels], block));
      }
      for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
      EXPECT_LE(peak, 14636);  // 7 dB below full scale
      EXPECT_GT(peak, 13000);  // limited, not muted
    }
  }
}

// An amplitude of 3277 is about 20 dB below full scale, well under the ceiling. The gain stays
// exactly 1, so the samples can be compared for equality.
TEST(DigitalLimiter, IsTransparentBelowTheTargetLevel) {
  DigitalLimiter limiter;
  ASSERT_TRUE(limiter.Configure(16000, 1, 7, 0, true));
  std::vector<int16_t> samples = Sine(16000, 1, 10, 3277);
  const std::vector<int16_t> input = samples;
  for (int b = 0; b < 10; ++b) ASSERT_TRUE(limiter.Process(&samples[b * 160], 160));
  EXPECT_EQ(samples, input);
}

TEST(DigitalLimiter, RefusesWrongSettingsAndBlockLengths) {
  DigitalLimiter limiter;
  EXPECT_FALSE(limiter.Configure(44100, 1, 7, 0, true));
  EXPECT_FALSE(limiter.Configure(16000, 3, 7, 0, true));
  EXPECT_FALSE(limiter.Configure(16000, 1, 32, 0, true));
  ASSERT_TRUE(limiter.Configure(16000, 1, 7, 6, false));
  int16_t block[160] = {1000, -1000, 20000};
  // A refused block is left unchanged, which the values expected after the next call rely on.
  EXPECT_FALSE(limiter.Process(block, 80));
  ASSERT_TRUE(limiter.Process(block, 160));
  EXPECT_EQ(block[0], 1995);  // 6 dB gain without a limiter
  // 20000 at 6 dB would be about 39905, so it is clamped to the 16-bit maximum.
  EXPECT_EQ(block[2], 32767);
}

}  // namespace
}  // namespace tessaromedia
