/*
 * Checks what the suppressor refuses and measures how much quieter each policy makes the pauses of
 * a noisy speech-like signal. A unique_ptr holds each instance and frees it through its deleter,
 * also when a failed assertion leaves the test early.
 */
#include "module/audio_processing/ns/NsInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"

namespace tessaromedia {
namespace {

struct NsDeleter {
  void operator()(NsInst* instance) const { TessaroNs_Free(instance); }
};
using Ns = std::unique_ptr<NsInst, NsDeleter>;

Ns NewNs(int32_t rate) {
  NsInst* instance = nullptr;
  EXPECT_EQ(TessaroNs_Create(&instance), 0);
  EXPECT_EQ(TessaroNs_Init(instance, rate), 0);
  return Ns(instance);
}

TEST(NoiseSuppressor, RefusesWhatItDoesNotServe) {
  NsInst* instance = nullptr;
  ASSERT_EQ(TessaroNs_Create(&instance), 0);
  Ns owner(instance);
  std::vector<int16_t> block(320, 0);
  EXPECT_EQ(TessaroNs_Process(instance, block.data(), block.data(), 160), -1);  // not initialised
  EXPECT_EQ(TessaroNs_set_policy(instance, 1), -1);
  EXPECT_EQ(TessaroNs_Init(instance, 12000), -1);
  ASSERT_EQ(TessaroNs_Init(instance, 8000), 0);
  EXPECT_EQ(TessaroNs_set_policy(instance, 4), -1);
  EXPECT_EQ(TessaroNs_set_policy(instance, 3), 0);
  // 120 samples are 15 ms at 8000 Hz, neither one piece nor two.
  EXPECT_EQ(TessaroNs_Process(instance, block.data(), block.data(), 120), -1);
  EXPECT_EQ(TessaroNs_Process(instance, block.data(), block.data(), 80), 0);
  // Going from 80 to 160 samples makes the suppressor rebuild its preprocessor, which must succeed
  // without a new Init.
  EXPECT_EQ(TessaroNs_Process(instance, block.data(), block.data(), 160), 0);
}

TEST(NoiseSuppressor, StrongerPoliciesLeaveNoiseQuieter) {
  const auto speech = test::MakeSpeechLike(8000, 10.0, 3);
  const auto noise =
      test::WhiteNoise(static_cast<int>(speech.samples.size()), speech.speechLevelDb - 20, 4);
  const auto input = test::Mixed(speech.samples, noise);
  double previous = 0;
  for (int16_t policy = 0; policy <= 3; ++policy) {
    SCOPED_TRACE(policy);
    // A fresh instance per policy, so that no noise estimate carries over from the milder one
    // before.
    Ns ns = NewNs(8000);
    ASSERT_EQ(TessaroNs_set_policy(ns.get(), policy), 0);
    std::vector<int16_t> output(input.size());
    for (size_t at = 0; at + 160 <= input.size(); at += 160) {
      ASSERT_EQ(TessaroNs_Process(ns.get(), input.data() + at, output.data() + at, 160), 0);
    }
    // Over the pauses after the first two seconds, once 200 ms of noise alone have passed.
    const auto settled = test::SettledPauses(speech, 20);
    double in = 0, out = 0;
    // b counts 10 ms blocks of 80 samples, half of what one call processes: block 200 starts at
    // sample 16000.
    for (size_t b = 200; b < speech.blocks.size(); ++b) {
      if (!settled[b]) continue;
      for (size_t n = b * 80; n < b * 80 + 80; ++n) {
        in += double(input[n]) * input[n];
        out += double(output[n]) * output[n];
      }
    }
    // Ratio of the summed squares in dB: a quarter of the energy left gives about 6.
    const double reduction = 10 * std::log10(in / out);
    std::printf("policy %d: noise %.1f dB quieter\n", policy, reduction);
    // Policy 0 must reach 3 dB; each later one must do at least as well as its predecessor.
    EXPECT_GE(reduction, policy == 0 ? 3.0 : previous);
    previous = reduction;
  }
  // Here previous holds the result of policy 3.
  EXPECT_GE(previous, 15.0);
}

}  // namespace
}  // namespace tessaromedia
