/*
 * Runs synthetic captures without a far end through the noise suppressor and compares levels
 * before and after. Speech-like signals with added white noise are split into 10 ms blocks, and
 * pauses and speech are measured separately, so that noise reduction and damage to speech show up
 * as two figures. Further tests check that switching the suppressor off restores an exact
 * pass-through and that processing prints nothing on standard error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"

namespace tessaromedia {
namespace {

struct AudioProcessingNoiseApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using AudioProcessingNoiseApmPtr = std::unique_ptr<AudioProcessing, AudioProcessingNoiseApmDeleter>;

// Level of the 10 ms blocks picked by `take`, from `fromBlock` on.
template <typename Take>
double BlocksLevelDb(const std::vector<int16_t>& samples, int rate, size_t fromBlock, Take take) {
  std::vector<int16_t> picked;
  // 10 ms of samples: 80 at 8000 Hz, 320 at 32000 Hz.
  const size_t block = static_cast<size_t>(rate / 100);
  // A last block that is not full is left out. The predicate gets the block number counted from
  // the start of the signal, not from fromBlock, so it can index the per-block tables directly.
  for (size_t b = fromBlock; (b + 1) * block <= samples.size(); ++b) {
    if (take(b)) picked.insert(picked.end(), samples.begin() + b * block, samples.begin() + (b + 1) * block);
  }
  return test::LevelDb(picked);
}

TEST(AudioProcessingNoise, StrongestLevelLowersWhiteNoiseAndKeepsSpeech) {
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const test::SpeechLike speech = test::MakeSpeechLike(rate, 16.0, 21);
    const std::vector<int16_t> noise =
        test::WhiteNoise(static_cast<int>(speech.samples.size()), speech.speechLevelDb - 20, 23);
    const std::vector<int16_t> capture = test::Mixed(speech.samples, noise);
    const std::vector<bool> settled = test::SettledPauses(speech, 10);
    // Starting from 0 makes the lowest level prove a real reduction. After that each level must
    // beat the one before it: if one gives -6 dB, the next must fall below -6.
    double previousNoiseDb = 0;
    for (auto level : {NoiseSuppression::kLow, NoiseSuppression::kModerate,
                       NoiseSuppression::kHigh, NoiseSuppression::kVeryHigh}) {
      SCOPED_TRACE(testing::Message() << "level " << level);
      // A new instance for each level, so no noise estimate carries over from the previous one.
      AudioProcessingNoiseApmPtr apm(AudioProcessing::Create(0));
      ASSERT_EQ(apm->noise_suppression()->set_level(level), kApmNoError);
      ASSERT_EQ(apm->noise_suppression()->Enable(true), kApmNoError);
      const std::vector<int16_t> out = test::RunCapture(*apm, rate, capture, {}, 0);
      // Judged after the suppressor has learnt the noise.
      const size_t from = 300;
      auto inPause = [&](size_t b) { return settled[b]; };
      auto inSpeech = [&](size_t b) { return speech.blocks[b] == test::SpeechLike::Block::kSpeech; };
      // Output and input are compared over the same blocks, from block 300 on, which is 3 s into
      // the signal.
      const double noiseChange =
          BlocksLevelDb(out, rate, from, inPause) - BlocksLevelDb(capture, rate, from, inPause);
      const double speechChange =
          BlocksLevelDb(out, rate, from, inSpeech) - BlocksLevelDb(capture, rate, from, inSpeech);
      std::printf("%5d Hz, level %d: noise %+.1f dB, speech %+.1f dB\n", rate, level, noiseChange,
                  speechChange);
      EXPECT_NEAR(speechChange, 0.0, 3.0);
      EXPECT_LT(noiseChange, previousNoiseDb);
      if (level == NoiseSuppression::kVeryHigh) {
        // -10 dB leaves about a third of the noise amplitude. Only the strongest level has a fixed
        // target; the others are judged by their order.
        EXPECT_LE(noiseChange, -10.0);
      }
      previousNoiseDb = noiseChange;
    }
  }
}

// The suppressor first runs on the same instance, so state left from that run would show in the
// second output.
TEST(AudioProcessingNoise, SwitchedOffLeavesTheCaptureUntouched) {
  const std::vector<int16_t> noise = test::WhiteNoise(16000, -30, 4);
  AudioProcessingNoiseApmPtr apm(AudioProcessing::Create(0));
  apm->noise_suppression()->set_level(NoiseSuppression::kVeryHigh);
  apm->noise_suppression()->Enable(true);
  test::RunCapture(*apm, 16000, noise, {}, 0);
  apm->noise_suppression()->Enable(false);
  // Exact equality works because 16000 samples are 100 whole frames of 160; RunCapture leaves
  // zeros where a last partial frame would be.
  EXPECT_EQ(test::RunCapture(*apm, 16000, noise, {}, 0), noise);
}

// The suppressor leaves speexdsp's voice detector alone: touching it at all makes the library
// print a warning on standard error for every call.
TEST(AudioProcessingNoise, SwitchingOnWritesNothingToStandardError) {
  const std::vector<int16_t> noise = test::WhiteNoise(1600, -30, 5);
  AudioProcessingNoiseApmPtr apm(AudioProcessing::Create(0));
  ASSERT_EQ(apm->noise_suppression()->Enable(true), kApmNoError);
  // Captures at the level of the file descriptor, so text printed by a C library is caught as
  // well. It covers the format calls and the ten frames inside RunCapture.
  testing::internal::CaptureStderr();
  test::RunCapture(*apm, 16000, noise, {}, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tessaromedia
