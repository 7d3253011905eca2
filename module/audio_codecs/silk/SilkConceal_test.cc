/*
 * Decodes synthetic packet streams with chosen losses and checks the concealed frames: pitch,
 * decay, the joint to the next good frame, and repeatability. These tests build a stream with
 * VoicedStream, mark losses by packet index and rely on each decode giving one whole frame, so
 * that frame f starts at f * kFrame in the output. Two further tests call gluing and tracking
 * directly on a decoder state, which must first get a rate, since the frame and subframe lengths
 * follow from it.
 */
#include "module/audio_codecs/silk/SilkConceal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

namespace tessaromedia {
namespace {

using test::DecodeSilkPacket;

constexpr int kRate = 16;
constexpr int kFrame = 20 * kRate;
constexpr int kLag = 5 * kRate;

// Voiced frames with a strong predictor at a 5 ms lag, the packets of a stream.
std::vector<std::vector<uint8_t>> VoicedStream(int frames, uint32_t seed) {
  std::mt19937 random(seed);
  SilkFrameIndices frame = test::SteadyFrame(kRate, 0, 34, 4);
  // The lag index counts from 2 ms, 32 samples here, so a lag of 80 is index 48.
  frame.lagIndex = kLag - 2 * kRate;
  frame.periodicityIndex = 2;
  for (int& index : frame.ltpIndex) index = test::StrongestLtpRow();
  std::vector<std::vector<uint8_t>> packets;
  for (int f = 0; f < frames; ++f) {
    packets.push_back(test::OneFramePacket(kRate, frame, test::RandomPulses(kFrame, 0.05, random)));
  }
  return packets;
}

// Decodes the stream, losing the packets whose flag is set; the frames one after another.
std::vector<int16_t> Decode(const std::vector<std::vector<uint8_t>>& packets,
                            const std::vector<bool>& lost) {
  // A fresh decoder per call, so two calls with equal arguments can be compared.
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  std::vector<int16_t> out;
  for (size_t p = 0; p < packets.size(); ++p) {
    // A null packet of 0 bytes stands for a lost one.
    const auto r = lost[p] ? DecodeSilkPacket(decoder.get(), nullptr, 0)
                           : DecodeSilkPacket(decoder.get(), packets[p].data(),
                                              static_cast<int>(packets[p].size()));
    EXPECT_EQ(r.samples.size(), static_cast<size_t>(kFrame));
    out.insert(out.end(), r.samples.begin(), r.samples.end());
  }
  return out;
}

std::vector<bool> Losses(size_t count, size_t from, size_t length) {
  std::vector<bool> lost(count, false);
  for (size_t i = from; i < from + length && i < count; ++i) lost[i] = true;
  return lost;
}

TEST(SilkConceal, ALostFrameAfterVoicedFramesKeepsThePitch) {
  const auto packets = VoicedStream(12, 1);
  const auto out = Decode(packets, Losses(12, 10, 1));
  // Ends with the lost frame, index 10, so the good frame after it cannot enter the correlation.
  const std::vector<int16_t> lostFrame(out.begin(), out.begin() + 11 * kFrame);
  EXPECT_GE(test::NormalisedCorrelation(lostFrame, 10 * kFrame, kLag), 0.5);
}

TEST(SilkConceal, LongLossesFadeAway) {
  const auto packets = VoicedStream(16, 2);
  const auto out = Decode(packets, Losses(16, 10, 5));
  double level[5];
  for (int f = 0; f < 5; ++f) level[f] = test::LevelDb(out.data() + (10 + f) * kFrame, kFrame);
  // Each lost frame may rise 0.5 dB over the one before, while the fifth must lie at least 6 dB
  // below the first.
  for (int f = 1; f < 5; ++f) EXPECT_LE(level[f], level[f - 1] + 0.5) << f;
  EXPECT_LE(level[4], level[0] - 6.0);
}

TEST(SilkConceal, TheFirstGoodFrameJoinsWithoutAClick) {
  for (uint32_t seed : {3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    const auto packets = VoicedStream(20, seed);
    const auto out = Decode(packets, Losses(20, 10, 3));
    auto steps = [&out](int frame) {
      // Starts one sample early, so that the step across the frame boundary counts too.
      return testbed::MaxStep(out.data() + frame * kFrame - 1, kFrame + 1);
    };
    // Frames 10 to 12 are lost: 12 is the last concealed one, 13 the first good one, and 12 and 14
    // give the yardstick.
    const int around = std::max(steps(12), steps(14));
    EXPECT_LE(steps(13), 1.5 * around);
  }
}

TEST(SilkConceal, TheSameLossesGiveTheSameSamples) {
  const auto packets = VoicedStream(20, 7);
  std::vector<bool> lost(20, false);
  // Single losses and a pair, so the attenuation of a second lost frame runs as well.
  for (int p : {3, 7, 8, 15}) lost[p] = true;
  EXPECT_EQ(Decode(packets, lost), Decode(packets, lost));
}

TEST(SilkConceal, AGoodFrameFadesInOnlyWhenLouderThanTheConcealedOne) {
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  SilkSetDecoderRate(decoder.get(), kRate);
  const auto loud = test::Sine(300, 16000, kFrame, 8000);
  const auto quiet = test::Sine(300, 16000, kFrame, 200);
  SilkDecoderFrameParams params;
  for (const bool louder : {false, true}) {
    SCOPED_TRACE(louder);
    // A concealed frame's energy, then a good frame quieter or louder than it.
    decoder->lossCount = 1;
    std::copy(quiet.begin(), quiet.end(), decoder->outputHistory);
    if (!louder) std::copy(loud.begin(), loud.end(), decoder->outputHistory);
    std::vector<int16_t> out(decoder->outputHistory, decoder->outputHistory + kFrame);
    SilkConcealGlue(decoder.get(), params, out.data(), kFrame);
    decoder->lossCount = 0;
    const auto& good = louder ? loud : quiet;
    std::copy(good.begin(), good.end(), decoder->outputHistory);
    // Glue measures outputHistory but scales `out`, so both need the frame.
    out = good;
    SilkConcealGlue(decoder.get(), params, out.data(), kFrame);
    if (!louder) {
      EXPECT_EQ(out, good);
    } else {
      // Amplitudes of 200 and 8000 give a starting gain of about 1/40, -32 dB, which rises over
      // the frame to about 0.96.
      EXPECT_LT(test::LevelDb(out.data(), 40), test::LevelDb(good.data(), 40) - 20);
      EXPECT_NEAR(test::LevelDb(out.data() + kFrame - 40, 40),
                  test::LevelDb(good.data() + kFrame - 40, 40), 1.0);
    }
    EXPECT_EQ(decoder->conceal.lastFrameLost, 0);
  }
}

TEST(SilkConceal, TrackingReducesThePredictorToACentreTapBetween07And095) {
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  SilkSetDecoderRate(decoder.get(), kRate);
  struct Case {
    const char* what;
    int16_t centre;    // every subframe's taps: 0, 0, centre, 0, 0
    int32_t expected;  // the tracked centre tap
    bool lagTracked;
  };
  const Case cases[] = {
      {"no positive gain keeps the lag and zero taps", 0, 0, false},
      {"a tiny gain is raised to 0.7", 100, 11468, true},
      {"a weak gain is raised to 0.7", 5000, 11468, true},
      {"a middle gain stays", 14000, 14000, true},
      {"a strong gain is lowered to 0.95", 20000, 15565, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the lag back to 160, so that a lag left over from the previous case cannot pass.
    SilkConcealReset(decoder.get());
    SilkDecoderFrameParams params;
    params.signalType = 0;
    for (int k = 0; k < 4; ++k) {
      // Lags 100 to 103 tell the subframes apart. With equal gains the last one wins, hence 103
      // below.
      params.pitchLags[k] = 100 + k;
      params.ltpTapsQ14[5 * k + 2] = c.centre;
    }
    SilkConcealTrack(decoder.get(), params);
    const SilkConcealState& record = decoder->conceal;
    // Integer scaling falls slightly short: 20000 comes out as 15563.
    EXPECT_NEAR(record.ltpTapsQ14[2], c.expected, 8);
    EXPECT_EQ(
        record.ltpTapsQ14[0] | record.ltpTapsQ14[1] | record.ltpTapsQ14[3] | record.ltpTapsQ14[4],
        0);
    EXPECT_EQ(record.pitchLagQ8, c.lagTracked ? 103 << 8 : (kFrame / 2) << 8);
  }
}

}  // namespace
}  // namespace tessaromedia
