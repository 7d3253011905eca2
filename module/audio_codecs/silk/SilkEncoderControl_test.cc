/*
 * Drives the encoder's control calls one by one and checks the fields they leave in
 * SilkEncoderState. Tables of inputs and wanted results cover the single setup steps, while longer
 * sequences cover rate switching, open packets and the history carried over to a new rate. The
 * calls work together through the state alone: SilkChooseInternalRate reports a rate,
 * SilkSetupInternalRate makes it current and clears the stored target, and SilkSetupRate has to
 * store a target again before anything that reads it. Tests therefore depend on the order of their
 * calls, and several set state fields by hand to reach a situation quickly.
 */
#include "module/audio_codecs/silk/SilkEncoderControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "module/audio_codecs/silk/SilkFilters.h"

namespace tessaromedia {
namespace {

// Later tests lean on what the reset leaves behind: 20 ms packets and the values of complexity
// preset 2, which the refused settings are expected to keep.
std::unique_ptr<SilkEncoderState> SilkControlEncoder(int32_t rateKhz) {
  auto state = std::make_unique<SilkEncoderState>();
  SilkResetEncoder(state.get(), rateKhz);
  return state;
}

TEST(SilkEncoderControl, SnrTargetFromTheRateTables) {
  struct Case {
    int32_t rateKhz, targetBps, wantQ7;
  };
  // The table steps count 64 each, half a dB in Q7. For 20000 at 16 kHz the fraction 3000/4000 is
  // 48 in Q6, times the step of 4 is 192, so 2496 + 192 = 2688, or 21 dB. At 12 kHz the fraction
  // 5000/10000 is 32, which gives 1216 + 384 = 1600.
  const Case cases[] = {
      {16, 20000, 39 * 64 + ((3000 << 6) / 4000) * 4},  // between 17000 and 21000
      {16, 11000, 31 * 64},                             // on a rate point
      {8, 8000, 31 * 64},
      {12, 5000, 19 * 64 + ((5000 << 6) / 10000) * 12},
      {16, 100000, 64 * 64},  // the top point takes the top SNR, even right after a reset
      {24, 100000, 64 * 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateKhz << " kHz " << c.targetBps);
    auto state = SilkControlEncoder(c.rateKhz);
    EXPECT_EQ(SilkSetupRate(state.get(), c.targetBps), 0);
    EXPECT_EQ(state->snrTargetQ7, c.wantQ7);
    EXPECT_EQ(state->targetRateBps, c.targetBps);
  }
}

TEST(SilkEncoderControl, ComplexityPresets) {
  struct Case {
    int32_t rateKhz, complexity, result, states, warping, pitchOrder, shapingOrder, survivors,
        interpolation, window;
  };
  // Warping grows with the rate: 983 per kHz gives 15728 at 16 kHz. The window is the 5 ms
  // subframe plus two equal parts, 80 + 2 * 48 = 176 samples for preset 0 and 240 for the others
  // at 16 kHz.
  const Case cases[] = {
      {16, 0, 0, 1, 0, 6, 8, 2, 0, 80 + 2 * 48},
      {16, 1, 0, 2, 983 * 16, 12, 12, 4, 0, 80 + 2 * 80},
      {16, 2, 0, 4, 983 * 16, 16, 16, 16, 1, 80 + 2 * 80},
      {8, 2, 0, 4, 983 * 8, 10, 16, 16, 1, 40 + 2 * 40},  // pitch order limited to 10
      {16, 3, kSilkErrInvalidComplexity, 4, 983 * 16, 16, 16, 16, 1, 80 + 2 * 80},  // kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateKhz << " kHz, complexity " << c.complexity);
    auto state = SilkControlEncoder(c.rateKhz);
    EXPECT_EQ(SilkSetupComplexity(state.get(), c.complexity), c.result);
    EXPECT_EQ(state->delayedDecisionStates, c.states);
    EXPECT_EQ(state->warpingQ16, c.warping);
    EXPECT_EQ(state->pitchLpcOrder, c.pitchOrder);
    EXPECT_EQ(state->shapingOrder, c.shapingOrder);
    EXPECT_EQ(state->nlsfSurvivors, c.survivors);
    EXPECT_EQ(state->nlsfInterpolationAllowed, c.interpolation);
    EXPECT_EQ(state->shapingWindowLength, c.window);
  }
}

TEST(SilkEncoderControl, RedundancyNeedsLossAboveOnePercentAndTheThresholdRate) {
  struct Case {
    const char* what;
    int32_t requested, lossPercent, targetBps, result, enabled, compensationQ8;
  };
  // The compensation is Q8: 2 % loss leaves 1536 - 896 = 640, or 2.5, and 20 % leaves the full
  // 1536, or 6. Whenever redundancy stays off it must be 0.
  const Case cases[] = {
      {"1 % loss keeps it off", 1, 1, 20000, 0, 0, 0},
      {"2 % loss turns it on", 1, 2, 20000, 0, 1, 1536 - 128 * 7},
      {"20 % loss: no gain increase", 1, 20, 20000, 0, 1, 1536},
      {"below the 16 kHz threshold", 1, 5, 14999, 0, 0, 0},
      {"not requested", 0, 5, 20000, 0, 0, 0},
      {"an invalid flag", 2, 5, 20000, kSilkErrInvalidFec, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = SilkControlEncoder(16);
    // The target has to be stored first, because SilkSetupFec takes no rate argument and compares
    // the stored one with its threshold.
    SilkSetupRate(state.get(), c.targetBps);
    state->fecRequested = c.requested;
    state->lossPercent = c.lossPercent;
    EXPECT_EQ(SilkSetupFec(state.get()), c.result);
    EXPECT_EQ(state->redundancyEnabled, c.enabled);
    EXPECT_EQ(state->fecSnrCompensationQ8, c.compensationQ8);
  }
}

TEST(SilkEncoderControl, InternalRateSetsItsDependents) {
  auto state = SilkControlEncoder(16);
  EXPECT_EQ(state->predictionOrder, 16);
  EXPECT_EQ(state->ltpWeightQ8, 5);
  // These values differ from the ones a rate change leaves, so the checks below can tell a cleared
  // field from an untouched one.
  state->framesInPacket = 2;
  state->targetRateBps = 20000;
  state->previousGainIndex = 30;
  EXPECT_EQ(SilkSetupInternalRate(state.get(), 16), 0);  // the same rate changes nothing
  EXPECT_EQ(state->framesInPacket, 2);
  EXPECT_EQ(SilkSetupInternalRate(state.get(), 8), 0);
  EXPECT_EQ(state->frameLength, 160);
  EXPECT_EQ(state->subframeLength, 40);
  EXPECT_EQ(state->predictionOrder, 10);
  EXPECT_EQ(state->nlsfCodebooks[0], &kSilkNlsfVoiced10);
  EXPECT_EQ(state->pitchLpcOrder, 10);
  EXPECT_EQ(state->ltpWeightQ8, 8);
  // 8 kHz is the lowest internal rate, and a threshold of 0 leaves no target that could fall below
  // it.
  EXPECT_EQ(state->switchDownThresholdBps, 0);
  EXPECT_EQ(state->framesInPacket, 0);
  EXPECT_EQ(state->targetRateBps, 0);
  // The gain index and the lag restart from fixed nonzero values, 1 and 100, so clearing them to
  // zero would fail here.
  EXPECT_EQ(state->previousGainIndex, 1);
  EXPECT_EQ(state->nsq.previousLag, 100);
  EXPECT_EQ(state->firstFrameAfterReset, 1);
}

TEST(SilkEncoderControl, FirstInternalRateFollowsTheTargetWithinTheCallersRate) {
  struct Case {
    int32_t callerHz, highestKhz, targetBps, wantKhz;
  };
  // The target alone would pick 8, 12, 16 or 24 kHz; 13999 still counts as 12. The rows with an
  // 8000 Hz caller and with a highest rate of 12 show both caps overriding a target that asks for
  // more.
  const Case cases[] = {{16000, 24, 20000, 16}, {16000, 24, 8000, 8},   {16000, 24, 12000, 12},
                        {16000, 24, 13999, 12}, {24000, 24, 30000, 24}, {8000, 24, 30000, 8},
                        {16000, 12, 20000, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.callerHz << " Hz " << c.targetBps);
    auto state = std::make_unique<SilkEncoderState>();
    // Rate 0 means that nothing has been chosen yet, so the target decides directly instead of the
    // deficit and transition logic.
    state->rateKhz = 0;
    state->callerRateHz = c.callerHz;
    state->highestInternalRateKhz = c.highestKhz;
    EXPECT_EQ(SilkChooseInternalRate(state.get(), c.targetBps), c.wantKhz);
  }
  // A rate above a lowered caller rate follows the caller at once.
  auto state = SilkControlEncoder(16);
  state->callerRateHz = 8000;
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 20000), 8);
}

TEST(SilkEncoderControl, InternalRateStepsDownAfterTheDeficitAndTheTransitionAndUpOnRate) {
  auto state = SilkControlEncoder(16);
  state->callerRateHz = 16000;
  state->packetMs = 20;
  SilkSetupRate(state.get(), 8000);
  // 20 ms x (8000 - 14000) per call: the transition starts at the 250th.
  for (int call = 1; call < 250; ++call) {
    // Each call adds 20 * -6000 = -120000 to the deficit. After 249 calls it stands at -29880000,
    // and the 250th brings it to -30000000, where the transition begins.
    ASSERT_EQ(SilkChooseInternalRate(state.get(), 8000), 16);
    ASSERT_EQ(state->transition.counter, 0) << call;
  }
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 8000), 16);
  EXPECT_EQ(state->transition.counter, 1);
  EXPECT_EQ(state->transition.direction, 0);
  int16_t frame[320] = {};
  // The counter is already 1, so 127 passes bring it to 128, the full length of the narrowing. The
  // frame is silent and filtered in place, since only the counter matters here.
  for (int f = 0; f < 127; ++f) {
    EXPECT_EQ(SilkChooseInternalRate(state.get(), 8000), 16);
    SilkTransitionLowPass(&state->transition, frame, frame, 320);
  }
  ASSERT_EQ(state->transition.counter, 128);
  state->vadFlag = 1;  // no step while speech goes on
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 8000), 16);
  state->vadFlag = 0;
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 8000), 12);
  // The finished step clears counter and deficit, so another step down has to build up a whole new
  // deficit.
  EXPECT_EQ(state->transition.counter, 0);
  EXPECT_EQ(state->rateDeficit, 0);

  // At 12 kHz a stored target at the switch-up threshold (18000) steps up during silence.
  SilkSetupInternalRate(state.get(), 12);
  // The rate change above cleared the stored target, and the step up is judged by the stored one,
  // so a SilkSetupRate goes before each check.
  SilkSetupRate(state.get(), 17999);
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 17999), 12);
  SilkSetupRate(state.get(), 18000);
  state->highestInternalRateKhz = 12;  // the step to 16 needs at least 16
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 18000), 12);
  state->highestInternalRateKhz = 24;
  EXPECT_EQ(SilkChooseInternalRate(state.get(), 18000), 16);
  // Direction 1 is the widening that follows a step up; 0 was the narrowing that comes before a
  // step down.
  EXPECT_EQ(state->transition.direction, 1);
  // The widening ends in a silent frame once 256 frames have passed.
  SilkSetupInternalRate(state.get(), 16);
  state->transition.counter = 256;
  // A nonzero filter memory shows that it is cleared together with the counter, and not while
  // speech goes on.
  state->transition.memory[0] = 5;
  state->vadFlag = 1;
  SilkChooseInternalRate(state.get(), 18000);
  EXPECT_EQ(state->transition.counter, 256);
  state->vadFlag = 0;
  SilkChooseInternalRate(state.get(), 18000);
  EXPECT_EQ(state->transition.counter, 0);
  EXPECT_EQ(state->transition.memory[0], 0);

  // At an 8 kHz caller rate nothing ever switches.
  auto narrow = SilkControlEncoder(8);
  narrow->callerRateHz = 8000;
  SilkSetupRate(narrow.get(), 100000);
  // 400 calls go well past the 250 that started a transition above, and the target is high enough
  // to ask for a step up, yet the caller's rate allows neither.
  for (int call = 0; call < 400; ++call) ASSERT_EQ(SilkChooseInternalRate(narrow.get(), 100000), 8);
  EXPECT_EQ(narrow->transition.counter, 0);
}

TEST(SilkEncoderControl, PacketSizesInSteps20To100AndANewOneDropsTheRedundantCopies) {
  auto state = SilkControlEncoder(16);
  // 30 lies between two valid steps, 10 and 120 lie outside the range, and the reset's 20 ms must
  // survive every refusal.
  for (int32_t bad : {0, 10, 30, 120, -20}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(SilkSetupPacketSize(state.get(), bad), kSilkErrInvalidPacketSize);
    EXPECT_EQ(state->packetMs, 20);
  }
  state->redundant[0] = {{}, 12, 1};
  state->redundant[1] = {{}, 7, 1};
  EXPECT_EQ(SilkSetupPacketSize(state.get(), 20), 0);  // unchanged: the copies stay
  EXPECT_EQ(state->redundant[1].usage, 1);
  for (int32_t ms : {40, 60, 80, 100}) {
    // The second copy is refilled on each pass because the previous change emptied it. The first
    // still holds its 12 bytes only on the first pass, so that pass checks both being dropped.
    state->redundant[1] = {{}, 7, 1};
    EXPECT_EQ(SilkSetupPacketSize(state.get(), ms), 0);
    EXPECT_EQ(state->packetMs, ms);
    EXPECT_EQ(state->redundant[0].usage + state->redundant[1].usage, 0);
    EXPECT_EQ(state->redundant[0].byteCount + state->redundant[1].byteCount, 0);
  }
  // A change of internal rate drops them too.
  state->redundant[0] = {{}, 12, 1};
  state->oldestRedundant = 1;
  SilkSetupInternalRate(state.get(), 12);
  EXPECT_EQ(state->redundant[0].usage, 0);
  EXPECT_EQ(state->oldestRedundant, 0);
}

std::unique_ptr<SilkEncoderState> SilkControlUnstarted(int32_t callerHz) {
  auto state = SilkControlEncoder(0);  // no internal rate yet
  state->callerRateHz = callerHz;
  return state;
}

TEST(SilkEncoderControl, SettingsChooseTheRateAndReportEveryInvalidValue) {
  struct Case {
    int32_t callerHz, packetMs, targetBps, loss, dtx, complexity, result, rateKhz;
  };
  // No row has more than one invalid value, so the summed result equals that single code. The
  // other stages still run after a refusal, which is why the internal rate and frame length are
  // right in every row.
  const Case cases[] = {
      {16000, 20, 20000, 0, 0, 2, 0, 16},
      {16000, 20, 8000, 0, 0, 2, 0, 8},
      {48000, 40, 30000, 5, 1, 1, 0, 24},
      {16000, 30, 20000, 0, 0, 2, kSilkErrInvalidPacketSize, 16},
      {16000, 20, 20000, 0, 0, 3, kSilkErrInvalidComplexity, 16},
      {16000, 20, 20000, 101, 0, 2, kSilkErrInvalidLoss, 16},
      {16000, 20, 20000, 0, 2, 2, kSilkErrInvalidDtx, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.callerHz << " Hz, " << c.packetMs << " ms, " << c.targetBps << " bit/s, loss "
                 << c.loss << ", dtx " << c.dtx << ", complexity " << c.complexity);
    auto state = SilkControlUnstarted(c.callerHz);
    EXPECT_EQ(SilkApplySettings(state.get(), c.packetMs, c.targetBps, c.loss, c.dtx, c.complexity),
              c.result);
    EXPECT_EQ(state->rateKhz, c.rateKhz);
    EXPECT_EQ(state->frameLength, 20 * c.rateKhz);
    EXPECT_EQ(state->targetRateBps, c.targetBps);
    EXPECT_EQ(state->lossPercent, c.loss);  // stored even when refused
    EXPECT_EQ(state->dtxEnabled, c.dtx);
    EXPECT_EQ(state->packetMs, c.result == kSilkErrInvalidPacketSize ? 20 : c.packetMs);
    EXPECT_EQ(state->controlledSinceLastPayload, 1);
    EXPECT_EQ(state->inputResampler.valid, kSilkResamplerValid);
  }
}

TEST(SilkEncoderControl, SettingsFreezeWhileAPacketIsOpenExceptTheCallersRate) {
  auto state = SilkControlUnstarted(16000);
  // This call itself marks the encoder as controlled since the last payload, and that mark freezes
  // the settings until the test clears it by hand.
  ASSERT_EQ(SilkApplySettings(state.get(), 60, 20000, 0, 0, 2), 0);
  const int32_t snr = state->snrTargetQ7;
  EXPECT_EQ(SilkApplySettings(state.get(), 20, 8000, 0, 0, 0), 0);
  EXPECT_EQ(state->packetMs, 60);
  EXPECT_EQ(state->targetRateBps, 20000);
  EXPECT_EQ(state->snrTargetQ7, snr);
  EXPECT_EQ(state->complexity, 2);
  // A new caller rate only sets the input resampler up again.
  state->callerRateHz = 48000;
  EXPECT_EQ(SilkApplySettings(state.get(), 20, 8000, 0, 0, 0), 0);
  EXPECT_EQ(state->previousCallerRateHz, 48000);
  EXPECT_EQ(state->rateKhz, 16);
  EXPECT_EQ(state->packetMs, 60);
  const auto primed = state->inputResampler;
  SilkResamplerState fresh;
  // 16000 is the unchanged internal rate, so a fresh 48 to 16 kHz setup gives the path to expect.
  SilkResamplerSetup(&fresh, 48000, 16000);
  EXPECT_EQ(primed.path, fresh.path);
  // Once the packet is out the new settings apply.
  state->controlledSinceLastPayload = 0;
  EXPECT_EQ(SilkApplySettings(state.get(), 20, 22000, 0, 0, 0), 0);
  EXPECT_EQ(state->packetMs, 20);
  EXPECT_EQ(state->complexity, 0);
  EXPECT_GT(state->snrTargetQ7, snr);
}

TEST(SilkEncoderControl, AStepDownCarriesTheHistoryOverToTheNewRate) {
  auto state = SilkControlEncoder(16);
  state->callerRateHz = 16000;
  state->previousCallerRateHz = 16000;
  // 45 ms of 500 Hz at 16 kHz: 22.5 periods.
  for (int i = 0; i < 720; ++i) {
    state->analysisBuffer[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * i / 16000));
  }
  EXPECT_EQ(SilkSetupResamplers(state.get(), 16), 0);  // nothing changed: nothing happens
  EXPECT_EQ(state->analysisBuffer[10],
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 500 * 10 / 16000)));
  // The 720 samples at 16 kHz last 45 ms and become 540 at 12 kHz, which is why the loop below
  // stops there.
  EXPECT_EQ(SilkSetupResamplers(state.get(), 12), 0);
  // The same tone at 12 kHz in the first 540 samples (past the resampler's settling).
  int crossings = 0;
  double energy = 0;
  for (int i = 60; i < 540; ++i) {
    crossings += (state->analysisBuffer[i - 1] < 0) != (state->analysisBuffer[i] < 0);
    energy += double(state->analysisBuffer[i]) * state->analysisBuffer[i];
  }
  EXPECT_NEAR(crossings, 40, 2);  // 480 samples at 12 kHz hold 20 periods
  // A sine of amplitude 8000 has an RMS of about 5657. The check catches a wrong level, which the
  // crossing count alone would miss.
  EXPECT_NEAR(std::sqrt(energy / 480), 8000 / std::sqrt(2.0), 600);
}

}  // namespace
}  // namespace tessaromedia
