/*
 * Drives SilkResamplerSetup and SilkResamplerRun over a grid of rate pairs, mostly in 10 ms
 * blocks. Pairs supplies the grid, and Resampled carries one state through a whole signal and
 * joins the blocks, so that frequency, noise, alias and block-size checks can look at one
 * continuous output. Written instead probes copies of a state to count what a run stores. A run
 * needs a successful setup first, and state carries over from run to run. Figures for speexdsp are
 * printed for comparison and decide no result.
 */
#include "module/audio_codecs/silk/SilkResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/SpeexReference.h"

namespace tessaromedia {
namespace {

using test::FitSine;
using test::Sine;

// These rates serve as input and output with one another, while a rate of kOthers is only ever
// paired with one of these. A rate added to either list must divide by 100, since the tests take
// rate / 100 as a whole 10 ms block (44100 gives 441).
constexpr int kInternal[] = {8000, 12000, 16000, 24000};
constexpr int kOthers[] = {44100, 48000, 96000, 192000};

struct Pair {
  int in;
  int out;
};

// Every pair of the internal rates, and each of them to and from the other rates.
std::vector<Pair> Pairs() {
  // Gives 16 internal pairs and 32 mixed ones. Equal rates such as 8000 -> 8000 are included, so
  // the loops over this list cover plain copying too.
  std::vector<Pair> pairs;
  for (int a : kInternal) {
    for (int b : kInternal) pairs.push_back({a, b});
    for (int b : kOthers) {
      pairs.push_back({a, b});
      pairs.push_back({b, a});
    }
  }
  return pairs;
}

std::string Name(const Pair& p) { return std::to_string(p.in) + " -> " + std::to_string(p.out); }

std::vector<int16_t> Resampled(const Pair& p, const std::vector<int16_t>& in, int piece) {
  // A fresh state per call makes two calls comparable from their first sample. Input left over
  // after the last whole piece is dropped, so callers pass lengths that piece divides.
  SilkResamplerState state;
  EXPECT_EQ(SilkResamplerSetup(&state, p.in, p.out), 0);
  std::vector<int16_t> out;
  // The cast widens the product before the division: half a second at 192000 Hz going to 24000 Hz
  // is 96000 × 24000 = 2304000000, more than a 32-bit int holds.
  std::vector<int16_t> block(static_cast<size_t>(piece) * p.out / p.in + 8);
  for (size_t at = 0; at + piece <= in.size(); at += piece) {
    EXPECT_EQ(SilkResamplerRun(&state, block.data(), in.data() + at, piece), 0);
    // Keeps only the count the ratio calls for. A run that stored a different number would go
    // unnoticed here; the test built on Written covers that.
    out.insert(out.end(), block.begin(), block.begin() + static_cast<size_t>(piece) * p.out / p.in);
  }
  return out;
}

// Samples one run writes: the same input into two copies of the state, over outputs filled with
// different values, agrees exactly on the written part.
int Written(const SilkResamplerState& state, const std::vector<int16_t>& in) {
  // Working on copies leaves the caller's state where it was, so the same block can still be run
  // on it afterwards.
  SilkResamplerState a = state, b = state;
  // A position no run touched holds 4660 in one buffer and -4660 in the other, which ends the
  // count. The longest 10 ms output, 1920 samples at 192000 Hz, leaves plenty of such positions.
  std::vector<int16_t> outA(4000, 0x1234), outB(4000, -0x1234);
  SilkResamplerRun(&a, outA.data(), in.data(), static_cast<int32_t>(in.size()));
  SilkResamplerRun(&b, outB.data(), in.data(), static_cast<int32_t>(in.size()));
  int n = 0;
  while (n < 4000 && outA[n] == outB[n]) ++n;
  return n;
}

double Snr(const std::vector<int16_t>& out, int rate, double frequency) {
  // Leaves out the first 50 ms of output (800 samples at 16000 Hz), where the filters still work
  // from their initial state. The output must be longer than that.
  const int skip = rate / 20;
  return FitSine(out.data() + skip, static_cast<int>(out.size()) - skip, rate, frequency).snrDb;
}

TEST(SilkResampler, EveryRatePairGivesExactCountsPer10Ms) {
  for (const Pair& p : Pairs()) {
    SCOPED_TRACE(Name(p));
    SilkResamplerState state;
    ASSERT_EQ(SilkResamplerSetup(&state, p.in, p.out), 0);
    const auto signal = Sine(440, p.in, p.in / 100, 8000);
    for (int block = 0; block < 3; ++block) {
      // Written looks ahead on copies, then the run below advances the real state by the same
      // block, so the second and third counts are taken with history in the filters.
      EXPECT_EQ(Written(state, signal), p.out / 100);
      std::vector<int16_t> sink(4000);
      SilkResamplerRun(&state, sink.data(), signal.data(), p.in / 100);
    }
  }
}

TEST(SilkResampler, SinesKeepTheirFrequencyWithFiguresBesideSpeexdsp) {
  for (const Pair& p : Pairs()) {
    const int lower = std::min(p.in, p.out);
    // The second tone scales with the lower rate to stay inside both bands: 44100 -> 16000 gives
    // 4800 Hz, below the 8000 Hz limit of the output.
    for (double frequency : {300.0, 0.3 * lower}) {
      SCOPED_TRACE(Name(p) + " at " + std::to_string(frequency));
      const auto signal = Sine(frequency, p.in, p.in / 5, 12000, 0.4);
      const auto out = Resampled(p, signal, p.in / 100);
      const int skip = p.out / 20;
      const auto fit =
          FitSine(out.data() + skip, static_cast<int>(out.size()) - skip, p.out, frequency);
      EXPECT_NEAR(fit.frequencyHz, frequency, 0.001 * frequency);
      std::printf("%-16s %7.1f Hz: SNR %5.1f dB (speexdsp %5.1f dB)\n", Name(p).c_str(), frequency,
                  fit.snrDb, Snr(test::SpeexResampled(p.in, p.out, signal), p.out, frequency));
    }
  }
}

TEST(SilkResampler, AliasFiguresOfTonesAboveTheOutputBand) {
  for (const Pair& p : Pairs()) {
    if (p.out >= p.in) continue;
    // Halfway between 0.6 of the output rate and half the input rate. For 16000 -> 8000 that is
    // (4800 + 8000) / 2 = 6400 Hz, which the input can carry but the output, limited to 4000 Hz,
    // cannot, so whatever comes out is alias.
    const double frequency = 0.5 * (0.6 * p.out + 0.5 * p.in);
    const auto signal = Sine(frequency, p.in, p.in, 12000);
    const auto ours = Resampled(p, signal, p.in / 100);
    const auto theirs = test::SpeexResampled(p.in, p.out, signal);
    const int skip = p.out / 20;
    const double input = test::LevelDb(signal);
    const double alias =
        test::LevelDb(ours.data() + skip, static_cast<int>(ours.size()) - skip) - input;
    std::printf(
        "%-16s %7.1f Hz: alias %6.1f dB (speexdsp %6.1f dB)\n", Name(p).c_str(), frequency, alias,
        test::LevelDb(theirs.data() + skip, static_cast<int>(theirs.size()) - skip) - input);
    EXPECT_LT(alias, -20.0) << Name(p);
  }
}

TEST(SilkResampler, TheFractionalInterpolatorKeeps40DbUpToAThirdOfTheInputRate) {
  const Pair general[] = {{8000, 12000}, {12000, 16000}, {16000, 24000}, {8000, 24000},
                          {8000, 44100}, {16000, 48000}, {24000, 44100}};
  for (const Pair& p : general) {
    for (double share : {0.05, 0.15, 0.3}) {
      const double frequency = share * p.in;
      SCOPED_TRACE(Name(p) + " at " + std::to_string(frequency));
      const auto out = Resampled(p, Sine(frequency, p.in, p.in / 2, 12000, 0.7), p.in / 100);
      EXPECT_GE(Snr(out, p.out, frequency), 40.0);
    }
  }
}

TEST(SilkResampler, OnePushAndManyPushesGiveTheSameOutput) {
  for (const Pair& p : Pairs()) {
    SCOPED_TRACE(Name(p));
    const auto signal = test::SineSweep(50, 0.45 * std::min(p.in, p.out), p.in, p.in / 2, 12000);
    // Both piece sizes divide the signal, 50 blocks of 441 being 22050 at 44100 Hz, so the outputs
    // have equal length and must match sample for sample. Filter history or a fractional position
    // lost between runs would show here.
    EXPECT_EQ(Resampled(p, signal, p.in / 2), Resampled(p, signal, p.in / 100));
  }
}

TEST(SilkResampler, SetupChoosesThePathAndItsRatio) {
  struct Case {
    Pair pair;
    SilkResamplerPath path;
    int32_t phases;
    int32_t input2x;
    int32_t inverseRatio;
    int32_t preCount;
  };
  // The ratio is input over output rate in Q16, rounded up where inexact, after any factor of two
  // handled separately. 8000 -> 12000 doubles first: 16000 / 12000 × 65536 = 87381.3, hence 87382.
  // 48000 -> 8000 and 96000 -> 16000 list 3 × 65536 rather than 6, the first with input2x set and
  // the second with preCount 1.
  const Case cases[] = {
      {{16000, 16000}, SilkResamplerPath::kCopy, 0, 0, 65536, 0},
      {{8000, 16000}, SilkResamplerPath::kUp2Fine, 0, 0, 32768, 0},
      {{12000, 24000}, SilkResamplerPath::kUp2Fine, 0, 0, 32768, 0},
      {{8000, 12000}, SilkResamplerPath::kIirFir, 0, 1, 87382, 0},
      {{16000, 24000}, SilkResamplerPath::kIirFir, 0, 1, 87382, 0},
      {{12000, 16000}, SilkResamplerPath::kIirFir, 0, 1, 98304, 0},
      {{8000, 24000}, SilkResamplerPath::kIirFir, 0, 1, 43691, 0},
      {{16000, 12000}, SilkResamplerPath::kDownFir, 3, 0, 87382, 0},
      {{24000, 16000}, SilkResamplerPath::kDownFir, 2, 0, 98304, 0},
      {{12000, 8000}, SilkResamplerPath::kDownFir, 2, 0, 98304, 0},
      {{16000, 8000}, SilkResamplerPath::kDownFir, 1, 0, 131072, 0},
      {{24000, 12000}, SilkResamplerPath::kDownFir, 1, 0, 131072, 0},
      {{24000, 8000}, SilkResamplerPath::kDownFir, 1, 0, 196608, 0},
      {{44100, 16000}, SilkResamplerPath::kIirFir, 0, 0, 180634, 0},
      {{48000, 8000}, SilkResamplerPath::kDownFir, 1, 1, 196608, 0},
      {{96000, 16000}, SilkResamplerPath::kDownFir, 1, 0, 196608, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.pair));
    SilkResamplerState state;
    ASSERT_EQ(SilkResamplerSetup(&state, c.pair.in, c.pair.out), 0);
    EXPECT_EQ(state.path, c.path);
    // The phase count is compared only on this path, so the 0 listed in the other rows asserts
    // nothing.
    if (c.path == SilkResamplerPath::kDownFir) {
      EXPECT_EQ(state.firPhases, c.phases);
    }
    EXPECT_EQ(state.input2x, c.input2x);
    if (c.path != SilkResamplerPath::kCopy && c.path != SilkResamplerPath::kUp2Fine) {
      EXPECT_EQ(state.inverseRatioQ16, c.inverseRatio);
    }
    EXPECT_EQ(state.preCount, c.preCount);
  }
}

TEST(SilkResampler, EdgeCases) {
  SilkResamplerState state;
  // One below and one above the range the other tests set up successfully, 8000 to 192000. After
  // the refused setup a run must fail as well and leave the output, filled with 77, alone.
  EXPECT_EQ(SilkResamplerSetup(&state, 7999, 16000), -1);
  EXPECT_EQ(SilkResamplerSetup(&state, 16000, 192001), -1);
  std::vector<int16_t> out(10, 77);
  const std::vector<int16_t> in(10, 5);
  EXPECT_EQ(SilkResamplerRun(&state, out.data(), in.data(), 10), -1);
  EXPECT_EQ(out, std::vector<int16_t>(10, 77));

  // Equal rates copy.
  ASSERT_EQ(SilkResamplerSetup(&state, 12000, 12000), 0);
  const auto speech = test::MakeSpeechLike(12000, 0.1, 3).samples;
  std::vector<int16_t> copy(speech.size());
  SilkResamplerRun(&state, copy.data(), speech.data(), static_cast<int32_t>(speech.size()));
  EXPECT_EQ(copy, speech);

  // A count of 0 leaves the state as it was.
  ASSERT_EQ(SilkResamplerSetup(&state, 16000, 12000), 0);
  std::vector<int16_t> sink(200);
  // Fills the state with history first, so that a run of 0 samples which cleared or shifted it
  // would change the bytes compared below.
  SilkResamplerRun(&state, sink.data(), speech.data(), 160);
  SilkResamplerState before = state;
  SilkResamplerRun(&state, sink.data(), speech.data(), 0);
  EXPECT_EQ(std::memcmp(&before, &state, sizeof(state)), 0);

  // A full-scale square wave saturates instead of wrapping.
  for (const Pair& p :
       {Pair{8000, 16000}, Pair{16000, 8000}, Pair{16000, 12000}, Pair{8000, 12000}}) {
    SCOPED_TRACE(Name(p));
    const int period = p.in / 100;
    std::vector<int16_t> square(p.in / 5);
    // At 8000 Hz the period is 80 samples: 40 at 32767, then 40 at -32768. Filter overshoot at
    // such levels passes the 16-bit range, and a wrapped sample would change sign.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / (period / 2)) % 2 ? -32768 : 32767;
    const auto out2 = Resampled(p, square, p.in / 100);
    const int outPeriod = p.out / 100;
    // Starts one period in, past the filter's start-up, and looks at a quarter and three quarters
    // of each period, away from the edges: phases 40 and 120 of 160 at 16000 Hz.
    for (int i = outPeriod; i < static_cast<int>(out2.size()); ++i) {
      const int phase = i % outPeriod;
      if (phase == outPeriod / 4) {
        ASSERT_GT(out2[i], 20000) << i;
      } else if (phase == 3 * outPeriod / 4) {
        ASSERT_LT(out2[i], -20000) << i;
      }
    }
  }
}

TEST(SilkResampler, PitchDecimatorsKeepTheirRatios) {
  // Each input lasts 40 ms, so all three decimators must return 320 samples at 8000 Hz. The fits
  // skip the first 40 samples, where the zeroed state still has an effect.
  const auto sine12 = Sine(500, 12000, 480, 10000);
  const auto sine24 = Sine(500, 24000, 960, 10000);
  const auto sine16 = Sine(500, 16000, 640, 10000);
  int32_t two3[6] = {}, one3[8] = {}, down2[2] = {};
  std::vector<int16_t> out(400);
  EXPECT_EQ(SilkDecimate2of3(two3, out.data(), sine12.data(), 480), 320);
  EXPECT_NEAR(FitSine(out.data() + 40, 280, 8000, 500).frequencyHz, 500, 0.5);
  EXPECT_EQ(SilkDecimate1of3(one3, out.data(), sine24.data(), 960), 320);
  EXPECT_NEAR(FitSine(out.data() + 40, 280, 8000, 500).frequencyHz, 500, 0.5);
  EXPECT_EQ(SilkResampleDown2(down2, out.data(), sine16.data(), 640), 320);
  EXPECT_NEAR(FitSine(out.data() + 40, 280, 8000, 500).frequencyHz, 500, 0.5);
}

}  // namespace
}  // namespace tessaromedia
