#include "module/audio_processing/vad/VadInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"

namespace tessaromedia {
namespace {

struct VadDeleter {
  void operator()(VadInst* instance) const { TessaroVad_Free(instance); }
};
using Vad = std::unique_ptr<VadInst, VadDeleter>;

Vad NewVad() {
  VadInst* instance = nullptr;
  EXPECT_EQ(TessaroVad_Create(&instance), 0);
  EXPECT_EQ(TessaroVad_Init(instance), 0);
  return Vad(instance);
}

TEST(Vad, RefusesOtherRatesAndBlockLengths) {
  Vad vad = NewVad();
  const std::vector<int16_t> block(960, 0);
  struct Case {
    int16_t rate;
    int16_t length;
    int16_t result;
  };
  const Case cases[] = {{8000, 80, 0},    {8000, 160, 0},   {8000, 240, 0},   {16000, 480, 0},
                        {32000, 960, 0},  {12000, 120, -1}, {12000, 240, -1}, {8000, 120, -1},
                        {16000, 240, -1}, {8000, 320, -1},  {24000, 240, -1}, {8000, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.length << " samples");
    EXPECT_EQ(TessaroVad_Process(vad.get(), c.rate, block.data(), c.length), c.result);
  }
  EXPECT_EQ(TessaroVad_set_mode(vad.get(), 4), -1);
  EXPECT_EQ(TessaroVad_set_mode(vad.get(), -1), -1);
  EXPECT_EQ(TessaroVad_set_mode(vad.get(), 3), 0);

  VadInst* uninitialised = nullptr;
  ASSERT_EQ(TessaroVad_Create(&uninitialised), 0);
  Vad owner(uninitialised);
  EXPECT_EQ(TessaroVad_set_mode(uninitialised, 1), -1);
  EXPECT_EQ(TessaroVad_Process(uninitialised, 8000, block.data(), 80), -1);
}

TEST(Vad, TellsSpeechFromNoiseTwentyDecibelsBelowIt) {
  for (int rate : {8000, 16000, 32000}) {
    for (double pole : {0.0, 0.8}) {
      const auto speech = test::MakeSpeechLike(rate, 20.0, 7);
      const auto noise = test::LowPassedNoise(static_cast<int>(speech.samples.size()),
                                              speech.speechLevelDb - 20, pole, 9);
      const auto input = test::Mixed(speech.samples, noise);
      const int block = rate / 100;
      int previousNoiseActive = 1 << 30;
      for (int16_t mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, noise pole " << pole << ", mode " << mode);
        Vad vad = NewVad();
        ASSERT_EQ(TessaroVad_set_mode(vad.get(), mode), 0);
        int speechBlocks = 0, speechActive = 0, noiseBlocks = 0, noiseActive = 0;
        for (size_t b = 0; b < speech.blocks.size(); ++b) {
          const int16_t active =
              TessaroVad_Process(vad.get(), static_cast<int16_t>(rate), input.data() + b * block,
                                 static_cast<int16_t>(block));
          ASSERT_GE(active, 0);
          if (speech.blocks[b] == test::SpeechLike::Block::kSpeech) {
            ++speechBlocks;
            speechActive += active;
          } else if (speech.blocks[b] == test::SpeechLike::Block::kPause && b >= 100) {
            ++noiseBlocks;
            noiseActive += active;
          }
        }
        const double speechShare = 100.0 * speechActive / speechBlocks;
        const double noisePassive = 100.0 - 100.0 * noiseActive / noiseBlocks;
        std::printf("%5d Hz, pole %.1f, mode %d: speech active %.1f %%, noise passive %.1f %%\n",
                    rate, pole, mode, speechShare, noisePassive);
        EXPECT_GE(speechShare, mode < 3 ? 90.0 : 80.0);
        EXPECT_GE(noisePassive, 80.0);
        EXPECT_LE(noiseActive, previousNoiseActive);
        previousNoiseActive = noiseActive;
      }
    }
  }
}

}  // namespace
}  // namespace tessaromedia
