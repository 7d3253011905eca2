/*
 * Runs the module's gain control on synthetic speech in 10 ms frames and judges the speech peaks
 * and microphone levels that come out. The adaptive digital case attenuates the speech and expects
 * it lifted close to the target. The adaptive analog case closes a loop: the level proposed after
 * one frame scales the talker in the next, as a sound device would. The last case expects both
 * digital modes to return the reported level unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia {
namespace {

struct AudioProcessingGainApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using AudioProcessingGainApmPtr = std::unique_ptr<AudioProcessing, AudioProcessingGainApmDeleter>;

// Rounds and clamps before the cast, because converting a double outside the int16_t range is
// undefined. At -15 dB the factor is about 0.178, so a sample of 10000 becomes 1778.
std::vector<int16_t> Scaled(const std::vector<int16_t>& samples, double gainDb) {
  const double factor = std::pow(10.0, gainDb / 20.0);
  std::vector<int16_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    out[i] = static_cast<int16_t>(std::clamp(std::nearbyint(samples[i] * factor), -32768.0, 32767.0));
  }
  return out;
}

// Mean peak level (dBFS) of the speech blocks from `fromBlock` on.
double SpeechPeakDb(const std::vector<int16_t>& samples, const test::SpeechLike& speech, int rate,
                    size_t fromBlock) {
  const size_t block = static_cast<size_t>(rate / 100);
  double sum = 0;
  int blocks = 0;
  for (size_t b = fromBlock; b < speech.blocks.size(); ++b) {
    if (speech.blocks[b] != test::SpeechLike::Block::kSpeech) continue;
    // Starting at 1 keeps the logarithm finite: an all-zero block counts as about -90.3 dBFS.
    int peak = 1;
    for (size_t i = b * block; i < (b + 1) * block; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    sum += 20 * std::log10(peak / 32767.0);
    ++blocks;
  }
  // With no speech block the sum is 0 and the result is 0 dBFS instead of a division by zero.
  return sum / std::max(blocks, 1);
}

TEST(AudioProcessingGain, AdaptiveDigitalLiftsQuietSpeechToTheTarget) {
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const test::SpeechLike speech = test::MakeSpeechLike(rate, 20.0, 31);
    // From -20 dBFS to -35 dBFS.
    const std::vector<int16_t> quiet = Scaled(speech.samples, -15);
    AudioProcessingGainApmPtr apm(AudioProcessing::Create(0));
    GainControl* gain = apm->gain_control();
    ASSERT_EQ(gain->set_mode(GainControl::kAdaptiveDigital), kApmNoError);
    ASSERT_EQ(gain->Enable(true), kApmNoError);
    const std::vector<int16_t> out = test::RunCapture(*apm, rate, quiet, {}, 0);
    // Block 1000 starts at 10 s, which leaves the first half for the gain to settle; both levels
    // are averaged over the same blocks.
    const double before = SpeechPeakDb(quiet, speech, rate, 1000);
    const double after = SpeechPeakDb(out, speech, rate, 1000);
    std::printf("%5d Hz: speech peaks %.1f dBFS -> %.1f dBFS (target -%d)\n", rate, before, after,
                gain->target_level_dbfs());
    // The target is a positive count of dB below full scale, hence the sign: at 3, a mean peak of
    // -9 dBFS still passes.
    EXPECT_NEAR(after, -gain->target_level_dbfs(), 6.0);
    EXPECT_FALSE(gain->stream_is_saturated());
  }
}

// A microphone whose level (0..255) scales the talker linearly, driven by the controller's
// proposals as the voice engine drives the device.
TEST(AudioProcessingGain, AdaptiveAnalogRaisesAQuietMicrophoneAndCutsAClippingOne) {
  const int rate = 16000;
  const test::SpeechLike speech = test::MakeSpeechLike(rate, 20.0, 41);
  const std::vector<int16_t>& talker = speech.samples;  // -20 dBFS at level 255
  AudioProcessingGainApmPtr apm(AudioProcessing::Create(0));
  GainControl* gain = apm->gain_control();
  ASSERT_EQ(gain->set_mode(GainControl::kAdaptiveAnalog), kApmNoError);
  ASSERT_EQ(gain->set_analog_level_limits(0, 255), kApmNoError);
  ASSERT_EQ(gain->Enable(true), kApmNoError);
  ASSERT_EQ(apm->set_sample_rate_hz(rate), kApmNoError);
  // Level 20 of 255 is about 22 dB down, so the talker starts near -42 dBFS and the controller has
  // room to raise it.
  int level = 20;
  bool cutOnClipping = false;
  AudioFrame frame;
  std::vector<int16_t> block(static_cast<size_t>(rate / 100));
  for (size_t start = 0; start + block.size() <= talker.size(); start += block.size()) {
    const bool overdriven = start >= talker.size() * 3 / 4;  // the talker shouts at the end
    for (size_t i = 0; i < block.size(); ++i) {
      const double v = talker[start + i] * level / 255.0 * (overdriven ? 30.0 : 1.0);
      block[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    frame.UpdateFrame(0, 0, block.data(), rate / 100, rate, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown);
    // The level in force is reported before the frame and the proposal is read after it.
    ASSERT_EQ(gain->set_stream_analog_level(level), kApmNoError);
    ASSERT_EQ(apm->ProcessStream(&frame), kApmNoError);
    const int proposed = gain->stream_analog_level();
    if (gain->stream_is_saturated()) {
      EXPECT_TRUE(overdriven);
      cutOnClipping = cutOnClipping || proposed < level;
    }
    // The last block before the shouting, at 239840 for 320000 samples. The equality can hold only
    // if three quarters of the length is a whole number of blocks.
    if (start == talker.size() * 3 / 4 - block.size()) {
      std::printf("level after the quiet part: %d\n", proposed);
      EXPECT_GT(proposed, 150);
    }
    level = proposed;
  }
  EXPECT_TRUE(cutOnClipping);
  std::printf("level after the shouting: %d\n", level);
  EXPECT_LT(level, 120);
}

TEST(AudioProcessingGain, DigitalModesHandTheAnalogLevelBack) {
  AudioProcessingGainApmPtr apm(AudioProcessing::Create(0));
  GainControl* gain = apm->gain_control();
  for (auto mode : {GainControl::kAdaptiveDigital, GainControl::kFixedDigital}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    ASSERT_EQ(gain->set_mode(mode), kApmNoError);
    ASSERT_EQ(gain->Enable(true), kApmNoError);
    // 77 lies inside the default limits of 0..255, so a changed value would have to come from the
    // controller.
    ASSERT_EQ(gain->set_stream_analog_level(77), kApmNoError);
    test::RunCapture(*apm, 16000, test::MakeSpeechLike(16000, 1.0, 5).samples, {}, 0);
    EXPECT_EQ(gain->stream_analog_level(), 77);
  }
}

}  // namespace
}  // namespace tessaromedia
