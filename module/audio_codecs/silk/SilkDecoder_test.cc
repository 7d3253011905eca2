/*
 * Runs the decoder on whole packets built symbol by symbol and checks the result codes, the sample
 * counts and signal properties such as level, spectrum and periodicity. Each test starts from a
 * freshly reset state, and the random generators have fixed seeds, so runs are repeatable. Packets
 * go to one decoder in sequence, because most of the checked behaviour depends on state carried
 * between frames.
 */
#include "module/audio_codecs/silk/SilkDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "module/audio_codecs/silk/SilkNlsf.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

namespace tessaromedia {
namespace {

using test::DecodeSilkPacket;
using test::NormalisedCorrelation;
using test::OneFramePacket;
using test::RandomPulses;
using test::SilkPacketWriter;

// The reset leaves the state at 24 kHz, which sets the frame size of a loss that comes before any
// packet.
std::unique_ptr<SilkDecoderState> NewDecoder() {
  auto state = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(state.get());
  return state;
}

// n must be positive, as the sum is divided by it.
double Rms(const int16_t* x, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / n);
}

TEST(SilkDecoder, ALossRightAfterResetIsSilenceLiftedByTheHighPass) {
  auto decoder = NewDecoder();
  // No payload stands for a lost packet. The expected 480 samples are 20 ms at 24 kHz, and the
  // exact value 1 pins the rounding of the output chain.
  const auto result = DecodeSilkPacket(decoder.get(), nullptr, 0);
  ASSERT_EQ(result.codes, std::vector<int32_t>{0});
  EXPECT_EQ(result.samples, std::vector<int16_t>(480, 1));
}

TEST(SilkDecoder, ACorruptSecondFrameEndsThePacketWithMinus12) {
  std::mt19937 random(4);
  SilkPacketWriter writer(16);
  SilkFrameIndices first = test::SteadyFrame(16, 1, 30, 3);
  const auto pulses = RandomPulses(320, 0.2, random);
  writer.AddFrame(&first, pulses.data(), 1, true);
  // The second frame: its first block escapes 20 times.
  SilkFrameIndices second = test::SteadyFrame(16, 1, 4, 3);
  // The parameters are valid, so the reader gets as far as the pulses before it fails.
  SilkWriteFrameParameters(&writer.writer(), second, &writer.encoder());
  writer.Symbol(0, kSilkRateLevelCdf[1]);
  writer.Symbol(kSilkPulseEscape, kSilkPulseSumCdf[0]);
  // After the first escape the sums are coded with the extra table at index kSilkRateLevels; the
  // run of escapes goes on until the reader gives up.
  for (int i = 0; i < 20; ++i) writer.Symbol(kSilkPulseEscape, kSilkPulseSumCdf[kSilkRateLevels]);
  const std::vector<uint8_t> packet = writer.Finish();

  auto decoder = NewDecoder();
  const auto result =
      DecodeSilkPacket(decoder.get(), packet.data(), static_cast<int>(packet.size()));
  EXPECT_EQ(result.codes, (std::vector<int32_t>{0, kSilkErrPayloadCorrupt}));
  // Two frames of 320 samples: the failed frame is still delivered, concealed.
  EXPECT_EQ(result.samples.size(), 640u);
  EXPECT_EQ(decoder->bytesLeft, 0);
  EXPECT_EQ(decoder->lossCount, 1);
  const auto next = OneFramePacket(16, test::SteadyFrame(16, 1, 30, 3), pulses);
  // The error must not stick: the next packet loads the range decoder afresh and decodes normally.
  EXPECT_EQ(DecodeSilkPacket(decoder.get(), next.data(), static_cast<int>(next.size())).codes,
            std::vector<int32_t>{0});
}

TEST(SilkDecoder, EightGainStepsRaiseTheOutputBy10Db) {
  std::mt19937 random(12);
  std::vector<std::vector<int8_t>> pulses;
  // Both passes share these pulses, so only the gain index differs between them.
  for (int f = 0; f < 30; ++f) pulses.push_back(RandomPulses(320, 0.3, random));
  double rms[2];
  for (int step = 0; step < 2; ++step) {
    auto decoder = NewDecoder();
    std::vector<int16_t> out;
    for (const auto& p : pulses) {
      const auto packet = OneFramePacket(16, test::SteadyFrame(16, 1, 20 + 8 * step, 5), p);
      const auto r =
          DecodeSilkPacket(decoder.get(), packet.data(), static_cast<int>(packet.size()));
      out.insert(out.end(), r.samples.begin(), r.samples.end());
    }
    // Skips the first five frames of 320 samples, while the level settles.
    rms[step] = Rms(out.data() + 1600, static_cast<int>(out.size()) - 1600);
  }
  // 10.2 dB over eight steps is 1.275 dB for each gain index.
  EXPECT_NEAR(20 * std::log10(rms[1] / rms[0]), 10.2, 0.5);
}

TEST(SilkDecoder, AllZeroPulsesStillMakeSound) {
  auto decoder = NewDecoder();
  // With zero pulses the excitation is just the quantiser offset with random signs, which must
  // still be audible.
  const auto packet =
      OneFramePacket(12, test::SteadyFrame(12, 1, 40, 2), std::vector<int8_t>(240, 0));
  const auto r = DecodeSilkPacket(decoder.get(), packet.data(), static_cast<int>(packet.size()));
  EXPECT_GT(Rms(r.samples.data(), 240), 3.0);
}

TEST(SilkDecoder, AnUnvoicedStreamFollowsTheNlsfEnvelope) {
  for (int rate : {8, 16}) {
    SCOPED_TRACE(rate);
    std::mt19937 random(rate);
    auto decoder = NewDecoder();
    std::vector<int16_t> out;
    const SilkFrameIndices frame = test::SteadyFrame(rate, 1, 30, 7);
    for (int f = 0; f < 100; ++f) {
      std::vector<int8_t> pulses(20 * rate);
      // Evenly spread values from -4 to 4 give a roughly flat excitation, so the output spectrum
      // should have the shape of the synthesis filter.
      for (int8_t& p : pulses) p = static_cast<int8_t>(static_cast<int>(random() % 9) - 4);
      const auto packet = OneFramePacket(rate, frame, pulses);
      const auto r =
          DecodeSilkPacket(decoder.get(), packet.data(), static_cast<int>(packet.size()));
      out.insert(out.end(), r.samples.begin(), r.samples.end());
    }
    const int d = rate == 8 ? 10 : 16;
    int32_t nlsf[16];
    SilkNlsfDecode(nlsf, rate == 8 ? kSilkNlsfUnvoiced10 : kSilkNlsfUnvoiced16, frame.nlsfIndices,
                   d);
    int16_t a[16];
    SilkNlsfToLpcStable(a, nlsf, d);
    // Welch estimate against |1 / A|² at frequencies from 200 Hz to 0.45 × the rate.
    const int size = 512;
    std::vector<double> difference;
    for (double hz = 200; hz <= 450.0 * rate; hz += 50) {
      const double w = 2 * M_PI * hz / (1000.0 * rate);
      double power = 0;
      int segments = 0;
      // Starts 1024 samples in, past the onset, and overlaps the segments by half.
      for (size_t start = 2 * size; start + size <= out.size(); start += size / 2, ++segments) {
        std::complex<double> sum = 0;
        for (int n = 0; n < size; ++n) {
          const double window = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / size);
          sum += window * out[start + n] * std::polar(1.0, -w * n);
        }
        power += std::norm(sum);
      }
      std::complex<double> response = 1;
      // A(z) is 1 minus the sum of the Q12 coefficients times their delays, hence the division by
      // 4096.
      for (int k = 0; k < d; ++k) response -= a[k] / 4096.0 * std::polar(1.0, -w * (k + 1));
      // Adding |A|² in dB divides out the filter's response. If the spectrum follows the envelope,
      // the value is the same at every frequency.
      difference.push_back(10 * std::log10(power / segments) +
                           10 * std::log10(std::norm(response)));
    }
    double mean = 0;
    for (double v : difference) mean += v;
    // The mean holds the overall gain and the window's scale, so only the spread around it is
    // judged.
    mean /= difference.size();
    double spread = 0;
    for (double v : difference) spread += (v - mean) * (v - mean);
    EXPECT_LE(std::sqrt(spread / difference.size()), 3.0);
  }
}

TEST(SilkDecoder, VoicedFramesRepeatAtTheirLag) {
  const int best = test::StrongestLtpRow();
  for (int rate : {8, 16, 24}) {
    SCOPED_TRACE(rate);
    SilkFrameIndices frame = test::SteadyFrame(rate, 0, 30, 4);
    frame.lagIndex = 3 * rate;  // a lag of 5 ms
    frame.periodicityIndex = 2;
    for (int k = 0; k < 4; ++k) frame.ltpIndex[k] = best;
    std::mt19937 random(rate);
    auto decoder = NewDecoder();
    std::vector<int16_t> out;
    for (int f = 0; f < 25; ++f) {
      // Sparse pulses leave most of the repetition to the long-term predictor.
      const auto packet = OneFramePacket(rate, frame, RandomPulses(20 * rate, 0.01, random));
      const auto r =
          DecodeSilkPacket(decoder.get(), packet.data(), static_cast<int>(packet.size()));
      out.insert(out.end(), r.samples.begin(), r.samples.end());
    }
    // Measures from the middle of the output, once the pitch loop has built up, at the 5 ms lag.
    EXPECT_GE(NormalisedCorrelation(out, out.size() / 2, 5 * rate), 0.7);
  }
}

TEST(SilkDecoder, SwitchingRatesDecodesWithoutError) {
  std::mt19937 random(2);
  auto decoder = NewDecoder();
  // The order covers moves up and down and changes of LPC order, which is 10 at 8 kHz and 16
  // elsewhere. The first frame after each switch is voiced, so it predicts from cleared history.
  for (int rate : {16, 8, 16, 12, 24, 8}) {
    for (int f = 0; f < 4; ++f) {
      const auto packet = OneFramePacket(rate, test::SteadyFrame(rate, f % 2, 30, 1),
                                         RandomPulses(20 * rate, 0.2, random));
      const auto r =
          DecodeSilkPacket(decoder.get(), packet.data(), static_cast<int>(packet.size()));
      ASSERT_EQ(r.codes, std::vector<int32_t>{0}) << rate;
      ASSERT_EQ(r.samples.size(), static_cast<size_t>(20 * rate));
    }
  }
}

TEST(SilkDecoder, SilentFramesTeachComfortNoiseThatOnlyConcealedFramesPlay) {
  std::mt19937 random(6);
  auto silent = NewDecoder();
  auto active = NewDecoder();
  for (int f = 0; f < 10; ++f) {
    const auto pulses = RandomPulses(320, 0.3, random);
    // The two packets differ only in the last argument, the activity flag.
    const auto quiet = OneFramePacket(16, test::SteadyFrame(16, 1, 25, 2), pulses, 0);
    const auto speech = OneFramePacket(16, test::SteadyFrame(16, 1, 25, 2), pulses, 1);
    // Equal samples show that learning the noise does not alter good frames.
    EXPECT_EQ(
        DecodeSilkPacket(silent.get(), quiet.data(), static_cast<int>(quiet.size())).samples,
        DecodeSilkPacket(active.get(), speech.data(), static_cast<int>(speech.size())).samples);
  }
  EXPECT_GT(silent->comfortNoise.smoothedGainQ16, 0);
  EXPECT_EQ(active->comfortNoise.smoothedGainQ16, 0);
  // Only the decoder that learned a noise level has noise to add to the concealed frame.
  EXPECT_NE(DecodeSilkPacket(silent.get(), nullptr, 0).samples,
            DecodeSilkPacket(active.get(), nullptr, 0).samples);
}

}  // namespace
}  // namespace tessaromedia
