/*
 * Runs the encoder and decoder on synthetic signals and measures what comes back: delay, SNR,
 * pitch, the DTX pattern, steps at rate switches and the super-wideband flag. The round-trip tests
 * drive a SilkCodecPair packet by packet; both of its states carry over, so packets go in stream
 * order and a case that must start fresh builds a new pair. Positions in the output are then read
 * as time, which relies on a packet decoding to as many samples as it was made from. The detector
 * test feeds a bare encoder state instead.
 */
#include "module/audio_codecs/silk/SilkCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/silk/test/SilkCodecPair.h"

namespace tessaromedia {
namespace {

using test::SilkCodecPair;
using test::SilkCodecSettings;

// The delay counts samples at the clip's rate, positive when the output lags the input.
struct SilkCodecAlignment {
  int delay = 0;
  double snrDb = 0;
};

// The delay (0..10 ms) that best matches output to input over the speech blocks of one second
// from `from`, found by the SNR itself: the codec's phase changes at low frequencies leave too
// little correlation for a correlation search to be sure.
SilkCodecAlignment SilkCodecAlign(const test::SpeechLike& speech,
                                  const std::vector<int16_t>& output, int rateHz, size_t from) {
  // The low start lets delay 0 win first even with a negative SNR. Later delays must be strictly
  // better, so the smallest of equal ones is kept; a window without speech scores 0 dB throughout
  // and returns delay 0.
  SilkCodecAlignment best{0, -1e9};
  const size_t block = static_cast<size_t>(rateHz / 100);
  const size_t to = std::min(output.size(), from + static_cast<size_t>(rateHz));
  for (int delay = 0; delay <= rateHz / 100; ++delay) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
      if (speech.blocks[i / block] != test::SpeechLike::Block::kSpeech) continue;
      // Needs `from` to be at least 10 ms, or the index would wrap below zero; the callers start
      // at 0.5 s and 1.5 s.
      const double x = speech.samples[i - static_cast<size_t>(delay)];
      signal += x * x;
      noise += (output[i] - x) * (output[i] - x);
    }
    const double snr = 10 * std::log10(std::max(signal, 1.0) / std::max(noise, 1.0));
    if (snr > best.snrDb) best = {delay, snr};
  }
  return best;
}

TEST(SilkCodec, EveryInputRateAndPacketSizeRoundTripsAtAConstantDelay) {
  for (int rateHz : {8000, 12000, 16000, 24000, 32000, 44100, 48000}) {
    const auto clip = test::MakeSpeechLike(rateHz, 3.0, 31);
    const auto& speech = clip.samples;
    double snr20 = 0;
    for (int packetMs = 20; packetMs <= 100; packetMs += 20) {
      SilkCodecSettings settings;
      settings.apiRateHz = rateHz;
      settings.packetMs = packetMs;
      SilkCodecPair pair(settings);
      const size_t packet = static_cast<size_t>(rateHz * packetMs / 1000);
      // Trims to whole packets: 48000 samples at 16 kHz hold 37.5 packets of 80 ms (1280 samples),
      // so 37 of them, 47360 samples, go in.
      const std::vector<int16_t> input(speech.begin(),
                                       speech.begin() + (speech.size() / packet) * packet);
      size_t bytes = 0;
      const auto output = pair.RoundTrip(input, &bytes);
      ASSERT_EQ(output.size(), input.size()) << rateHz << " Hz, " << packetMs << " ms";
      // Two separate one-second windows, from 0.5 s and from 1.5 s: a decoder that gained or lost
      // samples on the way would show different delays.
      const auto early = SilkCodecAlign(clip, output, rateHz, static_cast<size_t>(rateHz / 2));
      const auto late = SilkCodecAlign(clip, output, rateHz, static_cast<size_t>(3 * rateHz / 2));
      const double kbps = 8.0 * bytes / (input.size() / double(rateHz)) / 1000;
      std::printf("%5d Hz %3d ms: delay %d/%d, SNR %.2f dB, %.1f kbit/s\n", rateHz, packetMs,
                  early.delay, late.delay, early.snrDb, kbps);
      // Resampling leaves a fractional delay, which either half may round its own way.
      EXPECT_NEAR(early.delay, late.delay, 1) << rateHz << " Hz, " << packetMs << " ms";
      // Packets of 20 ms come first in the loop and set the reference; putting more frames in a
      // packet may move the SNR by at most 1 dB.
      if (packetMs == 20) snr20 = early.snrDb;
      EXPECT_NEAR(early.snrDb, snr20, 1.0) << rateHz << " Hz, " << packetMs << " ms";
    }
  }
}

TEST(SilkCodec, ASixteenKilohertzStreamKeepsATonesPitchAtEveryOutputRate) {
  SilkCodecSettings settings;
  SilkCodecPair encoderSide(settings);
  const auto tone = test::Sine(1000, 16000, 16000, 8000);
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at + 320 <= tone.size(); at += 320) {
    packets.push_back(encoderSide.Encode(tone.data() + at));
  }
  for (int outputHz : {8000, 12000, 16000, 24000, 32000, 44100, 48000}) {
    // The packets are encoded once and each output rate gets a fresh decoder, so results differ
    // only by the decoder's output rate.
    SilkCodecPair decoderSide(settings);
    decoderSide.decoding().apiRateHz = outputHz;
    std::vector<int16_t> output;
    for (const auto& packet : packets) {
      const auto decoded = decoderSide.Decode(packet);
      ASSERT_EQ(decoded.size(), static_cast<size_t>(outputHz / 50));
      output.insert(output.end(), decoded.begin(), decoded.end());
    }
    const int half = static_cast<int>(output.size() / 2);
    const auto fit = test::FitSine(output.data() + half, half, outputHz, 1000);
    std::printf("%5d Hz: %.2f Hz, SNR %.1f dB\n", outputHz, fit.frequencyHz, fit.snrDb);
    EXPECT_NEAR(fit.frequencyHz, 1000, 5) << outputHz;
  }
}

TEST(SilkCodec, DtxSendsTheFirstSilentPacketsThenSuppressesFifteenOfEveryTwentyOne) {
  SilkCodecSettings settings;
  settings.dtx = 1;
  SilkCodecPair pair(settings);
  auto input = test::MakeSpeechLike(16000, 1.0, 41).samples;
  const size_t speechEnd = input.size();
  // Three seconds of zeros make 150 packets, enough for several whole cycles of 21.
  input.resize(input.size() + 16000 * 3, 0);
  // Per packet from the first the detector finds silent after the speech: 1 sent, 0 suppressed.
  std::vector<int> sent;
  for (size_t at = 0; at + 320 <= input.size(); at += 320) {
    const auto packet = pair.Encode(input.data() + at);
    // The flag is read after Encode, so it reflects the packet just made. Once recording has begun
    // it goes on whatever the flag says, or the runs would lose packets.
    if (at >= speechEnd && (!sent.empty() || pair.encoder().vadFlag == 0)) {
      sent.push_back(packet.empty() ? 0 : 1);
    }
  }
  // Runs of sent and suppressed packets.
  std::vector<int> runs;
  for (size_t i = 0; i < sent.size();) {
    size_t j = i;
    while (j < sent.size() && sent[j] == sent[i]) ++j;
    runs.push_back(static_cast<int>(j - i));
    i = j;
  }
  ASSERT_GE(runs.size(), 6u);
  EXPECT_EQ(sent[0], 1);
  EXPECT_EQ(runs[0], 5);
  // Runs alternate from a sent one, so odd indices are suppressed runs. The last run is left out
  // because the end of the input may cut it short.
  for (size_t r = 1; r + 1 < runs.size(); ++r) {
    EXPECT_EQ(runs[r], r % 2 == 1 ? 15 : 6) << "run " << r;
  }
}

TEST(SilkCodec, InternalRateSwitchesDownAndUpDecodeWithoutSteps) {
  SilkCodecSettings settings;
  SilkCodecPair pair(settings);
  const auto speech = test::MakeSpeechLike(16000, 60.0, 51).samples;
  const int inputStep = testbed::MaxStep(speech.data(), static_cast<int>(speech.size()));
  std::vector<int16_t> output;
  std::vector<size_t> switches;
  std::vector<int32_t> rates{16};
  for (size_t at = 0; at + 320 <= speech.size(); at += 320) {
    const double seconds = at / 16000.0;
    // 20 kbit/s until 2 s, 8 kbit/s until 38 s, then 32 kbit/s: stretches long enough for the
    // encoder to walk down two rates and back up.
    pair.control().targetRateBps = seconds < 2 ? 20000 : seconds < 38 ? 8000 : 32000;
    const auto decoded = pair.Decode(pair.Encode(speech.data() + at));
    output.insert(output.end(), decoded.begin(), decoded.end());
    if (pair.encoder().rateKhz != rates.back()) {
      rates.push_back(pair.encoder().rateKhz);
      switches.push_back(output.size());
    }
  }
  EXPECT_EQ(rates, (std::vector<int32_t>{16, 12, 8, 12, 16}));
  // The window takes 960 samples from 320 before the recorded position: the packet the encoder
  // first made at the new rate and the two after it, so the decoder's own switch lies inside.
  for (size_t at : switches) {
    // The decoder meets the new rate one packet after the encoder took it.
    const int step = testbed::MaxStep(output.data() + at - 320, 3 * 320);
    EXPECT_LE(step, 1.5 * inputStep) << "switch at sample " << at;
  }
}

// Inputs that no speech produces, at every internal rate and complexity: every packet must come
// out, decode without a code and give back as many samples as went in; digital silence must
// decode to near silence (below -66 dBFS).
TEST(SilkCodec, PathologicalInputsEncodeAndDecodeAtEveryRateAndComplexity) {
  struct Input {
    const char* name;
    std::vector<int16_t> (*make)(int rateHz);
  };
  const Input inputs[] = {
      {"silence", [](int rateHz) { return std::vector<int16_t>(rateHz, 0); }},
      {"DC", [](int rateHz) { return std::vector<int16_t>(rateHz, 12000); }},
      {"full-scale square",
       [](int rateHz) {
         std::vector<int16_t> x(rateHz);
         // i * 500 / rateHz counts half periods of a 250 Hz square: at 8000 Hz the sign turns
         // every 16 samples.
         for (int i = 0; i < rateHz; ++i) x[i] = (i * 2 * 250 / rateHz) % 2 == 0 ? 32767 : -32768;
         return x;
       }},
      {"1 kHz at -1 dBFS",
       [](int rateHz) { return test::Sine(1000, rateHz, rateHz, 32767 * std::pow(10, -1 / 20.0)); }},
      {"white noise at 0 dBFS", [](int rateHz) { return test::WhiteNoise(rateHz, 0, 7); }},
      {"clicks",
       [](int rateHz) {
         std::vector<int16_t> x(rateHz, 0);
         // Single full-scale samples a quarter of a second apart, at 8000 Hz at 1000, 3000, 5000
         // and 7000.
         for (int i = rateHz / 8; i < rateHz; i += rateHz / 4) x[i] = i % 2 == 0 ? 32767 : -32768;
         return x;
       }},
  };
  for (int rateHz : {8000, 12000, 16000, 24000}) {
    for (int complexity = 0; complexity <= 2; ++complexity) {
      for (const Input& input : inputs) {
        SCOPED_TRACE(testing::Message() << rateHz << " Hz, complexity " << complexity << ", "
                                        << input.name);
        SilkCodecSettings settings;
        settings.apiRateHz = settings.maxInternalRateHz = rateHz;
        settings.targetBps = rateHz == 24000 ? 40000 : 25000;
        settings.complexity = complexity;
        SilkCodecPair pair(settings);
        const auto samples = input.make(rateHz);
        const auto output = pair.RoundTrip(samples);
        ASSERT_EQ(output.size(), samples.size());
        // Silence is recognised by its maker's address, so it must stay the first entry.
        if (input.make == inputs[0].make) {
          int loudest = 0;
          for (int16_t v : output) loudest = std::max(loudest, std::abs(int{v}));
          EXPECT_LE(loudest, 16);
        }
      }
    }
  }
}

// The super-wideband detector's filters see every sample: 20 ms calls at 48 kHz are longer than
// one filter pass, and leaving the rest out would join samples 10 ms apart, a jump full of the
// high band a tone near 1 kHz does not have.
TEST(SilkCodec, SuperWidebandDetectionFollowsTheInputsHighBandInCallsOfAnyLength) {
  struct Case {
    double toneHz;
    int callSamples;
    int expected;
  };
  // 1030 Hz is no multiple of 100 Hz: 10 ms hold 10.3 periods, so a skipped 10 ms would leave a
  // jump of 0.3 periods. A 1000 Hz tone would join without one and hide the skip. The 480-sample
  // calls are the one-pass reference.
  for (const Case& c : {Case{1030, 960, 0}, Case{1030, 480, 0}, Case{1030, 1440, 0},
                        Case{20000, 960, 1}, Case{20000, 480, 1}}) {
    SCOPED_TRACE(testing::Message() << c.toneHz << " Hz in calls of " << c.callSamples);
    // A new state per case, since the flag and its sample count outlast a call.
    auto state = std::make_unique<SilkEncoderState>();
    SilkEncoderControl control;
    ASSERT_EQ(SilkInitEncoder(state.get(), &control), 0);
    const auto tone = test::Sine(c.toneHz, 48000, 48000, 8000);
    for (size_t at = 0; at + c.callSamples <= tone.size(); at += c.callSamples) {
      SilkDetectSuperWideband(state.get(), tone.data() + at, c.callSamples);
    }
    EXPECT_EQ(state->detector.superWideband, c.expected);
  }
}

}  // namespace
}  // namespace tessaromedia
