/*
 * Checks the voice activity detector from outside: which blocks and modes it refuses, how well it
 * separates speech from noise at each rate and mode, and how it copes with a stream that opens
 * with speech or a constant offset. The signal tests feed 10 ms blocks in order through a fresh
 * detector, because its noise floor depends on everything heard before, and compare the sum of its
 * 0 or 1 answers with the known kind of each block.
 */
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
  // 960 samples are 30 ms at 32000 Hz, the longest block accepted, so no case reads past the end.
  const std::vector<int16_t> block(960, 0);
  struct Case {
    int16_t rate;
    int16_t length;
    int16_t result;
  };
  // The same length can pass or fail by rate: 240 samples are 30 ms at 8000 Hz but 15 ms at 16000.
  // Accepted cases give 0, since silence has a log energy of 0, below the lowest floor the
  // detector allows.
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
      // Larger than any count, so that mode 0 passes the comparison below; it starts over for each
      // signal.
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
          // Speech counts from the first block, pauses only from block 100, one second in, when
          // the floor has had time to settle.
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
        // Mode 3 may miss more speech: it asks for a larger excess over the floor and holds on for
        // one piece after a loud one, where mode 0 holds on for four.
        EXPECT_GE(speechShare, mode < 3 ? 90.0 : 80.0);
        EXPECT_GE(noisePassive, 80.0);
        // A stricter mode must not take more noise for speech than the one before it.
        EXPECT_LE(noiseActive, previousNoiseActive);
        previousNoiseActive = noiseActive;
      }
    }
  }
}

TEST(Vad, HearsSpeechThatOpensTheStreamButNotAConstantOffset) {
  constexpr int kRate = 8000;
  constexpr int kBlock = kRate / 100;
  constexpr int16_t kOffset = 3000;
  constexpr int kOffsetBlocks = 50;
  const auto speech = test::MakeSpeechLike(kRate, 3.0, 7);
  size_t firstSpeech = 0;
  while (speech.blocks[firstSpeech] != test::SpeechLike::Block::kSpeech) ++firstSpeech;
  firstSpeech += 5;  // into the loud part of the first word
  for (bool offsetFirst : {false, true}) {
    SCOPED_TRACE(offsetFirst ? "after a constant offset" : "from the first block");
    std::vector<int16_t> input(offsetFirst ? kOffsetBlocks * kBlock : 0, kOffset);
    // One kind per 80 samples of input, kept in step with it: the 4000 offset samples, when
    // present, get 50 pauses.
    std::vector<test::SpeechLike::Block> kinds(input.size() / kBlock,
                                               test::SpeechLike::Block::kPause);
    for (size_t n = firstSpeech * kBlock; n < speech.samples.size(); ++n) {
      // Halving leaves room for the offset: at most 16383 + 3000 = 19383, within 16 bits. The
      // offset goes on under the speech, so that its end makes no step of its own.
      input.push_back(static_cast<int16_t>(speech.samples[n] / 2 + (offsetFirst ? kOffset : 0)));
    }
    kinds.insert(kinds.end(), speech.blocks.begin() + firstSpeech, speech.blocks.end());
    Vad vad = NewVad();
    int speechBlocks = 0, speechActive = 0, offsetActive = 0;
    // One second at most: with the offset first, 50 blocks of it and 50 of the speech signal.
    for (size_t b = 0; b < kinds.size() && b < 100; ++b) {
      const int16_t active =
          TessaroVad_Process(vad.get(), kRate, input.data() + b * kBlock, kBlock);
      ASSERT_GE(active, 0);
      // The first ten blocks are left out because the jump from 0 to 3000 at the first sample does
      // sound loud. The detector's DC filter lets it decay by 0.97 per sample, to about 9 % after
      // one block.
      if (offsetFirst && b >= 10 && b < kOffsetBlocks) offsetActive += active;
      if (kinds[b] == test::SpeechLike::Block::kSpeech) {
        ++speechBlocks;
        speechActive += active;
      }
    }
    EXPECT_EQ(offsetActive, 0);
    // Integer arithmetic rounds the bound down: 45 speech blocks need 40 active.
    EXPECT_GE(speechActive, speechBlocks * 9 / 10);
  }
}

}  // namespace
}  // namespace tessaromedia
