/*
 * Runs the detector over whole signals and checks silence values, the response per band, output
 * ranges and the speech decision. SilkVadRun feeds consecutive frames to one state and collects a
 * result per frame; the tests then look at these results and, in part, at the floors left in the
 * state. Each signal starts from a freshly reset state, so no case depends on another.
 */
#include "module/audio_codecs/silk/SilkVad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"

namespace tessaromedia {
namespace {

struct SilkVadFrameResult {
  int32_t activityQ8;
  int32_t snrQ7;
  int32_t qualityQ15[4];
  int32_t tiltQ15;
};

// The state belongs to the caller, so floors persist across frames and can be inspected
// afterwards. Trailing samples short of a full frame are left out.
std::vector<SilkVadFrameResult> SilkVadRun(SilkVadState* state, const std::vector<int16_t>& x,
                                           int frameLength) {
  std::vector<SilkVadFrameResult> results;
  for (size_t at = 0; at + frameLength <= x.size(); at += frameLength) {
    SilkVadFrameResult r{};
    EXPECT_EQ(SilkVadMeasure(state, &r.activityQ8, &r.snrQ7, r.qualityQ15, &r.tiltQ15,
                             x.data() + at, frameLength),
              0);
    results.push_back(r);
  }
  return results;
}

// With no energy above a floor the SNR and the tilt sum stay 0, and the negative power sum halves
// the activity, which leaves 2 of 255.
TEST(SilkVad, SilenceAfterResetGivesActivity2AndLowersTheNoiseFloors) {
  for (int frameLength : {160, 240, 320, 480}) {
    SCOPED_TRACE(frameLength);
    SilkVadState state;
    ASSERT_EQ(SilkVadReset(&state), 0);
    EXPECT_EQ(state.noiseLevel[3], 1200);
    EXPECT_EQ(state.counter, 15);
    const std::vector<int16_t> silence(frameLength * 50, 0);
    const auto results = SilkVadRun(&state, silence, frameLength);
    for (const auto& r : results) {
      ASSERT_EQ(r.activityQ8, 2);
      ASSERT_EQ(r.snrQ7, 0);
      ASSERT_EQ(r.tiltQ15, 0);
    }
    // Starts at 15 and counts the 50 frames.
    EXPECT_EQ(state.counter, 65);
    const int32_t bias[4] = {50, 25, 16, 12};
    for (int b = 0; b < 4; ++b) {
      // On silence the tracked energy is the bias alone, so a floor falls from 100 times the bias
      // towards the bias and not below it: band 0 goes from 5000 towards 50.
      EXPECT_LT(state.noiseLevel[b], 100 * bias[b] / 2) << b;
      EXPECT_GE(state.noiseLevel[b], bias[b]) << b;
    }
  }
}

// Quality follows a smoothed ratio, so the tone lasts 15 frames to lift it, after 150 frames of
// noise have settled the floors.
TEST(SilkVad, AToneRaisesTheQualityOfItsBandOnly) {
  struct Case {
    double hz;
    int band;
  };
  // At 16 kHz the bands are 0-1, 1-2, 2-4 and 4-8 kHz.
  const Case cases[] = {{500, 0}, {1500, 1}, {3000, 2}, {6000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    // Quiet noise settles every band's floor, then the tone starts.
    auto input = test::WhiteNoise(320 * 150, -60, 3);
    const auto tone =
        test::Mixed(test::Sine(c.hz, 16000, 320 * 15, 3000), test::WhiteNoise(320 * 15, -60, 4));
    input.insert(input.end(), tone.begin(), tone.end());
    SilkVadState state;
    SilkVadReset(&state);
    const auto results = SilkVadRun(&state, input, 320);
    const auto& last = results.back();
    EXPECT_GT(last.qualityQ15[c.band], 30000);
    for (int b = 0; b < 4; ++b) {
      if (b != c.band) {
        EXPECT_LT(last.qualityQ15[b], last.qualityQ15[c.band] - 8000) << b;
      }
    }
    EXPECT_GE(last.activityQ8, 200);
    // Weights favour the low bands: a low tone tilts up, a high one down.
    if (c.band <= 1) {
      EXPECT_GT(last.tiltQ15, 0);
    } else {
      EXPECT_LT(last.tiltQ15, 0);
    }
  }
}

TEST(SilkVad, FullScaleInputsSaturateWithoutWrapping) {
  std::vector<int16_t> square(480 * 40);
  // Three samples at each extreme give a period of six, a sixth of the sampling rate, which lies
  // in band 2.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 3) % 2 ? 32767 : -32768;
  const auto noise = test::WhiteNoise(480 * 40, 0, 7);
  for (const std::vector<int16_t>* x :
       {static_cast<const std::vector<int16_t>*>(&square), &noise}) {
    SilkVadState state;
    SilkVadReset(&state);
    const auto results = SilkVadRun(&state, *x, 480);
    for (const auto& r : results) {
      ASSERT_GE(r.activityQ8, 0);
      ASSERT_LE(r.activityQ8, 255);
      ASSERT_GE(r.tiltQ15, -32768);
      ASSERT_LE(r.tiltQ15, 32766);
      for (int b = 0; b < 4; ++b) {
        ASSERT_GE(r.qualityQ15[b], 0);
        ASSERT_LE(r.qualityQ15[b], 32767);
      }
    }
    // The onset of a loud frame is speech, whatever its band energies sum to.
    EXPECT_GE(results[1].activityQ8, 200);
    // Even full-scale input cannot lift a floor past the tracker's 24-bit cap.
    for (int b = 0; b < 4; ++b) EXPECT_LE(state.noiseLevel[b], 0xFFFFFF);
  }
}

TEST(SilkVad, SpeechInNoiseIsActiveAndSettledNoiseIsNot) {
  for (int rate : {8000, 16000}) {
    SCOPED_TRACE(rate);
    const auto speech = test::MakeSpeechLike(rate, 30, 11);
    const auto noise =
        test::WhiteNoise(static_cast<int>(speech.samples.size()), speech.speechLevelDb - 20, 5);
    const auto input = test::Mixed(speech.samples, noise);
    const auto settled = test::SettledPauses(speech, 30);
    // 20 ms at either rate: 160 samples at 8 kHz, 320 at 16 kHz.
    const int frameLength = rate / 50;
    SilkVadState state;
    SilkVadReset(&state);
    const auto results = SilkVadRun(&state, input, frameLength);
    int speechFrames = 0, activeSpeech = 0, noiseFrames = 0, quietNoise = 0;
    for (size_t f = 0; f < results.size(); ++f) {
      const bool active = results[f].activityQ8 >= 26;  // the encoder's speech threshold
      // A frame spans two blocks. Frames that are neither speech in both nor settled pause in both
      // count towards neither share.
      const auto a = speech.blocks[2 * f], b = speech.blocks[2 * f + 1];
      if (a == test::SpeechLike::Block::kSpeech && b == test::SpeechLike::Block::kSpeech) {
        ++speechFrames;
        activeSpeech += active;
      } else if (settled[2 * f] && settled[2 * f + 1]) {
        ++noiseFrames;
        quietNoise += !active;
      }
    }
    // With too few frames of either kind the shares below would prove little.
    ASSERT_GT(speechFrames, 100);
    ASSERT_GT(noiseFrames, 50);
    EXPECT_GE(activeSpeech, speechFrames * 9 / 10) << activeSpeech << "/" << speechFrames;
    EXPECT_GE(quietNoise, noiseFrames * 7 / 10) << quietNoise << "/" << noiseFrames;
  }
}

}  // namespace
}  // namespace tessaromedia
