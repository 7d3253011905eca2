/*
 * Runs the concealment, background-noise, time-stretching, merge, normal and tone routines on
 * synthetic audio and checks their results against computed values. Tests build a SignalHalf,
 * which initialises a state and links it to a stereo record, then usually fill the played history
 * before calling a routine. Order matters: noise tests let the update learn from the history
 * before they expand or stretch, and merge tests run an expansion first, since the merge continues
 * from its state. Besides the output samples, the checks read the mode, counters and gains in the
 * state and the lags in the record.
 */
#include "module/audio_coding/jittereq/source/signal_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/recout.h"
#include "module/audio_coding/jittereq/source/signal_state.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

namespace tessaromedia {
namespace {

// A periodic signal (harmonics of rate / period) at sample n.
int16_t Periodic(int n, int period, double amplitude = 6000.0) {
  // All three partials derive from one phase, so the sum repeats every `period` samples. Their
  // weights 1, 0.5 and 0.25 bound the peak to 1.75 × amplitude, 10500 at the default, which fits
  // 16 bits without clipping.
  const double phase = 2.0 * M_PI * n / period;
  return static_cast<int16_t>(amplitude * (std::sin(phase) + 0.5 * std::sin(2 * phase + 0.3) +
                                           0.25 * std::sin(3 * phase + 1.1)));
}

// The squares are summed as double, so full-scale samples cannot overflow; `n` must be above zero
// because it divides the sum.
double Rms(const int16_t* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / n);
}

// A signal half at a rate, its history filled by `fill`, with a record of `role`.
class SignalHalf {
 public:
  // Role 0 is mono, 1 the master and 2 the slave. The state keeps a pointer to `info_` inside this
  // object, so a SignalHalf has to stay at its address while it is in use.
  explicit SignalHalf(int rate = 8000, int role = 0)
      : state_(std::make_unique<JitterEqSignalState>()) {
    EXPECT_EQ(JitterEqSignal_Init(*state_, rate), 0);
    info_.role = role;
    state_->msInfo = &info_;
  }
  // `fill` receives the history index itself. A test can therefore continue the same waveform
  // beyond the history by evaluating it at endIndex + i.
  template <typename Fill>
  void FillHistory(Fill fill) {
    for (int i = 0; i < s().endIndex; ++i) s().history[i] = fill(i);
  }
  JitterEqSignalState& s() { return *state_; }
  JitterEqMasterSlaveInfo info_{};

 private:
  std::unique_ptr<JitterEqSignalState> state_;
};

// The explicit seed gives each caller its own repeatable sequence. The highest level used here,
// 5000, puts the 16-bit limit more than six standard deviations away.
std::vector<int16_t> WhiteNoise(int n, double rms, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal(0.0, rms);
  std::vector<int16_t> x(n);
  for (int16_t& v : x) v = static_cast<int16_t>(std::lround(normal(generator)));
  return x;
}

TEST(JitterEqExpand, PeriodicHistoryRepeatsItsPeriodFullyVoiced) {
  SignalHalf half;
  half.FillHistory([](int i) { return Periodic(i, 40); });
  int16_t out[kExpandMaxOutput];
  for (int call = 0; call < 3; ++call) {
    // For a normal expansion the length is purely an output: one pitch period, here 40 samples.
    int16_t length = 0;
    ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, false), 0);
    EXPECT_EQ(length, 40);
  }
  const JitterEqExpandState& x = half.s().expand;
  EXPECT_EQ(x.lags[0], 40);
  EXPECT_EQ(x.lags[1], 40);
  EXPECT_EQ(x.lags[2], 40);
  // 16384 is 1.0 in Q14, so the concealment is built from the periodic part alone.
  EXPECT_EQ(x.voiceMixFactor, 16384);
  EXPECT_EQ(half.s().mode, kModeExpand);
  // The counter adds up over the episode: three calls of 40 samples each.
  EXPECT_EQ(half.s().statExpanded, 120);
}

TEST(JitterEqExpand, MuteSlopeHasItsMinimumsAfterTheThirdAndSeventhExpansion) {
  SignalHalf half;
  half.FillHistory([](int i) { return Periodic(i, 40); });
  int16_t out[kExpandMaxOutput];
  std::vector<int> slopes;
  for (int call = 0; call < 8; ++call) {
    int16_t length = 0;
    ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, false), 0);
    slopes.push_back(half.s().expand.muteSlope);
  }
  // A steady period has no slope of its own.
  EXPECT_EQ(slopes[0], 0);
  EXPECT_EQ(slopes[1], 0);
  // The third call is index 2. In Q20, 1049 is about 0.001 per sample, so a 40-sample expansion
  // loses about 4% of full gain; from the seventh call on, 2097 doubles that.
  EXPECT_EQ(slopes[2], 1049);
  EXPECT_EQ(slopes[5], 1049);
  EXPECT_EQ(slopes[6], 2097);
  EXPECT_EQ(slopes[7], 2097);
}

TEST(JitterEqExpand, SlaveTakesTheMastersLagsAndMissingRecordIsAnError) {
  SignalHalf slave(8000, 2);
  slave.FillHistory([](int i) { return Periodic(i, 40); });
  // The record says 57 while the slave's own history has period 40, so a produced length of 57 can
  // only come from the record.
  slave.info_.expandDistortionLag = 57;
  slave.info_.expandCorrelationLag = 57;
  int16_t out[kExpandMaxOutput];
  int16_t length = 0;
  ASSERT_EQ(TessaroJitterEQ_Expand(slave.s(), out, length, false), 0);
  EXPECT_EQ(length, 57);

  SignalHalf master(8000, 1);
  master.FillHistory([](int i) { return Periodic(i, 40); });
  ASSERT_EQ(TessaroJitterEQ_Expand(master.s(), out, length, false), 0);
  EXPECT_EQ(master.info_.expandDistortionLag, 40);
  EXPECT_EQ(master.info_.expandCorrelationLag, 40);

  // Even a mono half needs a linked record; without one the expansion reports the error.
  SignalHalf orphan;
  orphan.s().msInfo = nullptr;
  EXPECT_EQ(TessaroJitterEQ_Expand(orphan.s(), out, length, false), -MASTER_SLAVE_ERROR);
}

// Learns the noise of `noise` (history filled with it) and returns the half ready to expand.
void LearnNoise(SignalHalf& half, const std::vector<int16_t>& noise) {
  // `noise` must hold at least endIndex samples, since the fill indexes it by history position.
  half.FillHistory([&](int i) { return noise[i]; });
  TessaroJitterEQ_BgnUpdate(half.s());
}

TEST(JitterEqBackgroundNoise, LearnsNoiseButNotATone) {
  SignalHalf noisy;
  const std::vector<int16_t> noise = WhiteNoise(600, 300.0, 1);
  LearnNoise(noisy, noise);
  EXPECT_EQ(noisy.s().bgn.initialised, 1);
  // The energy is a mean square per sample, so its root compares directly with the generated level
  // of 300, within 20%.
  EXPECT_NEAR(std::sqrt(noisy.s().bgn.energy), 300.0, 60.0);

  SignalHalf tonal;
  // A sine of amplitude 400 has an RMS of about 283, close to the noise above. Its rejection thus
  // comes from its tonal shape and not from its level.
  tonal.FillHistory([](int i) { return static_cast<int16_t>(400 * std::sin(0.3 * i)); });
  TessaroJitterEQ_BgnUpdate(tonal.s());
  EXPECT_EQ(tonal.s().bgn.initialised, 0);
}

TEST(JitterEqBackgroundNoise, LongLossEndsInNoiseAtTheEstimatedLevel) {
  SignalHalf half;
  const std::vector<int16_t> noise = WhiteNoise(600, 300.0, 2);
  LearnNoise(half, noise);
  ASSERT_EQ(half.s().bgn.initialised, 1);
  // The history is overwritten after learning, so concealment starts from a voiced signal while
  // the noise estimate stays in the state.
  half.FillHistory([](int i) { return Periodic(i, 57); });
  std::vector<int16_t> tail;
  int16_t out[kExpandMaxOutput];
  for (int call = 0; call < 150; ++call) {
    int16_t length = 0;
    ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, false), 0);
    // The first 120 expansions give the voiced part time to fade; only the last 30 are measured.
    if (call >= 120) tail.insert(tail.end(), out, out + length);
  }
  EXPECT_EQ(half.s().expand.expandMuteFactor, 0);
  const double level = Rms(tail.data(), static_cast<int>(tail.size()));
  // A factor of 1.41 either way is about 3 dB, so the level has to lie between roughly 213 and
  // 423.
  EXPECT_GT(level, 300.0 / 1.41);
  EXPECT_LT(level, 300.0 * 1.41);
}

TEST(JitterEqBackgroundNoise, ModeOneFadesTheNoiseOutAfterTwoHundredExpansions) {
  SignalHalf half;
  LearnNoise(half, WhiteNoise(600, 300.0, 3));
  half.s().bgnMode = 1;
  // Setting the counter stands in for 200 real calls, and the full noise gain gives the fade a
  // known start. The 80 requested samples then take 80 / 2 = 40 steps off it.
  half.s().expand.consecutiveExpands = 200;
  half.s().bgn.muteFactor = 16384;
  int16_t out[kExpandMaxOutput];
  int16_t length = 80;
  ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, true), 0);
  // −32 (Q20) per sample is half a step of Q14 per sample.
  EXPECT_EQ(half.s().bgn.muteFactor, 16384 - 40);
}

TEST(JitterEqTimeCompress, RemovesOnePeriodOfAPeriodicInput) {
  SignalHalf half;
  // 240 samples just satisfy the minimum of 239 at 8 kHz. One period of 50 is removed, which
  // leaves 190.
  std::vector<int16_t> in(240);
  for (int i = 0; i < 240; ++i) in[i] = Periodic(i, 50);
  std::vector<int16_t> out(240);
  int outLength = 0;
  ASSERT_EQ(TessaroJitterEQ_TimeCompress(half.s(), in.data(), 240, out.data(), outLength), 0);
  EXPECT_EQ(outLength, 190);
  EXPECT_EQ(half.s().mode, kModeAccelerateSuccess);
  EXPECT_EQ(half.s().statAccelerated, 50);
}

TEST(JitterEqTimeCompress, QuietNoiseIsShortenedAndLoudNoisePassesThrough) {
  SignalHalf quiet;
  LearnNoise(quiet, WhiteNoise(600, 600.0, 4));
  // The input has half the learned noise level, hence a quarter of its energy, which leads to the
  // low-energy mode. The removed lag depends on the noise, so only a shorter output is required.
  std::vector<int16_t> soft = WhiteNoise(240, 300.0, 5);
  std::vector<int16_t> out(240);
  int outLength = 0;
  ASSERT_EQ(TessaroJitterEQ_TimeCompress(quiet.s(), soft.data(), 240, out.data(), outLength), 0);
  EXPECT_EQ(quiet.s().mode, kModeAccelerateLowEnergy);
  EXPECT_LT(outLength, 240);

  SignalHalf master(8000, 1);
  std::vector<int16_t> loud = WhiteNoise(240, 5000.0, 6);
  ASSERT_EQ(TessaroJitterEQ_TimeCompress(master.s(), loud.data(), 240, out.data(), outLength), 0);
  EXPECT_EQ(master.s().mode, kModeAccelerateFail);
  EXPECT_EQ(outLength, 240);
  EXPECT_EQ(out, loud);
  EXPECT_EQ(master.info_.masterNote, 1);

  // The slave follows the master's note and passes through as well.
  SignalHalf slave(8000, 2);
  // The copy carries over the master's note but also its role, so the role must be set back to 2
  // afterwards.
  slave.info_ = master.info_;
  slave.info_.role = 2;
  std::vector<int16_t> periodic(240);
  for (int i = 0; i < 240; ++i) periodic[i] = Periodic(i, 50);
  // This input alone would lose 50 samples, as in the previous test; keeping all 240 shows that
  // the master's note decides.
  ASSERT_EQ(TessaroJitterEQ_TimeCompress(slave.s(), periodic.data(), 240, out.data(), outLength),
            0);
  EXPECT_EQ(outLength, 240);

  // 200 samples are below the minimum, so the call reports a fault yet still hands the input
  // length through.
  EXPECT_EQ(TessaroJitterEQ_TimeCompress(master.s(), loud.data(), 200, out.data(), outLength),
            -JITTEREQ_INTERNAL_FAULT);
  EXPECT_EQ(outLength, 200);
}

TEST(JitterEqTimeExtend, InsertsOnlyIntoNewSamplesOfAnActiveSignal) {
  std::vector<int16_t> out(480);
  int outLength = 0;
  SignalHalf active;
  std::vector<int16_t> periodic(240);
  for (int i = 0; i < 240; ++i) periodic[i] = Periodic(i, 50);
  // With 200 of 240 samples already played, only 40 are new, fewer than one 50-sample period, and
  // nothing is inserted.
  ASSERT_EQ(
      TessaroJitterEQ_TimeExtend(active.s(), periodic.data(), 240, 200, out.data(), outLength), 0);
  EXPECT_EQ(outLength, 240);
  EXPECT_EQ(active.s().mode, kModePreemptiveFail);

  SignalHalf quiet;
  LearnNoise(quiet, WhiteNoise(600, 600.0, 7));
  std::vector<int16_t> soft = WhiteNoise(240, 300.0, 8);
  ASSERT_EQ(TessaroJitterEQ_TimeExtend(quiet.s(), soft.data(), 240, 200, out.data(), outLength), 0);
  EXPECT_EQ(quiet.s().mode, kModePreemptiveLowEnergy);
  EXPECT_GT(outLength, 240);
  EXPECT_LE(outLength, 280);
  // The samples already played stay as they were.
  EXPECT_TRUE(std::equal(soft.begin(), soft.begin() + 200, out.begin()));

  // With nothing played yet the whole input is available, so one period goes in: 240 + 50 = 290.
  ASSERT_EQ(TessaroJitterEQ_TimeExtend(active.s(), periodic.data(), 240, 0, out.data(), outLength),
            0);
  EXPECT_EQ(outLength, 290);
  EXPECT_EQ(active.s().mode, kModePreemptiveSuccess);
}

TEST(JitterEqMerge, JoinsTheDecodedAudioAfterTheUnplayedHistory) {
  SignalHalf half(8000, 1);
  half.FillHistory([](int i) { return Periodic(i, 40); });
  int16_t out[kExpandMaxOutput];
  int16_t length = 0;
  ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, false), 0);
  ASSERT_EQ(length, 40);
  JitterEqSignalState& s = half.s();
  s.currentPosition = s.endIndex - 10;  // 10 samples not yet played
  std::vector<int16_t> decoded(160);
  // The decoded audio carries on the waveform exactly where the history ends. The best join
  // therefore lies about 10 samples after the play position, and the lag may miss that by one.
  for (int i = 0; i < 160; ++i) decoded[i] = Periodic(s.endIndex + i, 40);
  std::vector<int16_t> merged(2048);
  int mergedLength = 0;
  ASSERT_EQ(TessaroJitterEQ_MergeAfterLoss(s, decoded.data(), 160, merged.data(), mergedLength), 0);
  const int lag = half.info_.bestLag;
  EXPECT_GE(lag, 9);
  EXPECT_LE(lag, 11);
  // The output starts after the history: lag + 160 decoded samples − 10 unplayed ones.
  EXPECT_EQ(mergedLength, lag + 150);
  EXPECT_EQ(s.mode, kModeMerge);
  // A cleared counter makes the next loss start a new episode with its own analysis.
  EXPECT_EQ(s.expand.consecutiveExpands, 0);
}

TEST(JitterEqMerge, FullScaleAudioFindsTheLagWithoutOverflow) {
  // A periodic signal clipped at full scale: its correlation sums exceed 32 bits unless scaled.
  const auto loud = [](int n) {
    const double value = 8.0 * Periodic(n, 40);
    // Clipping comes before the cast because converting an out-of-range double to a 16-bit integer
    // is undefined.
    return static_cast<int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
  };
  SignalHalf half(8000, 1);
  half.FillHistory(loud);
  int16_t out[kExpandMaxOutput];
  int16_t length = 0;
  ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, false), 0);
  JitterEqSignalState& s = half.s();
  s.currentPosition = s.endIndex - 10;
  std::vector<int16_t> decoded(160);
  for (int i = 0; i < 160; ++i) decoded[i] = loud(s.endIndex + i);
  std::vector<int16_t> merged(2048);
  int mergedLength = 0;
  ASSERT_EQ(TessaroJitterEQ_MergeAfterLoss(s, decoded.data(), 160, merged.data(), mergedLength), 0);
  EXPECT_GE(half.info_.bestLag, 9);
  EXPECT_LE(half.info_.bestLag, 11);
}

TEST(JitterEqMerge, LongUnplayedHistoryTakesTheSmallestAllowedOffset) {
  SignalHalf half(8000, 1);
  half.FillHistory([](int i) { return Periodic(i, 40); });
  int16_t out[kExpandMaxOutput];
  int16_t length = 0;
  ASSERT_EQ(TessaroJitterEQ_Expand(half.s(), out, length, false), 0);
  JitterEqSignalState& s = half.s();
  // 400 unplayed samples before 160 decoded: no offset below 120 (at 4 kHz) may be taken, more
  // than the lags the correlation covers.
  s.currentPosition = s.endIndex - 400;
  std::vector<int16_t> decoded(160);
  for (int i = 0; i < 160; ++i) decoded[i] = Periodic(s.endIndex + i, 40);
  std::vector<int16_t> merged(4096);
  int mergedLength = 0;
  ASSERT_EQ(TessaroJitterEQ_MergeAfterLoss(s, decoded.data(), 160, merged.data(), mergedLength), 0);
  // The smallest offset is 400 − 160 = 240 samples at 8 kHz, which is 120 at 4 kHz.
  EXPECT_EQ(half.info_.bestLag, 240);
  // The sum is zero: the joined audio ends exactly with the history, so no new samples follow it.
  EXPECT_EQ(mergedLength, 240 + 160 - 400);
}

TEST(JitterEqPlayDecoded, FadesInAfterConcealmentAtSixtyFourStepsPerSample) {
  SignalHalf half;
  half.FillHistory([](int i) { return Periodic(i, 40); });
  JitterEqSignalState& s = half.s();
  int16_t out[kExpandMaxOutput];
  for (int call = 0; call < 5; ++call) {
    int16_t length = 0;
    ASSERT_EQ(TessaroJitterEQ_Expand(s, out, length, false), 0);
  }
  // The gain left by the five expansions is replaced by exactly one half, so the ramp can be
  // predicted.
  s.expand.expandMuteFactor = 8192;
  // A constant input makes the gain readable in the output: at sample 64 it is 12288 / 16384,
  // giving 7500.
  std::vector<int16_t> decoded(480, 10000);
  const std::vector<int16_t> original = decoded;
  std::vector<int16_t> played(480);
  int playedLength = 0;
  ASSERT_EQ(TessaroJitterEQ_PlayDecoded(s, decoded.data(), 480, played.data(), playedLength), 480);
  EXPECT_EQ(s.mode, kModeNormal);
  EXPECT_EQ(s.normalMuteFactor, 16384);
  // From 8192 the gain rises by 64 per sample: 1.0 after 128 samples.
  EXPECT_NEAR(played[64], (8192 + 64 * 64) * 10000 / 16384, 2);
  EXPECT_LT(played[100], 10000);
  EXPECT_EQ(played[128], 10000);
  EXPECT_EQ(played[479], original[479]);
}

TEST(JitterEqToneGenerator, EventFiveUsesItsTwoOscillators) {
  SignalHalf half;
  JitterEqSignalState& s = half.s();
  s.toneRestart = 1;
  int16_t tone[80];
  ASSERT_EQ(JitterEq_ToneGenerate(s, 5, 0, tone, -1), 80);
  // The recurrence from its start values: 770 Hz (26956, 9315) and 1336 Hz (16325, 14206).
  int32_t lowPrevious = 9315, lowCurrent = 0, highPrevious = 14206, highCurrent = 0;
  for (int i = 0; i < 80; ++i) {
    // Each oscillator computes y[n] = a × y[n−1] − y[n−2] with `a` in Q14. The old current value
    // must move to previous before it is overwritten. The first low sample is 0 − 9315 = −9315.
    const int32_t low = ((26956 * lowCurrent + 8192) >> 14) - lowPrevious;
    lowPrevious = lowCurrent;
    lowCurrent = low;
    const int32_t high = ((16325 * highCurrent + 8192) >> 14) - highPrevious;
    highPrevious = highCurrent;
    highCurrent = high;
    // The low tone is weighted by 23171 / 32768, about 0.71, against 1.0 for the high tone. Both
    // products and their sum stay within 32 bits at these amplitudes.
    const int32_t sum = (low * 23171 + high * 32768 + 16384) >> 15;
    ASSERT_EQ(tone[i], (sum * 16141 + 8192) >> 14) << i;
  }
  // The next three calls each spoil one argument, volume, event or length, and keep the others
  // usable, so each error has one cause.
  EXPECT_EQ(JitterEq_ToneGenerate(s, 5, 37, tone, -1), -DTMF_DEC_PARAMETER_ERROR);
  EXPECT_EQ(JitterEq_ToneGenerate(s, 16, 0, tone, -1), -DTMF_DEC_PARAMETER_ERROR);
  EXPECT_EQ(JitterEq_ToneGenerate(s, 5, 0, tone, -2), -DTMF_DEC_PARAMETER_ERROR);
  // The arguments are valid again, so only the sampling rate can be refused.
  s.rate = 12000;
  EXPECT_EQ(JitterEq_ToneGenerate(s, 5, 0, tone, -1), -DTMF_GEN_UNKNOWN_SAMP_FREQ);
}

}  // namespace
}  // namespace tessaromedia
