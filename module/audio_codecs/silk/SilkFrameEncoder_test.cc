#include "module/audio_codecs/silk/SilkFrameEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkEncoderControl.h"
#include "module/audio_codecs/silk/SilkFilters.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

namespace tessaromedia {
namespace {

struct SilkRoundTrip {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int32_t> codes;
  std::vector<int16_t> decoded;
  std::vector<int32_t> decodeCodes;
  // Per frame, what the encoder coded: its input after its own input filters, and the output of
  // its quantiser (the signal the decoder synthesises before its output high-pass).
  std::vector<int16_t> coded;
  std::vector<int16_t> quantised;
  double snrTargetDb = 0;
};

SilkRoundTrip SilkEncodeAndDecode(const std::vector<int16_t>& input, int rateKhz, int targetBps,
                                  int complexity, int packetMs) {
  auto encoder = std::make_unique<SilkEncoderState>();
  SilkResetEncoder(encoder.get(), rateKhz);
  EXPECT_EQ(SilkSetupComplexity(encoder.get(), complexity), 0);
  SilkSetupRate(encoder.get(), targetBps);
  encoder->packetMs = packetMs;
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  SilkRoundTrip trip;
  trip.snrTargetDb = encoder->snrTargetQ7 / 128.0;
  const int length = 20 * rateKhz;
  for (size_t at = 0; at + length <= input.size(); at += length) {
    uint8_t packet[2048];
    int32_t bytes = sizeof(packet);
    trip.codes.push_back(SilkEncodeFrame(encoder.get(), packet, &bytes, input.data() + at));
    // After the frame both histories hold it in their first frame length.
    trip.coded.insert(trip.coded.end(), encoder->analysisBuffer, encoder->analysisBuffer + length);
    trip.quantised.insert(trip.quantised.end(), encoder->nsq.output, encoder->nsq.output + length);
    if (bytes > 0) {
      trip.packets.emplace_back(packet, packet + bytes);
      const auto result = test::DecodeSilkPacket(decoder.get(), packet, bytes);
      trip.decoded.insert(trip.decoded.end(), result.samples.begin(), result.samples.end());
      trip.decodeCodes.insert(trip.decodeCodes.end(), result.codes.begin(), result.codes.end());
    }
  }
  return trip;
}

double SilkFrameSnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test,
                      size_t from = 0) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < reference.size() && i < test.size(); ++i) {
    signal += double(reference[i]) * reference[i];
    const double e = double(test[i]) - reference[i];
    noise += e * e;
  }
  return 10 * std::log10(std::max(signal, 1.0) / std::max(noise, 1.0));
}

// The encoder's quantised output through the decoder's output high-pass at `rateKhz`.
std::vector<int16_t> SilkDecoderHighPassed(const std::vector<int16_t>& quantised, int rateKhz) {
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  SilkSetDecoderRate(decoder.get(), rateKhz);
  std::vector<int16_t> out(quantised.size());
  int32_t memory[2] = {0, 0};
  SilkBiquad(quantised.data(), decoder->highPassB, decoder->highPassA, memory, out.data(),
             static_cast<int>(quantised.size()));
  return out;
}

// SNR of the decoded signal against the input at the delay that fits best (0..delayMax). Both
// high-passes (the encoder's input filter and the decoder's output filter, near 100 Hz) shift
// the phase of a low-pitched voice's first harmonics, so this figure stays low (5-7 dB on the
// speech-like signal) however well the frames are coded; SilkFrameSnrDb of the quantised
// against the coded signal measures the coding itself.
double SilkBestSnrDb(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded,
                     int delayMax, int* bestDelay) {
  double best = -100;
  for (int d = 0; d <= delayMax; ++d) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i + d < decoded.size() && i < input.size(); ++i) {
      signal += double(input[i]) * input[i];
      const double e = double(decoded[i + d]) - input[i];
      noise += e * e;
    }
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    if (snr > best) {
      best = snr;
      *bestDelay = d;
    }
  }
  return best;
}

TEST(SilkFrameEncoder, SpeechRoundTripsThroughTheDecoder) {
  struct Case {
    int rateKhz;
    int targetBps;
    int complexity;
    int packetMs;
    double minSnrDb;
  };
  const Case cases[] = {{8, 12000, 2, 60, 4.5},  {8, 8000, 0, 20, 4.5},   {12, 20000, 1, 20, 4.5},
                        {16, 20000, 2, 20, 4.5}, {16, 14000, 0, 40, 4.5}, {24, 30000, 2, 20, 4.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateKhz << " kHz, " << c.targetBps << " bit/s, complexity "
                                    << c.complexity << ", " << c.packetMs << " ms");
    const auto speech = test::MakeSpeechLike(1000 * c.rateKhz, 3, 21);
    const auto trip =
        SilkEncodeAndDecode(speech.samples, c.rateKhz, c.targetBps, c.complexity, c.packetMs);
    for (int32_t code : trip.codes) ASSERT_EQ(code, 0);
    for (int32_t code : trip.decodeCodes) ASSERT_EQ(code, 0);
    ASSERT_EQ(trip.decoded.size(),
              speech.samples.size() / (c.packetMs * c.rateKhz) * (c.packetMs * c.rateKhz));
    int delay = 0;
    const double snr = SilkBestSnrDb(speech.samples, trip.decoded, 10 * c.rateKhz, &delay);
    size_t bytes = 0;
    for (const auto& p : trip.packets) bytes += p.size();
    const double kbps = 8.0 * bytes / (trip.decoded.size() / (1000.0 * c.rateKhz)) / 1000;
    // The decoder rebuilds exactly what the encoder's quantiser produced.
    ASSERT_EQ(trip.quantised.size(), trip.codes.size() * 20 * c.rateKhz);
    const auto expected = SilkDecoderHighPassed(trip.quantised, c.rateKhz);
    ASSERT_EQ(std::vector<int16_t>(expected.begin(), expected.begin() + trip.decoded.size()),
              trip.decoded);
    const double codedSnr = SilkFrameSnrDb(trip.coded, trip.quantised);
    std::printf(
        "%2d kHz %5d bit/s c%d %3d ms: SNR %5.2f dB at delay %d (coded %5.2f dB), %.1f "
        "kbit/s\n",
        c.rateKhz, c.targetBps, c.complexity, c.packetMs, snr, delay, codedSnr, kbps);
    // The rate's SNR target (15.5-23 dB here) less what noise shaping trades away: a few dB.
    // Doubled gains cost 2-5 dB of coded SNR at these rates, which most cases show.
    EXPECT_GT(codedSnr, trip.snrTargetDb - 7);
    EXPECT_LT(codedSnr, trip.snrTargetDb + 2);
    // The encoder's 5 ms look-ahead, less a sample or two of filter delay.
    EXPECT_LE(delay, 5 * c.rateKhz);
    EXPECT_GE(delay, 5 * c.rateKhz - 2);
    EXPECT_GT(snr, c.minSnrDb);
    EXPECT_LT(kbps, 1.2 * c.targetBps / 1000);
  }
}

TEST(SilkFrameEncoder, NoiseCostsAboutTheTargetRateAndMoreRateCodesItBetter) {
  // White noise is what no predictor helps, so the SNR a target rate asks for costs about that
  // rate; a gain off by a factor of two would move it by a bit per sample (16 kbit/s at 16 kHz).
  const auto noise = test::WhiteNoise(16000 * 2, -20, 3);
  for (int complexity : {0, 2}) {
    double previousSnr = -100;
    for (int targetBps : {12000, 20000, 30000}) {
      SCOPED_TRACE(testing::Message() << targetBps << " bit/s, complexity " << complexity);
      const auto trip = SilkEncodeAndDecode(noise, 16, targetBps, complexity, 20);
      size_t bytes = 0;
      for (const auto& p : trip.packets) bytes += p.size();
      const double bps = 8.0 * bytes / (trip.decoded.size() / 16000.0);
      const double codedSnr = SilkFrameSnrDb(trip.coded, trip.quantised, 16 * 20 * 5);
      std::printf("noise %5d bit/s c%d: coded SNR %5.2f dB, %.1f kbit/s\n", targetBps, complexity,
                  codedSnr, bps / 1000);
      EXPECT_GT(bps, 0.75 * targetBps);
      EXPECT_LT(bps, 1.1 * targetBps);
      EXPECT_GT(codedSnr, previousSnr + 1.5);
      previousSnr = codedSnr;
    }
  }
}

TEST(SilkFrameEncoder, PacketsCloseWithTheirTerminationsAndTheSeedCycles) {
  // Complexity 0 quantises plainly, so each frame carries its own seed.
  auto encoder = std::make_unique<SilkEncoderState>();
  SilkResetEncoder(encoder.get(), 16);
  SilkSetupComplexity(encoder.get(), 0);
  SilkSetupRate(encoder.get(), 20000);
  encoder->packetMs = 60;
  const auto speech = test::MakeSpeechLike(16000, 1, 4);
  std::vector<int32_t> byteCounts;
  std::vector<std::vector<uint8_t>> packets;
  for (int f = 0; f < 12; ++f) {
    uint8_t packet[2048];
    int32_t bytes = sizeof(packet);
    ASSERT_EQ(SilkEncodeFrame(encoder.get(), packet, &bytes, speech.samples.data() + 320 * f), 0);
    byteCounts.push_back(bytes);
    if (bytes > 0) packets.emplace_back(packet, packet + bytes);
  }
  for (int f = 0; f < 12; ++f) {
    if (f % 3 == 2) {
      EXPECT_GT(byteCounts[f], 0) << f;
    } else {
      EXPECT_EQ(byteCounts[f], 0) << f;
    }
  }
  // Terminations 1, 1, 0 and seeds 0, 1, 2, 3, 0, ... over the frames.
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  int frame = 0;
  for (const auto& packet : packets) {
    SilkRangeDecoderLoad(&decoder->rangeDecoder, packet.data(),
                         static_cast<int32_t>(packet.size()));
    for (int k = 0; k < 3; ++k, ++frame) {
      decoder->framesDecoded = k;
      SilkDecoderFrameParams params;
      int32_t pulses[kSilkMaxFrameLength];
      SilkReadFrame(decoder.get(), &params, pulses, 1);
      ASSERT_EQ(decoder->rangeDecoder.error, 0);
      EXPECT_EQ(decoder->frameTermination, k < 2 ? 1 : 0);
      EXPECT_EQ(params.seed, frame & 3);
    }
  }
  EXPECT_EQ(frame, 12);
  int32_t budget = 3;  // a budget below the packet drops it
  uint8_t small[3];
  int32_t code = 0;
  for (int f = 0; f < 3; ++f) {
    budget = 3;
    code = SilkEncodeFrame(encoder.get(), small, &budget, speech.samples.data() + 320 * f);
  }
  EXPECT_EQ(code, kSilkErrPacketTooLarge);
  EXPECT_EQ(budget, 0);
}

}  // namespace
}  // namespace tessaromedia
