#include "module/audio_codecs/silk/SilkCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioMeasures.h"
#include "common_audio/test/AudioTestSignals.h"

namespace tessaromedia {
namespace {

struct SilkCodecSettings {
  int32_t apiRateHz = 16000;
  int32_t maxInternalRateHz = 16000;
  int32_t packetMs = 20;
  int32_t targetBps = 20000;
  int32_t complexity = 2;
  int32_t dtx = 0;
};

// An encoder and a decoder at the caller's rate, one packet of input per call.
class SilkCodecPair {
 public:
  explicit SilkCodecPair(const SilkCodecSettings& settings)
      : encoder_(std::make_unique<SilkEncoderState>()),
        decoder_(std::make_unique<SilkDecoderState>()) {
    EXPECT_EQ(SilkInitEncoder(encoder_.get(), &control_), 0);
    EXPECT_EQ(SilkInitDecoder(decoder_.get()), 0);
    control_.apiRateHz = settings.apiRateHz;
    control_.maxInternalRateHz = settings.maxInternalRateHz;
    control_.packetSamples = settings.apiRateHz * settings.packetMs / 1000;
    control_.targetRateBps = settings.targetBps;
    control_.complexity = settings.complexity;
    control_.dtxEnabled = settings.dtx;
    control_.fecEnabled = 1;
    decoding_.apiRateHz = settings.apiRateHz;
  }

  SilkEncoderControl& control() { return control_; }
  SilkDecoderControl& decoding() { return decoding_; }
  const SilkEncoderState& encoder() const { return *encoder_; }

  // Encodes one packet of input; the packet's bytes (empty while DTX suppresses it).
  std::vector<uint8_t> Encode(const int16_t* samples) {
    uint8_t out[kSilkMaxPacketBytes];
    int32_t bytes = kSilkEncodeByteBudget;
    EXPECT_EQ(SilkEncode(encoder_.get(), control_, samples, control_.packetSamples, out, &bytes),
              0);
    return std::vector<uint8_t>(out, out + bytes);
  }

  // Decodes a packet frame by frame (an empty one is concealed as one frame); the codes must be
  // 0.
  std::vector<int16_t> Decode(const std::vector<uint8_t>& packet) {
    std::vector<int16_t> output;
    do {
      int16_t frame[960];
      int32_t count = 0;
      EXPECT_EQ(SilkDecode(decoder_.get(), &decoding_, packet.empty() ? 1 : 0, packet.data(),
                           static_cast<int32_t>(packet.size()), frame, &count),
                0);
      output.insert(output.end(), frame, frame + count);
    } while (decoding_.moreFrames == 1);
    return output;
  }

  std::vector<int16_t> RoundTrip(const std::vector<int16_t>& input, size_t* bytes = nullptr) {
    std::vector<int16_t> output;
    const size_t packet = static_cast<size_t>(control_.packetSamples);
    for (size_t at = 0; at + packet <= input.size(); at += packet) {
      const auto payload = Encode(input.data() + at);
      if (bytes != nullptr) *bytes += payload.size();
      const auto decoded = Decode(payload);
      output.insert(output.end(), decoded.begin(), decoded.end());
    }
    return output;
  }

 private:
  SilkEncoderControl control_;
  SilkDecoderControl decoding_;
  std::unique_ptr<SilkEncoderState> encoder_;
  std::unique_ptr<SilkDecoderState> decoder_;
};

struct SilkCodecAlignment {
  int delay = 0;
  double snrDb = 0;
};

// The delay (0..10 ms) that best matches output to input over the speech blocks of one second
// from `from`, found by the SNR itself: the codec's phase changes at low frequencies leave too
// little correlation for a correlation search to be sure.
SilkCodecAlignment SilkCodecAlign(const test::SpeechLike& speech,
                                  const std::vector<int16_t>& output, int rateHz, size_t from) {
  SilkCodecAlignment best{0, -1e9};
  const size_t block = static_cast<size_t>(rateHz / 100);
  const size_t to = std::min(output.size(), from + static_cast<size_t>(rateHz));
  for (int delay = 0; delay <= rateHz / 100; ++delay) {
    double signal = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
      if (speech.blocks[i / block] != test::SpeechLike::Block::kSpeech) continue;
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
      const std::vector<int16_t> input(speech.begin(),
                                       speech.begin() + (speech.size() / packet) * packet);
      size_t bytes = 0;
      const auto output = pair.RoundTrip(input, &bytes);
      ASSERT_EQ(output.size(), input.size()) << rateHz << " Hz, " << packetMs << " ms";
      const auto early = SilkCodecAlign(clip, output, rateHz, static_cast<size_t>(rateHz / 2));
      const auto late = SilkCodecAlign(clip, output, rateHz, static_cast<size_t>(3 * rateHz / 2));
      const double kbps = 8.0 * bytes / (input.size() / double(rateHz)) / 1000;
      std::printf("%5d Hz %3d ms: delay %d/%d, SNR %.2f dB, %.1f kbit/s\n", rateHz, packetMs,
                  early.delay, late.delay, early.snrDb, kbps);
      // Resampling leaves a fractional delay, which either half may round its own way.
      EXPECT_NEAR(early.delay, late.delay, 1) << rateHz << " Hz, " << packetMs << " ms";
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
  input.resize(input.size() + 16000 * 3, 0);
  // Per packet from the first the detector finds silent after the speech: 1 sent, 0 suppressed.
  std::vector<int> sent;
  for (size_t at = 0; at + 320 <= input.size(); at += 320) {
    const auto packet = pair.Encode(input.data() + at);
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
    pair.control().targetRateBps = seconds < 2 ? 20000 : seconds < 38 ? 8000 : 32000;
    const auto decoded = pair.Decode(pair.Encode(speech.data() + at));
    output.insert(output.end(), decoded.begin(), decoded.end());
    if (pair.encoder().rateKhz != rates.back()) {
      rates.push_back(pair.encoder().rateKhz);
      switches.push_back(output.size());
    }
  }
  EXPECT_EQ(rates, (std::vector<int32_t>{16, 12, 8, 12, 16}));
  for (size_t at : switches) {
    // The decoder meets the new rate one packet after the encoder took it.
    const int step = testbed::MaxStep(output.data() + at - 320, 3 * 320);
    EXPECT_LE(step, 1.5 * inputStep) << "switch at sample " << at;
  }
}

}  // namespace
}  // namespace tessaromedia
