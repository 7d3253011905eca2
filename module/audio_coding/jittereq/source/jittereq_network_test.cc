// Network scenarios on simulated time: a sender, a seeded network and JitterEq on a virtual
// clock, a minute or more of audio each, compared with what was sent. Each prints its figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/jittereq/source/jittereq_instance.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"
#include "module/audio_coding/jittereq/test/AudioMeasures.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"
#include "module/audio_coding/jittereq/test/NetworkModel.h"
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"
#include "module/audio_coding/jittereq/test/VirtualTimeReceiver.h"

namespace tessaromedia {
namespace {

using testbed::Arrival;
using testbed::NetworkConditions;
using testbed::NetworkModel;
using testbed::RtpAudioSender;
using testbed::SenderConfig;
using testbed::SentPacket;
using testbed::VirtualTimeReceiver;

constexpr int kRate = 8000;
constexpr int kBlock = 80;
constexpr uint8_t kPcmuType = 0;
constexpr uint8_t kCnType = 13;
constexpr uint8_t kEventType = 106;

// Speech-like audio whose pauses carry low noise, so that no stretch of it is digital silence.
struct TestSignal {
  std::vector<int16_t> samples;
  std::vector<bool> pause;  // per 10 ms block
};

TestSignal SpeechWithNoise(double seconds, double noiseDb, uint32_t seed) {
  test::SpeechLike speech = test::MakeSpeechLike(kRate, seconds, seed);
  const std::vector<int16_t> noise =
      test::WhiteNoise(static_cast<int>(speech.samples.size()), noiseDb, seed + 1);
  TestSignal signal{test::Mixed(speech.samples, noise), {}};
  for (auto block : speech.blocks) signal.pause.push_back(block == test::SpeechLike::Block::kPause);
  return signal;
}

// What the receiver delivered, block by block.
struct Received {
  std::vector<int16_t> samples;
  std::vector<int> types;           // GetSpeechOutputType per block
  std::vector<uint32_t> positions;  // speech timestamp after each block
  std::vector<JitterEqNetworkStats> perSecond;
  int decoderStarts = 0;
};

// JitterEq as its owner sets it up for PCMU with comfort noise and telephone events.
class PcmuReceiver {
 public:
  explicit PcmuReceiver(uint32_t firstTimestamp = 0) : firstTimestamp_(firstTimestamp) {
    TessaroCng_CreateDec(&cng_);
    JitterEqCodecDef pcmu{};
    pcmu.codecKind = kJitterEqPCMU;
    pcmu.payloadType = kPcmuType;
    pcmu.decode = TessaroG711_DecodeU;
    pcmu.decoderInit = &PcmuReceiver::CountStart;
    pcmu.codecState = this;
    pcmu.sampleRate = kRate;
    EXPECT_EQ(jitter_.Add(pcmu), 0);
    JitterEqCodecDef cn{};
    cn.codecKind = kJitterEqCNG;
    cn.payloadType = kCnType;
    cn.codecState = cng_;
    cn.sampleRate = kRate;
    EXPECT_EQ(jitter_.Add(cn), 0);
    JitterEqCodecDef event{};
    event.codecKind = kJitterEqAVT;
    event.payloadType = kEventType;
    event.sampleRate = kRate;
    EXPECT_EQ(jitter_.Add(event), 0);
  }
  ~PcmuReceiver() { TessaroCng_FreeDec(cng_); }

  JitterEqInstance* get() { return jitter_.get(); }

  Received Run(const std::vector<SentPacket>& packets, const std::vector<Arrival>& arrivals,
               int seconds) {
    Received received;
    const int blocks = seconds * 100;
    VirtualTimeReceiver::Run(
        packets, arrivals, blocks,
        [&](const SentPacket& packet, const Arrival& arrival) {
          const JitterEqRtpInfo info{packet.payloadType, packet.sequenceNumber, packet.timestamp,
                                     packet.ssrc};
          const uint32_t arrivalSamples = static_cast<uint32_t>(arrival.timeUs * kRate / 1000000);
          TessaroJitterEQ_RecInRTPStruct(jitter_.get(), &info, packet.payload.data(),
                                         static_cast<int16_t>(packet.payload.size()),
                                         arrivalSamples);
        },
        [&](int block, int64_t) {
          int16_t out[320];
          int16_t length = 0;
          TessaroJitterEQ_RecOut(jitter_.get(), out, &length);
          EXPECT_EQ(length, kBlock);
          received.samples.insert(received.samples.end(), out, out + kBlock);
          int type = -1;
          TessaroJitterEQ_GetSpeechOutputType(jitter_.get(), &type);
          received.types.push_back(type);
          uint32_t position = 0;
          TessaroJitterEQ_GetSpeechTimeStamp(jitter_.get(), &position);
          received.positions.push_back(position - firstTimestamp_);
          if ((block + 1) % 100 == 0) {
            JitterEqNetworkStats stats{};
            TessaroJitterEQ_getNetworkStatistics(jitter_.get(), &stats);
            received.perSecond.push_back(stats);
          }
        });
    received.decoderStarts = starts_;
    return received;
  }

 private:
  static int16_t CountStart(void* self) {
    static_cast<PcmuReceiver*>(self)->starts_++;
    return 0;
  }

  testbed::JitterEqTestInstance jitter_{kRate, {kJitterEqPCMU, kJitterEqCNG, kJitterEqAVT}};
  TessaroCngDecInst* cng_ = nullptr;
  uint32_t firstTimestamp_;
  int starts_ = 0;
};

// The sent signal as the receiver's decoder gives it back (G.711 is lossy).
std::vector<int16_t> PcmuRoundTrip(const std::vector<int16_t>& signal) {
  std::vector<uint8_t> codes(8001);
  std::vector<int16_t> decoded(signal.size());
  for (size_t at = 0; at < signal.size(); at += 8000) {
    const int count = static_cast<int>(std::min<size_t>(8000, signal.size() - at));
    TessaroG711_EncodeU(nullptr, signal.data() + at, static_cast<int16_t>(count), codes.data());
    int16_t type = 0;
    TessaroG711_DecodeU(nullptr, codes.data(), static_cast<int16_t>(count), decoded.data() + at,
                        static_cast<int16_t>(count), &type);
  }
  return decoded;
}

double Ms(uint16_t q14Rate) { return q14Rate * 100.0 / 16384.0; }

double MeanRate(const std::vector<JitterEqNetworkStats>& stats, size_t from, size_t to,
                uint16_t JitterEqNetworkStats::*field) {
  double sum = 0;
  for (size_t i = from; i < to && i < stats.size(); ++i) sum += stats[i].*field;
  return sum / static_cast<double>(std::max<size_t>(1, std::min(to, stats.size()) - from)) * 100.0 /
         16384.0;
}

TEST(JitterEqNetwork, CleanFixedDelayPlaysTheSentAudioExactly) {
  const TestSignal signal = SpeechWithNoise(62, -50, 11);
  RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<SentPacket> packets = sender.Send(signal.samples);
  NetworkModel network(1, kRate, 0, {NetworkConditions{0, 40}});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  PcmuReceiver receiver;
  const Received received = receiver.Run(packets, arrivals, 61);

  const std::vector<int16_t> reference = PcmuRoundTrip(signal.samples);
  const int delay = testbed::FindDelay(received.samples, reference, 2 * kRate, 4000, 1600);
  // Checked from 100 ms into the first word (or from 1 s, when that is later).
  const int64_t firstSpeech =
      std::find(signal.pause.begin(), signal.pause.end(), false) - signal.pause.begin();
  const int64_t from = std::max<int64_t>(kRate, (firstSpeech + 10) * kBlock + delay);
  int64_t firstMismatch = -1;
  for (int64_t i = from; i < static_cast<int64_t>(received.samples.size()); ++i) {
    if (received.samples[i] != reference[i - delay]) {
      firstMismatch = i;
      break;
    }
  }
  double lateExpand = 0;
  for (size_t s = 1; s < received.perSecond.size(); ++s)
    lateExpand += received.perSecond[s].expandRate;
  const JitterEqNetworkStats& last = received.perSecond.back();
  std::printf(
      "clean 40 ms: delay %.1f ms, preferred %d ms, buffer %d ms, expand after 1 s %.2f %%,"
      " first mismatch from sample %lld at %lld\n",
      delay * 1000.0 / kRate, last.preferredBufferSizeMs, last.bufferSizeMs,
      lateExpand * 100.0 / 16384.0, static_cast<long long>(from),
      static_cast<long long>(firstMismatch));
  EXPECT_EQ(firstMismatch, -1);
  EXPECT_EQ(last.preferredBufferSizeMs, 20);
  EXPECT_EQ(lateExpand, 0);
}

}  // namespace
}  // namespace tessaromedia
