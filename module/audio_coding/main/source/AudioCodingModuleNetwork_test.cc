// Two audio coding modules through the simulated network on virtual time, a minute of audio
// each, compared with what was sent. Each scenario prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/AudioMeasures.h"
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"
#include "module/audio_codecs/silk/SilkInterface.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/test/ModuleLink.h"

extern "C" {
#include <bcg729/decoder.h>
}
#include <opencore-amrnb/interf_dec.h>

namespace tessaromedia {
namespace {

using testbed::LinkConfig;
using testbed::LinkOutput;
using testbed::ModuleLink;
using testbed::NetworkConditions;

constexpr int kRate = 8000;
constexpr int kBlock = 80;
constexpr int kSeconds = 60;

CodecInst TableCodec(const char* name, int channels = 1, int frequency = -1) {
  CodecInst codec;
  EXPECT_EQ(AudioCodingModule::Codec(name, codec, frequency, channels), 0) << name;
  return codec;
}

// Speech-like audio with low noise in its pauses, so that no stretch of it is digital silence.
struct TestSignal {
  std::vector<int16_t> samples;
  std::vector<bool> pause;  // per 10 ms block
};

TestSignal SpeechWithNoise(int rate, double seconds, double noiseDb, uint32_t seed) {
  test::SpeechLike speech = test::MakeSpeechLike(rate, seconds, seed);
  const std::vector<int16_t> noise =
      test::WhiteNoise(static_cast<int>(speech.samples.size()), noiseDb, seed + 1);
  TestSignal signal{test::Mixed(speech.samples, noise), {}};
  for (auto block : speech.blocks) signal.pause.push_back(block == test::SpeechLike::Block::kPause);
  return signal;
}

std::vector<int16_t> Interleave(const std::vector<int16_t>& left,
                                const std::vector<int16_t>& right) {
  std::vector<int16_t> both;
  for (size_t i = 0; i < left.size(); ++i) {
    both.push_back(left[i]);
    both.push_back(right[i]);
  }
  return both;
}

std::vector<int16_t> Channel(const std::vector<int16_t>& samples, int channels, int channel) {
  std::vector<int16_t> one;
  for (size_t i = channel; i < samples.size(); i += channels) one.push_back(samples[i]);
  return one;
}

int CountType(const LinkOutput& output, size_t fromBlock, AudioFrame::SpeechType type) {
  return static_cast<int>(std::count(
      output.types.begin() + std::min(fromBlock, output.types.size()), output.types.end(), type));
}

// The first sample from `from` where output and reference (delayed by `delay`) differ; -1 none.
int64_t FirstMismatch(const std::vector<int16_t>& output, const std::vector<int16_t>& reference,
                      int delay, int64_t from) {
  for (int64_t i = from; i < static_cast<int64_t>(output.size()); ++i) {
    if (i - delay >= static_cast<int64_t>(reference.size())) break;
    if (output[i] != reference[i - delay]) return i;
  }
  return -1;
}

TEST(AudioCodingModuleNetwork, PcmuOnACleanLinkPlaysTheG711RoundTripExactly) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const TestSignal left = SpeechWithNoise(kRate, kSeconds + 1, -50, 11);
    const TestSignal right = SpeechWithNoise(kRate, kSeconds + 1, -50, 12);
    const std::vector<int16_t> signal =
        channels == 1 ? left.samples : Interleave(left.samples, right.samples);
    LinkConfig config;
    config.sendCodec = TableCodec("PCMU", channels);
    config.inputChannels = channels;
    ModuleLink link(config);
    ASSERT_EQ(link.Send(signal), 0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    ASSERT_EQ(output.channels, channels);

    const std::vector<int16_t> reference = testbed::PcmuDecoded(signal);
    int firstMismatch[2] = {-1, -1};
    int delay = 0;
    for (int c = 0; c < channels; ++c) {
      const std::vector<int16_t> played = Channel(output.samples, channels, c);
      const std::vector<int16_t> sent = Channel(reference, channels, c);
      delay = testbed::FindDelay(played, sent, 2 * kRate, 4000, 1600);
      firstMismatch[c] = static_cast<int>(FirstMismatch(played, sent, delay, kRate));
      EXPECT_EQ(firstMismatch[c], -1) << "channel " << c;
    }
    const int expanded = CountType(output, 100, AudioFrame::kPlc);
    std::printf(
        "PCMU %d channel(s), clean 40 ms link: %zu packets, delay %.1f ms, first mismatch "
        "after 1 s: %d / %d, concealed blocks after 1 s: %d\n",
        channels, link.packets().size(), delay * 1000.0 / kRate, firstMismatch[0], firstMismatch[1],
        expanded);
    EXPECT_EQ(expanded, 0);
  }
}

// The sent payloads decoded by the codec library itself, in sending order.
std::vector<int16_t> BareDecoding(const std::vector<testbed::SentPacket>& packets,
                                  const char* codec) {
  std::vector<int16_t> decoded;
  int16_t frame[160];
  if (std::string(codec) == "G729") {
    bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
    for (const testbed::SentPacket& packet : packets) {
      for (size_t at = 0; at + 10 <= packet.payload.size(); at += 10) {
        bcg729Decoder(decoder, &packet.payload[at], 10, 0, 0, 0, frame);
        decoded.insert(decoded.end(), frame, frame + 80);
      }
    }
    closeBcg729DecoderChannel(decoder);
    return decoded;
  }
  // Octet-aligned AMR: a CMR byte, table-of-contents bytes (0x80: another follows), the frames.
  constexpr int kFrameBytes[9] = {12, 13, 15, 17, 19, 20, 26, 31, 5};
  void* decoder = Decoder_Interface_init();
  for (const testbed::SentPacket& packet : packets) {
    size_t entries = 1;
    while (packet.payload[entries] & 0x80) ++entries;
    size_t data = 1 + entries;
    for (size_t e = 1; e <= entries; ++e) {
      uint8_t storage[32] = {packet.payload[e]};
      const int bytes = kFrameBytes[(packet.payload[e] >> 3) & 0x0F];
      std::copy(&packet.payload[data], &packet.payload[data] + bytes, storage + 1);
      data += bytes;
      Decoder_Interface_Decode(decoder, storage, frame, 0);
      decoded.insert(decoded.end(), frame, frame + 160);
    }
  }
  Decoder_Interface_exit(decoder);
  return decoded;
}

TEST(AudioCodingModuleNetwork, G729AndAmrPlayWhatTheLibraryDecodesOfTheSentFrames) {
  for (const char* name : {"G729", "AMR"}) {
    SCOPED_TRACE(name);
    const TestSignal signal = SpeechWithNoise(kRate, kSeconds + 1, -50, 21);
    LinkConfig config;
    config.sendCodec = TableCodec(name);
    ModuleLink link(config);
    ASSERT_EQ(link.Send(signal.samples), 0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    const std::vector<int16_t> reference = BareDecoding(link.packets(), name);
    const int delay = testbed::FindDelay(output.samples, reference, 2 * kRate, 4000, 1600);
    const int64_t firstMismatch = FirstMismatch(output.samples, reference, delay, kRate);
    const int expanded = CountType(output, 100, AudioFrame::kPlc);
    std::printf(
        "%s, clean 40 ms link: %zu packets of %zu bytes, delay %.1f ms, first sample unlike the "
        "library's decoding after 1 s: %lld, concealed blocks: %d\n",
        name, link.packets().size(), link.packets()[0].payload.size(), delay * 1000.0 / kRate,
        static_cast<long long>(firstMismatch), expanded);
    EXPECT_EQ(firstMismatch, -1);
    EXPECT_EQ(expanded, 0);
  }
}

// The sent SILK payloads decoded by the codec's own interface at `rate`, in sending order.
std::vector<int16_t> BareSilkDecoding(const std::vector<testbed::SentPacket>& packets, int rate) {
  tessaromedia::TessaroSilkDecInst* decoder = nullptr;
  EXPECT_EQ(tessaromedia::TessaroSilk_CreateDec(&decoder), 0);
  tessaromedia::TessaroSilk_SetDecoderRate(decoder, static_cast<int16_t>(rate));
  tessaromedia::TessaroSilk_DecoderInit(decoder);
  std::vector<int16_t> decoded;
  int16_t frames[5 * 960];
  for (const testbed::SentPacket& packet : packets) {
    int16_t type = 0;
    const int16_t count = tessaromedia::TessaroSilk_Decode(
        decoder, packet.payload.data(), static_cast<int16_t>(packet.payload.size()), frames,
        5 * 960, &type);
    EXPECT_GT(count, 0);
    if (count > 0) decoded.insert(decoded.end(), frames, frames + count);
  }
  tessaromedia::TessaroSilk_FreeDec(decoder);
  return decoded;
}

TEST(AudioCodingModuleNetwork, SilkOnACleanLinkPlaysItsBareDecodingExactly) {
  for (int rate : {16000, 8000}) {
    SCOPED_TRACE(rate);
    const TestSignal signal = SpeechWithNoise(rate, kSeconds + 1, -50, 23);
    LinkConfig config;
    config.sendCodec = TableCodec("SILK", 1, rate);
    config.inputRateHz = rate;
    ModuleLink link(config);
    ASSERT_EQ(link.Send(signal.samples), 0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    ASSERT_EQ(output.rateHz, rate);
    const std::vector<int16_t> reference = BareSilkDecoding(link.packets(), rate);
    const int delay = testbed::FindDelay(output.samples, reference, 2 * rate, rate / 2, rate / 5);
    const int64_t firstMismatch = FirstMismatch(output.samples, reference, delay, rate);
    const int expanded = CountType(output, 100, AudioFrame::kPlc);
    std::printf(
        "SILK %d Hz, clean 40 ms link: %zu packets, delay %.1f ms, first sample unlike the bare "
        "decoding after 1 s: %lld, concealed blocks: %d\n",
        rate, link.packets().size(), delay * 1000.0 / rate, static_cast<long long>(firstMismatch),
        expanded);
    EXPECT_EQ(firstMismatch, -1);
    EXPECT_EQ(expanded, 0);
  }
}

// Speech over a link with losses against the same codec's output over a clean link, block by
// block at the same playout timestamp (blocks whose timestamp the clean run never played, around
// time stretching, are left out): the mean log-spectral distance over speech blocks, the same on
// the concealed blocks and for silence in their place, and the largest sample step of each run.
struct LossyRun {
  double meanDistance = 0;
  double concealedDistance = 0;
  double silenceDistance = 0;
  int speechBlocks = 0;
  int concealedBlocks = 0;
  int worstStep = 0;
  int cleanStep = 0;
};

// A codec's runs over each of `losses`, each measured against the codec's one clean run.
std::vector<LossyRun> RunsWithLoss(const char* name, int rate, const TestSignal& signal,
                                   int seconds, const std::vector<NetworkConditions>& losses) {
  const auto run = [&](const NetworkConditions& conditions) {
    LinkConfig config;
    config.sendCodec = TableCodec(name, 1, rate);
    config.inputRateHz = rate;
    config.network = {conditions};
    ModuleLink link(config);
    EXPECT_EQ(link.Send(signal.samples), 0);
    return link.Run(seconds * 100);
  };
  const LinkOutput clean = run(NetworkConditions{0, 40});
  const size_t block = static_cast<size_t>(rate / 100);
  std::map<uint32_t, size_t> cleanBlockAt;
  for (size_t b = 0; b < clean.positions.size(); ++b) cleanBlockAt[clean.positions[b]] = b;
  const std::vector<int16_t> silence(block, 0);
  const int cleanStep =
      testbed::MaxStep(clean.samples.data() + rate, static_cast<int>(clean.samples.size()) - rate);
  std::vector<LossyRun> results;
  for (const NetworkConditions& loss : losses) {
    const LinkOutput lossy = run(loss);
    EXPECT_EQ(lossy.failedBlocks, 0);
    LossyRun& result = results.emplace_back();
    result.cleanStep = cleanStep;
    result.worstStep = testbed::MaxStep(lossy.samples.data() + rate,
                                        static_cast<int>(lossy.samples.size()) - rate);
    for (size_t b = 100; b < lossy.positions.size(); ++b) {
      // The clean block that played up to this block's end, and where in it that end falls; it
      // must have played at the normal pace.
      const uint32_t end = lossy.positions[b];
      const auto found = cleanBlockAt.lower_bound(end);
      if (found == cleanBlockAt.end() || found->second == 0) continue;
      const size_t cleanBlock = found->second;
      const uint32_t ahead = found->first - end;
      if (ahead >= block || found->first - clean.positions[cleanBlock - 1] != block) continue;
      // Blocks are located by where they begin: the first ones may be shorter.
      const size_t cleanEnd = clean.starts[cleanBlock] + block - ahead;
      if (cleanEnd < block || lossy.starts[b] + block > lossy.samples.size()) continue;
      // The sent block: playout timestamps count from the sender's first one.
      const size_t sentBlock = (end - LinkConfig{}.firstTimestamp) / block;
      if (sentBlock >= signal.pause.size() || signal.pause[sentBlock]) continue;
      const int16_t* reference = &clean.samples[cleanEnd - block];
      const int16_t* played = &lossy.samples[lossy.starts[b]];
      const int n = static_cast<int>(block);
      const double distance = testbed::LogSpectralDistanceDb(played, reference, n, -90);
      result.meanDistance += distance;
      ++result.speechBlocks;
      if (lossy.types[b] == AudioFrame::kPlc) {
        result.concealedDistance += distance;
        result.silenceDistance += testbed::LogSpectralDistanceDb(silence.data(), reference, n, -90);
        ++result.concealedBlocks;
      }
    }
    result.meanDistance /= std::max(result.speechBlocks, 1);
  }
  return results;
}

// The distance to the clean output is printed beside PCMU's and G.729's for comparison. SILK's
// decoder, like G.729's, carries a lost frame's divergence into the frames after it (its
// predictors restart from the concealed history), which PCMU's does not: on the codec alone the
// first good frame after a lost one is still as far from the clean output as the concealed one
// (about 7 dB), and the distance falls below 1 dB only 6 frames on. At 16 kHz, in 20 ms packets,
// it stays within 0.5 dB of PCMU's; at 8 kHz in 60 ms packets a loss takes three frames at once,
// and at 10 % loss and more nearly every block follows one, so that distance stays above PCMU's
// + 0.5 dB (and below G.729's).
TEST(AudioCodingModuleNetwork, SilkUnderLossConcealsNearerThanSilenceWithoutSteps) {
  constexpr int kLossSeconds = 20;
  NetworkConditions bursts{0, 40};
  bursts.burstRate = 0.025;
  bursts.burstMin = 2;
  bursts.burstMax = 6;
  const auto random = [](double rate) {
    NetworkConditions conditions{0, 40};
    conditions.lossRate = rate;
    return conditions;
  };
  struct Condition {
    const char* label;
    NetworkConditions conditions;
  };
  const Condition conditions[] = {{"5 % random", random(0.05)},
                                  {"10 % random", random(0.10)},
                                  {"20 % random", random(0.20)},
                                  {"10 % in bursts", bursts}};
  std::vector<NetworkConditions> losses;
  for (const Condition& c : conditions) losses.push_back(c.conditions);
  // PCMU and G.729 run at 8 kHz whatever SILK's rate: once each for every condition.
  const TestSignal narrow = SpeechWithNoise(kRate, kLossSeconds + 1, -50, 61);
  const std::vector<LossyRun> pcmu = RunsWithLoss("PCMU", kRate, narrow, kLossSeconds, losses);
  const std::vector<LossyRun> g729 = RunsWithLoss("G729", kRate, narrow, kLossSeconds, losses);
  for (int rate : {16000, 8000}) {
    const TestSignal signal = SpeechWithNoise(rate, kLossSeconds + 1, -50, 61);
    const std::vector<LossyRun> silkRuns = RunsWithLoss("SILK", rate, signal, kLossSeconds, losses);
    for (size_t i = 0; i < losses.size(); ++i) {
      const Condition& c = conditions[i];
      SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.label);
      const LossyRun& silk = silkRuns[i];
      std::printf(
          "SILK %5d Hz, %-14s: distance %.2f dB over %d blocks (PCMU %.2f dB, G.729 %.2f dB); %d "
          "concealed blocks at %.2f dB against %.2f dB for silence; largest step %d (clean %d)\n",
          rate, c.label, silk.meanDistance, silk.speechBlocks, pcmu[i].meanDistance,
          g729[i].meanDistance, silk.concealedBlocks,
          silk.concealedDistance / std::max(silk.concealedBlocks, 1),
          silk.silenceDistance / std::max(silk.concealedBlocks, 1), silk.worstStep, silk.cleanStep);
      if (rate == 16000) {
        EXPECT_LE(silk.meanDistance, pcmu[i].meanDistance + 0.5);
      }
      EXPECT_GT(silk.concealedBlocks, 0);
      EXPECT_LT(silk.concealedDistance, silk.silenceDistance);
      EXPECT_LE(silk.worstStep, 1.5 * silk.cleanStep);
    }
  }
}

TEST(AudioCodingModuleNetwork, DtxSendsASidEvery100MsAndTheReceiverPlaysItsLevel) {
  constexpr double kNoiseDb = -40;
  const TestSignal signal = SpeechWithNoise(kRate, kSeconds + 1, kNoiseDb, 31);
  LinkConfig config;
  config.sendCodec = TableCodec("PCMU");
  config.dtx = true;
  config.network = {NetworkConditions{0, 30, 10}};
  ModuleLink link(config);
  ASSERT_EQ(link.Send(signal.samples), 0);
  const LinkOutput output = link.Run(kSeconds * 100);
  ASSERT_EQ(output.failedBlocks, 0);

  // SID packets follow each other 100 ms apart while a pause lasts.
  int sids = 0;
  int spacedBy100 = 0;
  int spacedOther = 0;
  int64_t previousSid = -1;
  for (size_t k = 0; k < link.packets().size(); ++k) {
    if (link.frameTypes()[k] != kAudioFrameCN) {
      previousSid = -1;
      continue;
    }
    ++sids;
    EXPECT_EQ(link.packets()[k].payloadType, 13);
    const int64_t at = link.packets()[k].sendSample;
    if (previousSid >= 0) (at - previousSid == 100 ? spacedBy100 : spacedOther)++;
    previousSid = at;
  }
  // The level the receiver plays as comfort noise against the noise sent in the pauses.
  std::vector<int16_t> played;
  for (size_t b = 200; b < output.types.size(); ++b) {
    if (output.types[b] != AudioFrame::kCng) continue;
    played.insert(played.end(), &output.samples[b * kBlock], &output.samples[b * kBlock] + kBlock);
  }
  std::vector<int16_t> sentNoise;
  const std::vector<bool> settled =
      test::SettledPauses(test::MakeSpeechLike(kRate, kSeconds + 1, 31), /*quietBlocks=*/20);
  for (size_t b = 0; b < settled.size(); ++b) {
    if (settled[b]) {
      sentNoise.insert(sentNoise.end(), &signal.samples[b * kBlock],
                       &signal.samples[b * kBlock] + kBlock);
    }
  }
  const double playedDb = test::LevelDb(played);
  const double sentDb = test::LevelDb(sentNoise);
  std::printf(
      "DTX: %zu packets, %d SIDs (%d spaced 100 ms, %d otherwise), %zu blocks of comfort noise "
      "played at %.1f dB against %.1f dB sent in the pauses\n",
      link.packets().size(), sids, spacedBy100, spacedOther, played.size() / kBlock, playedDb,
      sentDb);
  EXPECT_GT(sids, 100);
  EXPECT_GT(spacedBy100, 10 * spacedOther);
  EXPECT_GT(played.size(), 1000u * kBlock);
  EXPECT_NEAR(playedDb, sentDb, 3.0);
}

TEST(AudioCodingModuleNetwork, PayloadTypeSwitchMidCallPlaysOnWithoutAGap) {
  struct Case {
    const char* name;
    int frequency;
    const char* label;
  };
  for (const Case& c : {Case{"G729", -1, "G.729"}, Case{"SILK", 16000, "SILK 16 kHz"}}) {
    SCOPED_TRACE(c.label);
    const TestSignal signal = SpeechWithNoise(kRate, kSeconds + 1, -50, 41);
    LinkConfig config;
    config.sendCodec = TableCodec("PCMU");
    config.receiveCodecs = {TableCodec(c.name, 1, c.frequency)};
    config.network = {NetworkConditions{0, 40, 10}};
    ModuleLink link(config);
    const size_t half = signal.samples.size() / 2;
    ASSERT_EQ(
        link.Send(std::vector<int16_t>(signal.samples.begin(), signal.samples.begin() + half)), 0);
    ASSERT_EQ(link.sender().RegisterSendCodec(TableCodec(c.name, 1, c.frequency)), 0);
    ASSERT_EQ(link.Send(std::vector<int16_t>(signal.samples.begin() + half, signal.samples.end())),
              0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    // The longest run of blocks that are not decoded speech, after the first second.
    int longestRun = 0;
    int run = 0;
    for (size_t b = 100; b < output.types.size(); ++b) {
      run = output.types[b] == AudioFrame::kNormalSpeech ? 0 : run + 1;
      longestRun = std::max(longestRun, run);
    }
    const int zeros = testbed::LongestZeroRun(output.samples.data() + kRate,
                                              static_cast<int>(output.samples.size()) - kRate);
    CodecInst received;
    ASSERT_EQ(link.receiver().ReceiveCodec(received), 0);
    std::printf(
        "PCMU to %s at %.1f s: longest run of blocks not decoded: %d, longest run of zero "
        "samples: %d, receive codec at the end: %s\n",
        c.label, static_cast<double>(half) / kRate, longestRun, zeros, received.plname);
    EXPECT_LE(longestRun, 1);
    EXPECT_LT(zeros, kBlock);
    EXPECT_STREQ(received.plname, c.name);
  }
}

// Bursts of four to six lost packets, about a tenth of them, after two clean seconds: the store
// asks for a gap once four or more of the numbers around the last 20 arrivals are missing.
std::vector<NetworkConditions> BurstLoss() {
  NetworkConditions clean{0, 40, 10};
  NetworkConditions bursts = clean;
  bursts.fromSeconds = 2;
  bursts.burstRate = 0.022;
  bursts.burstMin = 4;
  bursts.burstMax = 6;
  return {clean, bursts};
}

// The packets lost on the way whose audio falls within the run, and how many of them a resend
// brought back.
struct LossFigures {
  int lost = 0;
  int recovered = 0;
  double lossPct = 0;
};

LossFigures Losses(const ModuleLink& link, const LinkOutput& output) {
  LossFigures figures;
  const std::vector<bool>& lost = link.network().lost();
  const size_t played = std::min(lost.size(), static_cast<size_t>((kSeconds - 1) * 50));
  for (size_t k = 0; k < played; ++k) {
    if (!lost[k]) continue;
    ++figures.lost;
    figures.recovered += output.lostRecoveredAtMs[k] >= 0;
  }
  figures.lossPct = 100.0 * figures.lost / static_cast<double>(played);
  return figures;
}

TEST(AudioCodingModuleNetwork, BurstLossIsRecoveredBeforePlayoutWithNackAndConcealedWithout) {
  const TestSignal signal = SpeechWithNoise(kRate, kSeconds + 1, -50, 51);
  for (bool nack : {true, false}) {
    SCOPED_TRACE(nack);
    LinkConfig config;
    config.sendCodec = TableCodec("PCMU");
    config.network = BurstLoss();
    config.nack = nack;
    config.rttMs = 40;
    config.minimumPlayoutDelayMs = 160;
    ModuleLink link(config);
    ASSERT_EQ(link.Send(signal.samples), 0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    const LossFigures figures = Losses(link, output);
    const int concealed =
        CountType(output, 100, AudioFrame::kPlc) + CountType(output, 100, AudioFrame::kPlcCng);
    std::printf(
        "PCMU, %.1f %% lost in bursts, NACK %s: %d requests for %d numbers, %d of %d lost "
        "packets recovered, %d blocks concealed after 1 s\n",
        figures.lossPct, nack ? "on" : "off", output.requests, output.requestedNumbers,
        figures.recovered, figures.lost, concealed);
    EXPECT_NEAR(figures.lossPct, 10.0, 2.0);
    if (nack) {
      EXPECT_EQ(figures.recovered, figures.lost);
      EXPECT_EQ(concealed, 0);
    } else {
      EXPECT_EQ(output.requests, 0);
      EXPECT_GT(concealed, figures.lost);
    }
  }
}

TEST(AudioCodingModuleNetwork, NumbersStartingTwoSecondsBeforeTheirWrapPlayOn) {
  const TestSignal signal = SpeechWithNoise(kRate, kSeconds + 1, -50, 61);
  const std::vector<int16_t> reference = testbed::PcmuDecoded(signal.samples);
  for (bool bursts : {false, true}) {
    SCOPED_TRACE(bursts);
    LinkConfig config;
    config.sendCodec = TableCodec("PCMU");
    config.firstSequenceNumber = static_cast<uint16_t>(65536 - 100);  // 100 packets of 20 ms
    config.firstTimestamp = static_cast<uint32_t>(0x100000000ull - 2 * kRate);
    if (bursts) {
      config.network = BurstLoss();
      config.minimumPlayoutDelayMs = 160;
    }
    config.nack = true;
    ModuleLink link(config);
    ASSERT_EQ(link.Send(signal.samples), 0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    const int delay = testbed::FindDelay(output.samples, reference, 2 * kRate, 4000, 4000);
    const int64_t firstMismatch = FirstMismatch(output.samples, reference, delay, kRate);
    // The playout position moves forward by about a block each time (time stretching moves it
    // a little more or less); a resynchronisation would jump.
    int jumps = 0;
    for (size_t b = 101; b < output.positions.size(); ++b) {
      const int32_t step = static_cast<int32_t>(output.positions[b] - output.positions[b - 1]);
      jumps += step < 0 || step > 3 * kBlock;
    }
    const int concealed =
        CountType(output, 100, AudioFrame::kPlc) + CountType(output, 100, AudioFrame::kPlcCng);
    const LossFigures figures = Losses(link, output);
    std::printf(
        "numbers wrapping after 2 s, NACK on, %s: first mismatch %lld, playout position jumps %d, "
        "concealed blocks %d, %d of %d lost packets recovered\n",
        bursts ? "bursts of loss" : "clean link", static_cast<long long>(firstMismatch), jumps,
        concealed, figures.recovered, figures.lost);
    EXPECT_EQ(jumps, 0);
    EXPECT_EQ(concealed, 0);
    EXPECT_EQ(figures.recovered, figures.lost);
    if (!bursts) {
      EXPECT_EQ(firstMismatch, -1);
    }
  }
}

TEST(AudioCodingModuleNetwork, PlayoutAtDeviceRatesKeepsTheTonesPitch) {
  constexpr double kToneHz = 1000;
  const std::vector<int16_t> tone = test::Sine(kToneHz, kRate, (kSeconds + 1) * kRate, 8000);
  struct Case {
    int deviceHz;
    int askedHz;  // a 44.1 kHz device asks for 44 kHz blocks (440 samples per 10 ms)
  };
  for (const Case c : {Case{8000, 8000}, Case{16000, 16000}, Case{32000, 32000}, Case{44100, 44000},
                       Case{48000, 48000}}) {
    SCOPED_TRACE(c.deviceHz);
    LinkConfig config;
    config.sendCodec = TableCodec("PCMU");
    config.playoutRateHz = c.askedHz;
    ModuleLink link(config);
    ASSERT_EQ(link.Send(tone), 0);
    const LinkOutput output = link.Run(kSeconds * 100);
    ASSERT_EQ(output.failedBlocks, 0);
    ASSERT_EQ(output.rateHz, c.askedHz);
    ASSERT_EQ(output.samples.size(), static_cast<size_t>(kSeconds) * c.askedHz);
    // Played at the device's own rate, twenty seconds from the middle.
    const int count = 20 * c.askedHz;
    const test::SineFit fit =
        test::FitSine(output.samples.data() + 20 * c.askedHz, count, c.deviceHz, kToneHz);
    const double errorPct = 100.0 * (fit.frequencyHz - kToneHz) / kToneHz;
    std::printf("playout at %d Hz (blocks of %d): tone at %.2f Hz (%+.3f %%), SNR %.1f dB\n",
                c.deviceHz, c.askedHz / 100, fit.frequencyHz, errorPct, fit.snrDb);
    EXPECT_LT(std::abs(errorPct), 0.5);
    EXPECT_GT(fit.snrDb, 25);
  }
}

}  // namespace
}  // namespace tessaromedia
