// Round-trip quality and rate of SILK on spoken English and Mandarin (espeak-ng through sox),
// beside G.729 and AMR-NB coding the same 8 kHz speech. Every figure is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/SpokenSpeech.h"
#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/g729/G729Interface.h"
#include "module/audio_codecs/silk/SilkCodec.h"
#include "module/audio_codecs/silk/test/SilkCodecPair.h"

namespace tessaromedia {
namespace {

struct SilkQualityRun {
  std::vector<int16_t> output;
  std::vector<size_t> packetBytes;  // one per packet
};

// The clip through the codec interface, one whole packet per encode call (the tail that fills no
// packet is left out).
SilkQualityRun SilkQualityRoundTrip(const std::vector<int16_t>& input,
                                    const test::SilkCodecSettings& settings) {
  test::SilkCodecPair pair(settings);
  SilkQualityRun run;
  run.output = pair.RoundTrip(input, nullptr, &run.packetBytes);
  return run;
}

std::vector<int16_t> SilkQualityG729RoundTrip(const std::vector<int16_t>& input) {
  TessaroG729EncInst* encoder = nullptr;
  TessaroG729DecInst* decoder = nullptr;
  EXPECT_EQ(TessaroG729_CreateEnc(&encoder), 0);
  EXPECT_EQ(TessaroG729_CreateDec(&decoder), 0);
  EXPECT_EQ(TessaroG729_EncoderInit(encoder, 0), 0);
  EXPECT_EQ(TessaroG729_DecoderInit(decoder), 0);
  std::vector<int16_t> output;
  for (size_t at = 0; at + kG729FrameSamples <= input.size(); at += kG729FrameSamples) {
    uint8_t frame[kG729FrameBytes];
    EXPECT_EQ(TessaroG729_Encode(encoder, input.data() + at, kG729FrameSamples, frame),
              kG729FrameBytes);
    int16_t decoded[kG729FrameSamples];
    int16_t speechType = 0;
    EXPECT_EQ(TessaroG729_Decode(decoder, frame, kG729FrameBytes, decoded, kG729FrameSamples,
                                 &speechType),
              kG729FrameSamples);
    output.insert(output.end(), decoded, decoded + kG729FrameSamples);
  }
  TessaroG729_FreeEnc(encoder);
  TessaroG729_FreeDec(decoder);
  return output;
}

// AMR-NB at 12.2 kbit/s (mode 7); each storage frame goes out as an octet-aligned payload whose
// table of contents is the frame's header.
std::vector<int16_t> SilkQualityAmrRoundTrip(const std::vector<int16_t>& input) {
  TessaroAmrEncInst* encoder = nullptr;
  TessaroAmrDecInst* decoder = nullptr;
  EXPECT_EQ(TessaroAmr_CreateEnc(&encoder), 0);
  EXPECT_EQ(TessaroAmr_EncoderInit(encoder, 0), 0);
  EXPECT_EQ(TessaroAmr_CreateDec(&decoder), 0);
  EXPECT_EQ(TessaroAmr_DecoderInit(decoder), 0);
  std::vector<int16_t> output;
  for (size_t at = 0; at + kAmrFrameSamples <= input.size(); at += kAmrFrameSamples) {
    uint8_t payload[1 + kAmrMaxStorageFrameBytes];
    payload[0] = 0xF0;
    const int16_t length =
        TessaroAmr_Encode(encoder, input.data() + at, kAmrFrameSamples, payload + 1, 7);
    EXPECT_EQ(length, 32);
    int16_t decoded[kAmrFrameSamples];
    int16_t speechType = 0;
    EXPECT_EQ(TessaroAmr_Decode(decoder, payload, static_cast<int16_t>(length + 1), decoded,
                                kAmrFrameSamples, &speechType),
              kAmrFrameSamples);
    output.insert(output.end(), decoded, decoded + kAmrFrameSamples);
  }
  TessaroAmr_FreeEnc(encoder);
  TessaroAmr_FreeDec(decoder);
  return output;
}

struct SilkQualityFigures {
  int delay = 0;
  double segmentalSnrDb = 0;
  double distanceDb = 0;
};

// Segmental SNR and (when asked, for it is slow at high rates) the mean log-spectral distance
// over the clip's 20 ms speech blocks, after the delay (up to 40 ms, found over 2 s of speech)
// that best aligns the output with the clip.
SilkQualityFigures SilkQualityMeasure(const test::SpokenSpeech& clip,
                                      const std::vector<int16_t>& output, bool distance = true) {
  const int rate = clip.rateHz;
  const int block = rate / 50;
  SilkQualityFigures figures;
  figures.delay = testbed::FindDelay(output, clip.samples, rate, 2 * rate, rate / 25);
  figures.segmentalSnrDb =
      testbed::SegmentalSnrDb(output, clip.samples, figures.delay, block, clip.speechBlocks);
  if (!distance) return figures;
  double sum = 0;
  int counted = 0;
  for (size_t b = 0; b < clip.speechBlocks.size(); ++b) {
    const size_t from = b * static_cast<size_t>(block);
    if (!clip.speechBlocks[b] || from < static_cast<size_t>(figures.delay) ||
        from + block > output.size()) {
      continue;
    }
    sum += testbed::LogSpectralDistanceDb(output.data() + from,
                                          clip.samples.data() + from - figures.delay, block, -90);
    ++counted;
  }
  figures.distanceDb = counted > 0 ? sum / counted : 0;
  return figures;
}

// The mean rate (bit/s) over packets whose every 20 ms block is speech.
double SilkQualitySpeechRate(const test::SpokenSpeech& clip, const SilkQualityRun& run,
                             int packetMs) {
  const size_t blocksPerPacket = static_cast<size_t>(packetMs / 20);
  double bits = 0;
  int packets = 0;
  for (size_t p = 0; p < run.packetBytes.size(); ++p) {
    const size_t first = p * blocksPerPacket;
    if (first + blocksPerPacket > clip.speechBlocks.size()) break;
    bool speech = true;
    for (size_t b = first; b < first + blocksPerPacket; ++b) speech = speech && clip.speechBlocks[b];
    if (!speech) continue;
    bits += 8.0 * run.packetBytes[p];
    ++packets;
  }
  return packets > 0 ? bits / (packets * packetMs / 1000.0) : 0;
}

SilkQualityFigures SilkQualityOf(const test::SpokenSpeech& clip,
                                 const test::SilkCodecSettings& settings, double* speechBps,
                                 bool distance = true) {
  const SilkQualityRun run = SilkQualityRoundTrip(clip.samples, settings);
  const SilkQualityFigures figures = SilkQualityMeasure(clip, run.output, distance);
  const double bps = SilkQualitySpeechRate(clip, run, settings.packetMs);
  if (speechBps != nullptr) *speechBps = bps;
  std::printf("SILK %5d Hz %3d ms %5d bit/s c%d: segmental SNR %6.2f dB, ", settings.apiRateHz,
              settings.packetMs, settings.targetBps, settings.complexity, figures.segmentalSnrDb);
  if (distance) std::printf("distance %5.2f dB, ", figures.distanceDb);
  std::printf("delay %3d, %6.0f bit/s over speech (%.0f %% of the target)\n", figures.delay, bps,
              100 * bps / settings.targetBps);
  return figures;
}

TEST(SilkQuality, NarrowbandCodesAtLeastAsWellAsG729AndAmrNb) {
  const test::SpokenSpeech clip = test::MakeSpokenSpeech(8000);
  ASSERT_FALSE(clip.samples.empty()) << "espeak-ng or sox failed";
  const SilkQualityFigures g729 = SilkQualityMeasure(clip, SilkQualityG729RoundTrip(clip.samples));
  const SilkQualityFigures amr = SilkQualityMeasure(clip, SilkQualityAmrRoundTrip(clip.samples));
  std::printf("G.729 8000 bit/s: segmental SNR %6.2f dB, distance %5.2f dB, delay %d\n",
              g729.segmentalSnrDb, g729.distanceDb, g729.delay);
  std::printf("AMR-NB 12200 bit/s: segmental SNR %6.2f dB, distance %5.2f dB, delay %d\n",
              amr.segmentalSnrDb, amr.distanceDb, amr.delay);
  for (int packetMs : {20, 60}) {
    test::SilkCodecSettings settings{8000, 8000, packetMs, 8000, 2};
    const SilkQualityFigures silk = SilkQualityOf(clip, settings, nullptr);
    EXPECT_GE(silk.segmentalSnrDb, g729.segmentalSnrDb) << packetMs << " ms";
    EXPECT_LE(silk.distanceDb, g729.distanceDb + 0.5) << packetMs << " ms";
  }
  const SilkQualityFigures silk = SilkQualityOf(clip, {8000, 8000, 20, 12200, 2}, nullptr);
  EXPECT_GE(silk.segmentalSnrDb, amr.segmentalSnrDb - 1);
  EXPECT_LE(silk.distanceDb, amr.distanceDb + 0.5);
}

TEST(SilkQuality, MoreRateAndWiderBandsCodeBetter) {
  const test::SpokenSpeech narrow = test::MakeSpokenSpeech(8000);
  const test::SpokenSpeech wide = test::MakeSpokenSpeech(16000);
  ASSERT_FALSE(narrow.samples.empty() || wide.samples.empty()) << "espeak-ng or sox failed";
  double at15000 = 0;
  double previous = -100;
  for (int bps : {8000, 12200, 15000, 20000}) {
    const double snr = SilkQualityOf(narrow, {8000, 8000, 20, bps, 2}, nullptr).segmentalSnrDb;
    EXPECT_GE(snr, previous) << bps << " bit/s at 8 kHz";
    previous = snr;
    if (bps == 15000) at15000 = snr;
  }
  previous = -100;
  for (int bps : {14000, 20000, 30000}) {
    const double snr =
        SilkQualityOf(wide, {16000, 16000, 20, bps, 2}, nullptr, false).segmentalSnrDb;
    EXPECT_GE(snr, previous) << bps << " bit/s at 16 kHz";
    previous = snr;
  }

  // Wideband at 20000 bit/s against narrowband at 15000, and its 4-8 kHz band against the input's.
  const test::SilkCodecSettings wideband{16000, 16000, 20, 20000, 2};
  const SilkQualityRun run = SilkQualityRoundTrip(wide.samples, wideband);
  const SilkQualityFigures figures = SilkQualityMeasure(wide, run.output, false);
  EXPECT_GE(figures.segmentalSnrDb, at15000 - 1);
  const auto highBandDb = [](const std::vector<int16_t>& x) {
    const int count = static_cast<int>(x.size());
    const double total = test::LevelDb(x.data(), count);
    const double lowToHigh = test::LowToHighBandDb(x.data(), count);
    return total - 10 * std::log10(1 + std::pow(10.0, lowToHigh / 10));
  };
  const double inputHigh = highBandDb(wide.samples);
  const double outputHigh = highBandDb(run.output);
  std::printf("4-8 kHz band: input %.2f dB, output %.2f dB\n", inputHigh, outputHigh);
  EXPECT_NEAR(outputHigh, inputHigh, 3.0);

  // Complexity 2 against 0: its spectrum is nearer the input's. The segmental SNR against the
  // raw input is bounded by the phase of the input high-pass (its cut-off follows the pitch that
  // each complexity's search finds), not by the coding: the coded signal's own SNR is 8-16 dB
  // where this one reads 3-6 dB, and both complexities land within a few tenths of a dB.
  for (int bps : {8000, 15000}) {
    const SilkQualityFigures c0 = SilkQualityOf(narrow, {8000, 8000, 20, bps, 0}, nullptr);
    const SilkQualityFigures c2 = SilkQualityOf(narrow, {8000, 8000, 20, bps, 2}, nullptr);
    EXPECT_LE(c2.distanceDb, c0.distanceDb) << bps << " bit/s";
    EXPECT_GE(c2.segmentalSnrDb, c0.segmentalSnrDb - 0.5) << bps << " bit/s";
  }
}

// One test per input rate, so that CTest spreads the seven sets of round trips over the cores:
// together they take about 30 s of a quiet core and outlasted the two-minute limit on two busy
// cores shared with other tests; one rate takes 3-6 s quiet.
class SilkQualityInputRate : public ::testing::TestWithParam<int> {};

TEST_P(SilkQualityInputRate, EveryPacketSizeHoldsItsRateAndQuality) {
  const int rateHz = GetParam();
  const test::SpokenSpeech clip = test::MakeSpokenSpeech(rateHz);
  ASSERT_FALSE(clip.samples.empty()) << "espeak-ng or sox failed";
  double snr20 = 0;
  for (int packetMs = 20; packetMs <= 100; packetMs += 20) {
    test::SilkCodecSettings settings{rateHz, 16000, packetMs, 20000, 2};
    double bps = 0;
    const SilkQualityFigures figures = SilkQualityOf(clip, settings, &bps, false);
    if (packetMs == 20) snr20 = figures.segmentalSnrDb;
    EXPECT_NEAR(figures.segmentalSnrDb, snr20, 1.0) << packetMs << " ms";
    EXPECT_NEAR(bps, settings.targetBps, 0.2 * settings.targetBps) << packetMs << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SilkQualityInputRate,
                         ::testing::Values(8000, 12000, 16000, 24000, 32000, 44100, 48000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Hz";
                         });

// At 48 kHz with 24 kHz allowed, speech with nothing above 8 kHz hands 24 kHz back for 16 kHz
// once 15 s of it were active; full-band speech keeps 24 kHz. espeak-ng speaks at 22050 Hz, so
// the full band is its speech over a microphone's white noise floor at -60 dB.
TEST(SilkQuality, BandLimitedSpeechLeavesTwentyFourKilohertzAfterFifteenSecondsOfActivity) {
  for (int bandHz : {8000, 0}) {
    SCOPED_TRACE(bandHz == 0 ? "full band" : "8 kHz band");
    test::SpokenSpeech clip = test::MakeSpokenSpeech(48000, bandHz);
    ASSERT_FALSE(clip.samples.empty()) << "espeak-ng or sox failed";
    if (bandHz == 0) {
      clip.samples = test::Mixed(
          clip.samples, test::WhiteNoise(static_cast<int>(clip.samples.size()), -60, 11));
    }
    auto encoder = std::make_unique<SilkEncoderState>();
    SilkEncoderControl control;
    ASSERT_EQ(SilkInitEncoder(encoder.get(), &control), 0);
    control.apiRateHz = 48000;
    control.maxInternalRateHz = 24000;
    control.packetSamples = 960;
    control.targetRateBps = 30000;
    control.complexity = 2;
    int firstRate = 0, lastRate = 0;
    double switchedAtSeconds = -1;
    for (int loop = 0; loop < 3; ++loop) {
      for (size_t at = 0; at + 960 <= clip.samples.size(); at += 960) {
        uint8_t out[kSilkMaxPacketBytes];
        int32_t bytes = kSilkEncodeByteBudget;
        ASSERT_EQ(SilkEncode(encoder.get(), control, clip.samples.data() + at, 960, out, &bytes),
                  0);
        if (firstRate == 0) firstRate = encoder->rateKhz;
        if (encoder->rateKhz != lastRate && lastRate != 0 && switchedAtSeconds < 0) {
          switchedAtSeconds = (loop * clip.samples.size() + at) / 48000.0;
        }
        lastRate = encoder->rateKhz;
      }
    }
    std::printf("%s: %d kHz first, %d kHz last, switched at %.1f s, %.1f s active\n",
                bandHz == 0 ? "full band" : "8 kHz band", firstRate, lastRate, switchedAtSeconds,
                encoder->activeSpeechMs / 1000.0);
    EXPECT_EQ(firstRate, 24);
    EXPECT_EQ(lastRate, bandHz == 0 ? 24 : 16);
  }
}

}  // namespace
}  // namespace tessaromedia
