/*
 * Checks the resampler both as a block interface and as a filter. A table of rate pairs drives the
 * tests of block lengths, output room, sine quality, alias suppression and independence from push
 * size, while separate tests cover stereo, refused calls, copy mode and conditional resets.
 * Resampled feeds a signal through in equal pieces and collects the output, which is then fitted,
 * measured or compared sample for sample with another run.
 */
#include "common_audio/resampler/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/SpeexReference.h"

namespace tessaromedia {
namespace {

using test::FitSine;
using test::Sine;

// One pair of rates per ratio of the mode table, with the block that lengths must be a multiple of.
struct Ratio {
  int in;
  int out;
  int multiple;
};
// The pairs follow the mode table's order, 22000 to 32000 standing for 11:16, so a chain added
// there needs a pair here. For every pair, 10 ms of input (in / 100 samples) is a whole number of
// blocks, which the tests pushing such pieces rely on.
constexpr Ratio kRatios[] = {
    {16000, 16000, 1},   {8000, 16000, 1},    {16000, 48000, 160}, {8000, 32000, 1},
    {8000, 48000, 80},   {4000, 48000, 40},   {32000, 48000, 160}, {8000, 44000, 80},
    {16000, 44000, 80},  {32000, 44000, 160}, {22000, 32000, 110}, {11000, 32000, 110},
    {16000, 8000, 1},    {48000, 16000, 480}, {32000, 8000, 1},    {48000, 8000, 480},
    {48000, 4000, 480},  {48000, 32000, 240}, {44000, 8000, 220},  {44000, 16000, 220},
    {44000, 32000, 220},
};

std::string Name(const Ratio& ratio) {
  return std::to_string(ratio.in) + " -> " + std::to_string(ratio.out);
}

// Pushes `signal` in pieces of `piece` samples (the whole signal when 0).
std::vector<int16_t> Resampled(Resampler& resampler, const std::vector<int16_t>& signal,
                               int piece = 0) {
  if (piece == 0) piece = static_cast<int>(signal.size());
  std::vector<int16_t> out;
  // The largest growth in kRatios is twelvefold, from 4000 to 48000 Hz, so 13 times the piece is
  // always enough there.
  std::vector<int16_t> block(piece * 13);
  // A remainder shorter than a piece is not pushed, so signals should divide evenly into pieces.
  for (size_t at = 0; at + piece <= signal.size(); at += piece) {
    int32_t produced = -1;
    EXPECT_EQ(resampler.Push(signal.data() + at, piece, block.data(),
                             static_cast<int32_t>(block.size()), produced),
              0);
    // A refused push leaves produced at -1 and EXPECT_EQ does not stop the loop; the clamp keeps
    // the inserted range from running backwards.
    out.insert(out.end(), block.begin(), block.begin() + std::max(produced, 0));
  }
  return out;
}

TEST(Resampler, EveryRatioNeedsItsBlockAndRoom) {
  for (const Ratio& ratio : kRatios) {
    SCOPED_TRACE(Name(ratio));
    Resampler resampler;
    ASSERT_EQ(resampler.Reset(ratio.in, ratio.out, kResamplerSynchronous), 0);
    const int lengthIn = ratio.multiple * 6;
    // For 22000 to 32000 Hz this is 110 * 6 = 660 samples in and 960 out.
    const int lengthOut = static_cast<int>(static_cast<int64_t>(lengthIn) * ratio.out / ratio.in);
    // The extra input sample backs the push that is one too long, and the -1 values after
    // lengthOut would reveal a write past the end.
    std::vector<int16_t> in(lengthIn + 1, 100), out(lengthOut + 32, -1);
    // An arbitrary value that the refused pushes must leave in place.
    int32_t produced = 12345;
    // With a multiple of 1 every length is a whole number of blocks, so there is no wrong one to
    // try.
    if (ratio.multiple > 1) {
      EXPECT_EQ(resampler.Push(in.data(), lengthIn + 1, out.data(), 100000, produced), -1);
    }
    EXPECT_EQ(resampler.Push(in.data(), lengthIn, out.data(), lengthOut - 1, produced), -1);
    EXPECT_EQ(produced, 12345);
    ASSERT_EQ(resampler.Push(in.data(), lengthIn, out.data(), lengthOut, produced), 0);
    EXPECT_EQ(produced, lengthOut);
    EXPECT_EQ(out[lengthOut], -1);  // nothing written past the output
  }
}

TEST(Resampler, SinesKeepTheirFrequencyAndAHighSignalToNoiseRatio) {
  for (const Ratio& ratio : kRatios) {
    const int lower = std::min(ratio.in, ratio.out);
    // The highest tone, 0.375 of the lower rate, is 3000 Hz at 8000 Hz. That is below the Nyquist
    // frequency on both sides, so all three tones have to come through.
    for (double frequency : {100.0, 0.2 * lower, 0.375 * lower}) {
      SCOPED_TRACE(Name(ratio) + " at " + std::to_string(frequency) + " Hz");
      Resampler resampler(ratio.in, ratio.out, kResamplerSynchronous);
      const auto signal = Sine(frequency, ratio.in, ratio.in / 2, 10000, 0.3);
      const auto out = Resampled(resampler, signal, ratio.in / 100);
      // Half a second in must give half a second out. Stopping on a mismatch also keeps the
      // pointer arithmetic below inside the output.
      ASSERT_EQ(out.size(), static_cast<size_t>(ratio.out / 2));
      const int skip = ratio.out / 20;  // the filters' start
      const auto fit =
          FitSine(out.data() + skip, static_cast<int>(out.size()) - skip, ratio.out, frequency);
      EXPECT_NEAR(fit.frequencyHz, frequency, frequency * 0.001);
      EXPECT_GE(fit.snrDb, 60.0);
      // The speexdsp result is only printed for comparison; no expectation depends on it.
      const auto speex = test::SpeexResampled(ratio.in, ratio.out, signal);
      const auto speexFit =
          FitSine(speex.data() + skip, static_cast<int>(speex.size()) - skip, ratio.out, frequency);
      std::printf("%-15s %7.1f Hz: SNR %5.1f dB, frequency error %.4f %% (speexdsp %5.1f dB)\n",
                  Name(ratio).c_str(), frequency, fit.snrDb,
                  100 * std::abs(fit.frequencyHz - frequency) / frequency, speexFit.snrDb);
    }
  }
}

TEST(Resampler, TonesAboveTheOutputNyquistFrequencyComeOutFiftyDecibelsDown) {
  for (const Ratio& ratio : kRatios) {
    // Aliasing needs a falling rate. From 16000 to 8000 Hz the tones are 5040, 6520 and 7840 Hz,
    // all above the output's limit of 4000 Hz.
    if (ratio.out >= ratio.in) continue;
    // Between the lowest frequency whose alias reaches the passband and the input's Nyquist.
    for (double frequency :
         {0.63 * ratio.out, 0.5 * (0.63 * ratio.out + 0.5 * ratio.in), 0.49 * ratio.in}) {
      SCOPED_TRACE(Name(ratio) + " at " + std::to_string(frequency) + " Hz");
      Resampler resampler(ratio.in, ratio.out, kResamplerSynchronous);
      const auto signal = Sine(frequency, ratio.in, ratio.in, 10000);
      const auto out = Resampled(resampler, signal);
      const int skip = ratio.out / 20;
      // The output rate cannot represent these tones, so whatever level is left after the first 50
      // ms is what the filters let through as aliases.
      EXPECT_LE(test::LevelDb(out.data() + skip, static_cast<int>(out.size()) - skip),
                test::LevelDb(signal) - 50.0);
    }
  }
}

TEST(Resampler, OnePushAndManyPushesGiveTheSameOutput) {
  const auto speech = test::MakeSpeechLike(44000, 1.0, 5);
  for (const Ratio& ratio : kRatios) {
    SCOPED_TRACE(Name(ratio));
    const auto signal = test::SineSweep(50, 0.45 * ratio.in, ratio.in, ratio.in, 12000);
    Resampler whole(ratio.in, ratio.out, kResamplerSynchronous);
    Resampler blocks(ratio.in, ratio.out, kResamplerSynchronous);
    // One push of a whole second is set against 100 pushes of 10 ms. They agree sample for sample
    // only if each stage carries its filter state from one push to the next.
    EXPECT_EQ(Resampled(whole, signal), Resampled(blocks, signal, ratio.in / 100));
  }
}

TEST(Resampler, StereoChannelsStayApart) {
  const auto left = Sine(440, 48000, 48000, 9000);
  const auto right = Sine(1000, 48000, 48000, 9000);
  std::vector<int16_t> stereo(2 * left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    stereo[2 * i] = left[i];
    stereo[2 * i + 1] = right[i];
  }
  Resampler resampler;
  ASSERT_EQ(resampler.Reset(48000, 16000, kResamplerSynchronousStereo), 0);
  std::vector<int16_t> out(stereo.size() / 3);
  int32_t produced = 0;
  // 960 interleaved samples are 480 per channel, one block at 3:1, and give 160 per channel. The
  // second push holds the other 95040 samples, 99 blocks per channel, and fills the remaining
  // 31680 places.
  ASSERT_EQ(resampler.Push(stereo.data(), 960, out.data(), 320, produced), 0);
  EXPECT_EQ(produced, 320);
  ASSERT_EQ(resampler.Push(stereo.data() + 960, static_cast<int32_t>(stereo.size()) - 960,
                           out.data() + 320, static_cast<int32_t>(out.size()) - 320, produced),
            0);
  std::vector<int16_t> outLeft, outRight;
  for (size_t i = 0; i < out.size(); i += 2) {
    outLeft.push_back(out[i]);
    outRight.push_back(out[i + 1]);
  }
  Resampler mono(48000, 16000, kResamplerSynchronous);
  // The mono run uses even pieces of 480, so equality also shows that the uneven stereo pushes
  // made no difference.
  EXPECT_EQ(outLeft, Resampled(mono, left, 480));
  // Leaves out the first 800 samples, 50 ms of filter start-up, and ends at 15800 of the 16000 per
  // channel. A trace of the other channel's tone would count as noise and lower the ratio.
  EXPECT_GE(FitSine(outLeft.data() + 800, 15000, 16000, 440).snrDb, 60.0);
  EXPECT_GE(FitSine(outRight.data() + 800, 15000, 16000, 1000).snrDb, 60.0);
}

TEST(Resampler, RefusesWhatItCannotDo) {
  std::vector<int16_t> in(960, 7), out(4000);
  int32_t produced = -7;
  Resampler fresh;
  EXPECT_EQ(fresh.Push(in.data(), 160, out.data(), 4000, produced), -1);

  Resampler resampler;
  // The failed Reset leaves the resampler refusing blocks, yet a later Reset with a served ratio
  // makes it usable again.
  EXPECT_EQ(resampler.Reset(44100, 16000, kResamplerSynchronous), -1);
  EXPECT_EQ(resampler.Push(in.data(), 441, out.data(), 4000, produced), -1);
  EXPECT_EQ(resampler.Reset(44000, 16000, kResamplerSynchronous), 0);
  // 440 is two blocks of 220 and gives 440 * 4 / 11 = 160 samples; 441 is refused below because it
  // is not a multiple of 220.
  EXPECT_EQ(resampler.Push(in.data(), 440, out.data(), 4000, produced), 0);
  EXPECT_EQ(produced, 160);
  EXPECT_EQ(resampler.Push(in.data(), 441, out.data(), 4000, produced), -1);
  EXPECT_EQ(resampler.Reset(16000, 48000, kResamplerSynchronous), 0);
  EXPECT_EQ(resampler.Push(in.data(), 100, out.data(), 4000, produced), -1);
  // Reset accepts the type because it looks up only the ratio; the nonzero low bits make Push
  // refuse.
  EXPECT_EQ(resampler.Reset(16000, 48000, 0x11), 0);  // only synchronous timing is served
  EXPECT_EQ(resampler.Push(in.data(), 160, out.data(), 4000, produced), -1);
  // Still the count from the last successful push, since the three refused ones in between did not
  // write it.
  EXPECT_EQ(produced, 160);

  // The copy mode copies any length, but not past the room given.
  EXPECT_EQ(resampler.SetCopyMode(), 0);
  // 441 is no multiple of the 160 that the earlier 1:3 set-up demanded, so the copy shows that
  // this rule no longer applies.
  std::vector<int16_t> odd(441);
  for (int i = 0; i < 441; ++i) odd[i] = static_cast<int16_t>(i);
  ASSERT_EQ(resampler.Push(odd.data(), 441, out.data(), 441, produced), 0);
  EXPECT_EQ(produced, 441);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 441), odd);
  EXPECT_EQ(resampler.Push(odd.data(), 441, out.data(), 440, produced), -1);
}

// Two resamplers get the same input, but only one goes through ResetIfNeeded between the blocks.
// Any loss of its filter state would show in the second block.
TEST(Resampler, ResetIfNeededKeepsTheFiltersForTheSameSetUp) {
  const auto signal = Sine(1000, 16000, 640, 12000);
  Resampler kept(16000, 32000, kResamplerSynchronous);
  Resampler reference(16000, 32000, kResamplerSynchronous);
  std::vector<int16_t> a(640), b(640);
  int32_t produced;
  ASSERT_EQ(kept.Push(signal.data(), 320, a.data(), 640, produced), 0);
  ASSERT_EQ(reference.Push(signal.data(), 320, b.data(), 640, produced), 0);
  EXPECT_EQ(kept.ResetIfNeeded(16000, 32000, kResamplerSynchronous), 0);
  // 16500 / 1000 is 16 and 32999 / 1000 is 32, the stored values, so this call must not reset
  // either.
  EXPECT_EQ(kept.ResetIfNeeded(16500, 32999, kResamplerSynchronous), 0);  // the same kHz
  ASSERT_EQ(kept.Push(signal.data() + 320, 320, a.data(), 640, produced), 0);
  ASSERT_EQ(reference.Push(signal.data() + 320, 320, b.data(), 640, produced), 0);
  // The second pushes wrote over the first, so this compares only output made after the
  // ResetIfNeeded calls.
  EXPECT_EQ(a, b);
  // A new rate pair starts the filters afresh.
  EXPECT_EQ(kept.ResetIfNeeded(16000, 48000, kResamplerSynchronous), 0);
  Resampler fresh(16000, 48000, kResamplerSynchronous);
  std::vector<int16_t> c(960), d(960);
  ASSERT_EQ(kept.Push(signal.data(), 320, c.data(), 960, produced), 0);
  ASSERT_EQ(fresh.Push(signal.data(), 320, d.data(), 960, produced), 0);
  EXPECT_EQ(c, d);
}

}  // namespace
}  // namespace tessaromedia
