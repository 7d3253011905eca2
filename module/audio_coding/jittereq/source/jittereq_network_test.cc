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
#include "common_audio/test/AudioMeasures.h"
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
// 0 and 13 are the static RTP payload types of PCMU and comfort noise; 106 lies in the dynamic
// range, so it means telephone events only because the receiver registers it so.
constexpr uint8_t kPcmuType = 0;
constexpr uint8_t kCnType = 13;
constexpr uint8_t kEventType = 106;

// Speech-like audio whose pauses carry low noise, so that no stretch of it is digital silence.
struct TestSignal {
  std::vector<int16_t> samples;
  std::vector<bool> pause;  // per 10 ms block
};

// The noise covers words and pauses alike and is drawn from seed + 1, while the pause flags come
// from the speech generator. Without it, silent packets would encode to identical bytes and the
// per-payload decode counts could not tell them apart.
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
  // Relative to the first timestamp given to the receiver, so it can index the sent signal
  // directly.
  std::vector<uint32_t> positions;  // speech timestamp after each block
  // Entry s is read at the end of second s, after block 100 * s + 99.
  std::vector<JitterEqNetworkStats> perSecond;
  int decoderStarts = 0;
  std::map<uint64_t, int> decodesPerPayload;  // by a hash of the payload bytes
  std::vector<int> decodeBlocks;  // the block in which each payload was decoded, in order
  std::vector<uint64_t> decodedPayloads;
};

// Xors in each byte and then multiplies, in the manner of FNV-1a; the unsigned product wraps
// modulo 2^64. Equal bytes give equal hashes, so two packets with the same content count as one
// payload.
uint64_t PayloadHash(const uint8_t* payload, int bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < bytes; ++i) hash = (hash ^ payload[i]) * 1099511628211ull;
  return hash;
}

// JitterEq as its owner sets it up for PCMU with comfort noise and telephone events.
class PcmuReceiver {
 public:
  // Registers the three codecs. The PCMU entry carries this object's address as its codec state,
  // so the receiver must stay where it was built, and it must not be copied, as the destructor
  // frees cng_. The comfort noise decoder has to exist before its pointer goes into the second
  // entry.
  explicit PcmuReceiver(uint32_t firstTimestamp = 0) : firstTimestamp_(firstTimestamp) {
    TessaroCng_CreateDec(&cng_);
    JitterEqCodecDef pcmu{};
    pcmu.codecKind = kJitterEqPCMU;
    pcmu.payloadType = kPcmuType;
    pcmu.decode = &PcmuReceiver::Decode;
    // G.711 keeps no state here to reset, so the start callback serves to count how often the
    // buffer starts the decoder.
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
    // Telephone events are registered with neither a decode function nor a state.
    JitterEqCodecDef event{};
    event.codecKind = kJitterEqAVT;
    event.payloadType = kEventType;
    event.sampleRate = kRate;
    EXPECT_EQ(jitter_.Add(event), 0);
  }
  ~PcmuReceiver() { TessaroCng_FreeDec(cng_); }

  JitterEqInstance* get() { return jitter_.get(); }

  // Plays one scenario: the first callback hands over a packet as it arrives, the second pulls a
  // block and notes its type, position and, once a second, the statistics. Use a receiver for one
  // run, since the counters are moved out at the end and starts_ is not reset.
  Received Run(const std::vector<SentPacket>& packets, const std::vector<Arrival>& arrivals,
               int seconds) {
    Received received;
    const int blocks = seconds * 100;
    VirtualTimeReceiver::Run(
        packets, arrivals, blocks,
        [&](const SentPacket& packet, const Arrival& arrival) {
          const JitterEqRtpInfo info{packet.payloadType, packet.sequenceNumber, packet.timestamp,
                                     packet.ssrc};
          // Microseconds to samples, multiplying first so that fractions of a second survive:
          // 20000 µs * 8000 / 1000000 = 160.
          const uint32_t arrivalSamples = static_cast<uint32_t>(arrival.timeUs * kRate / 1000000);
          TessaroJitterEQ_RecInRTPStruct(jitter_.get(), &info, packet.payload.data(),
                                         static_cast<int16_t>(packet.payload.size()),
                                         arrivalSamples);
        },
        [&](int block, int64_t) {
          // Set before RecOut, because Decode is called from inside the buffer and stamps each
          // payload with block_.
          block_ = block;
          int16_t out[320];
          int16_t length = 0;
          TessaroJitterEQ_RecOut(jitter_.get(), out, &length);
          EXPECT_EQ(length, kBlock);
          // Appends exactly 80 samples whatever length was reported, so that block b starts at b *
          // kBlock throughout the tests.
          received.samples.insert(received.samples.end(), out, out + kBlock);
          int type = -1;
          TessaroJitterEQ_GetSpeechOutputType(jitter_.get(), &type);
          received.types.push_back(type);
          uint32_t position = 0;
          TessaroJitterEQ_GetSpeechTimeStamp(jitter_.get(), &position);
          // The unsigned difference is right across a wrap: with a first timestamp of 2^32 -
          // 48000, a position of 0 becomes 48000.
          received.positions.push_back(position - firstTimestamp_);
          if ((block + 1) % 100 == 0) {
            JitterEqNetworkStats stats{};
            TessaroJitterEQ_getNetworkStatistics(jitter_.get(), &stats);
            received.perSecond.push_back(stats);
          }
        });
    received.decoderStarts = starts_;
    received.decodesPerPayload = std::move(decodes_);
    received.decodeBlocks = std::move(decodeBlocks_);
    received.decodedPayloads = std::move(decodedPayloads_);
    return received;
  }

 private:
  // G.711 decoding that notes which payload it decoded and when.
  static int16_t Decode(void* self, const uint8_t* payload, int16_t bytes, int16_t* decoded,
                        int16_t room, int16_t* speechType) {
    // The buffer calls back through a plain function pointer, so the object comes in as the codec
    // state set in the constructor.
    PcmuReceiver& receiver = *static_cast<PcmuReceiver*>(self);
    // Calls without payload bytes are passed on to the decoder but not counted, which keeps the
    // counts to real packets.
    if (payload != nullptr && bytes > 0) {
      const uint64_t hash = PayloadHash(payload, bytes);
      receiver.decodes_[hash]++;
      receiver.decodeBlocks_.push_back(receiver.block_);
      receiver.decodedPayloads_.push_back(hash);
    }
    return TessaroG711_DecodeU(nullptr, payload, bytes, decoded, room, speechType);
  }

  static int16_t CountStart(void* self) {
    static_cast<PcmuReceiver*>(self)->starts_++;
    return 0;
  }

  testbed::JitterEqTestInstance jitter_{kRate, {kJitterEqPCMU, kJitterEqCNG, kJitterEqAVT}};
  TessaroCngDecInst* cng_ = nullptr;
  uint32_t firstTimestamp_;
  int starts_ = 0;
  int block_ = 0;
  std::map<uint64_t, int> decodes_;
  std::vector<int> decodeBlocks_;
  std::vector<uint64_t> decodedPayloads_;
};

// Mean of one rate over the seconds from up to but not including to, in percent. Rates are
// fractions of 16384, so 1638 is 10 %. A range past the end is cut to the entries there are, but
// from must not exceed stats.size(), because the difference is unsigned.
double MeanRate(const std::vector<JitterEqNetworkStats>& stats, size_t from, size_t to,
                uint16_t JitterEqNetworkStats::*field) {
  double sum = 0;
  for (size_t i = from; i < to && i < stats.size(); ++i) sum += stats[i].*field;
  return sum / static_cast<double>(std::max<size_t>(1, std::min(to, stats.size()) - from)) * 100.0 /
         16384.0;
}

TEST(JitterEqNetwork, CleanFixedDelayPlaysTheSentAudioExactly) {
  // One second more than is played, so the sender does not run dry before the run ends.
  const TestSignal signal = SpeechWithNoise(62, -50, 11);
  RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<SentPacket> packets = sender.Send(signal.samples);
  NetworkModel network(1, kRate, 0, {NetworkConditions{0, 40}});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  PcmuReceiver receiver;
  const Received received = receiver.Run(packets, arrivals, 61);

  // The reference has been through PCMU coding and decoding as well, so that quantisation does not
  // count as a mismatch.
  const std::vector<int16_t> reference = testbed::PcmuDecoded(signal.samples);
  const int delay = testbed::FindDelay(received.samples, reference, 2 * kRate, 4000, 1600);
  // Checked from 100 ms into the first word (or from 1 s, when that is later).
  const int64_t firstSpeech =
      std::find(signal.pause.begin(), signal.pause.end(), false) - signal.pause.begin();
  // With the first word at block 95 and a delay of 480 samples, this gives 105 * 80 + 480 = 8880.
  // Adding the delay turns a sent position into a received one.
  const int64_t from = std::max<int64_t>(kRate, (firstSpeech + 10) * kBlock + delay);
  int64_t firstMismatch = -1;
  for (int64_t i = from; i < static_cast<int64_t>(received.samples.size()); ++i) {
    // Sample for sample: on a clean network not even a single stretched or concealed stretch may
    // remain after the start.
    if (received.samples[i] != reference[i - delay]) {
      firstMismatch = i;
      break;
    }
  }
  // Second 0 is left out, since the buffer has to expand until the first packet is there.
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
  // One packet's length: a constant delay gives no reason to hold more.
  EXPECT_EQ(last.preferredBufferSizeMs, 20);
  EXPECT_EQ(lateExpand, 0);
}

// Playout delay (ms) after each block: the block's time against when its first sample was sent.
std::vector<double> PlayoutDelaysMs(const Received& received, const NetworkModel& network) {
  std::vector<double> delays;
  for (size_t block = 0; block < received.positions.size(); ++block) {
    // The signed cast makes a position just before the first timestamp a small negative number
    // instead of one near 2^32.
    const int64_t sent = network.SenderTimeUs(static_cast<int32_t>(received.positions[block]));
    // Block 100 is played at 1000000 µs; if its audio was sent at 940000 µs, the delay is 60 ms.
    delays.push_back((static_cast<double>(block) * 10000.0 - static_cast<double>(sent)) / 1000.0);
  }
  return delays;
}

TEST(JitterEqNetwork, JitterRaisesTheBufferAndItsEndLowersItAgain) {
  const TestSignal signal = SpeechWithNoise(182, -50, 21);
  RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<SentPacket> packets = sender.Send(signal.samples);
  // Start second, fixed delay and greatest random extra delay: up to 80 ms of jitter for the first
  // minute, then none.
  NetworkConditions jitter{0, 20, 80};
  NetworkConditions calm{60, 20, 0};
  NetworkModel network(2, kRate, 0, {jitter, calm});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  PcmuReceiver receiver;
  const Received received = receiver.Run(packets, arrivals, 180);
  const std::vector<JitterEqNetworkStats>& stats = received.perSecond;
  const std::vector<double> delays = PlayoutDelaysMs(received, network);

  int riseSecond = -1;
  // Stops at the first second whose target is at least 40 ms. The result is s + 1 because entry s
  // is read when that second is over.
  for (size_t s = 0; s < stats.size() && riseSecond < 0; ++s) {
    if (stats[s].preferredBufferSizeMs >= 40) riseSecond = static_cast<int>(s) + 1;
  }
  const int preferredDuringJitter = stats[55].preferredBufferSizeMs;
  // Starts at 20 s, the latest by which the target must have risen, so that concealment while
  // adapting does not count.
  const double concealedSettled = MeanRate(stats, 20, 60, &JitterEqNetworkStats::expandRate);
  int fallSecond = -1;
  // The search begins with the calm phase; a low target seen earlier says nothing about recovery.
  for (size_t s = 60; s < stats.size() && fallSecond < 0; ++s) {
    if (stats[s].preferredBufferSizeMs <= 40) fallSecond = static_cast<int>(s) + 1;
  }
  const double accelerated = MeanRate(stats, 60, 180, &JitterEqNetworkStats::accelerateRate);
  std::printf(
      "jitter 20 + 0..80 ms for 60 s: preferred %d ms after %d s (%d ms at 55 s), "
      "concealed %.2f %% from 20 s; calm from 60 s: preferred <= 40 ms at %d s, "
      "delay %.0f ms at 59 s and %.0f ms at 180 s, accelerated %.2f %%\n",
      stats[riseSecond - 1].preferredBufferSizeMs, riseSecond, preferredDuringJitter,
      concealedSettled, fallSecond, delays[5900], delays.back(), accelerated);
  ASSERT_GT(riseSecond, 0);
  EXPECT_LE(riseSecond, 20);
  EXPECT_GE(preferredDuringJitter, 40);
  EXPECT_LE(preferredDuringJitter, 100);
  EXPECT_LT(concealedSettled, 10.0);
  ASSERT_GT(fallSecond, 0);
  EXPECT_LE(fallSecond, 60 + 120);
  // The playout delay follows the target down: at most the calm network's 40 ms (20 ms delay,
  // 20 ms packets) plus the preferred 40 ms and a block.
  EXPECT_LT(delays.back(), delays[5900]);
  // With a preferred size of 40 ms the limit is 40 + 40 + 10 = 90 ms.
  EXPECT_LE(delays.back(), 40 + stats.back().preferredBufferSizeMs + 10);
  EXPECT_GT(accelerated, 0);
}

// The sent audio in the place of a played block: from its speech position on.
const int16_t* SentAt(const std::vector<int16_t>& reference, uint32_t position) {
  // Static, so that the returned pointer stays valid after the call. It stands in for a block that
  // would reach past the end of the reference; otherwise the pointer lies in the caller's vector
  // and lasts as long as that does.
  static const std::vector<int16_t> kSilence(kBlock, 0);
  if (position + kBlock > reference.size()) return kSilence.data();
  return reference.data() + position;
}

TEST(JitterEqNetwork, RandomLossIsReportedAndConcealedCloseToTheSentSpectrum) {
  const TestSignal signal = SpeechWithNoise(62, -50, 31);
  RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<SentPacket> packets = sender.Send(signal.samples);
  NetworkConditions lossy{0, 30};
  lossy.lossRate = 0.10;
  NetworkModel network(3, kRate, 0, {lossy});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  PcmuReceiver receiver;
  const Received received = receiver.Run(packets, arrivals, 60);

  // The true figure comes from the network's own record of dropped packets, independent of
  // anything the receiver reports.
  const double trueLoss = 100.0 * std::count(network.lost().begin(), network.lost().end(), true) /
                          static_cast<double>(network.lost().size());
  const double reportedLoss = MeanRate(received.perSecond, 1, 60, &JitterEqNetworkStats::lossRate);
  const std::vector<int16_t> reference = testbed::PcmuDecoded(signal.samples);
  // Plain silence is the yardstick: it is measured against the same sent blocks as the
  // concealment, so the two averages can be compared.
  const std::vector<int16_t> silence(kBlock, 0);
  double concealed = 0;
  double silent = 0;
  int blocks = 0;
  for (size_t b = 100; b < received.types.size(); ++b) {
    // Output types 1 and 3 are the blocks counted as concealed; the others came from received
    // audio or noise and would flatter the average.
    if (received.types[b] != 1 && received.types[b] != 3) continue;
    const int16_t* sent = SentAt(reference, received.positions[b]);
    concealed += testbed::LogSpectralDistanceDb(&received.samples[b * kBlock], sent, kBlock, -90);
    silent += testbed::LogSpectralDistanceDb(silence.data(), sent, kBlock, -90);
    ++blocks;
  }
  concealed /= blocks;
  silent /= blocks;
  std::printf(
      "10 %% loss: lost %.1f %%, reported %.1f %%; %d concealed blocks, log-spectral "
      "distance %.1f dB against %.1f dB for silence\n",
      trueLoss, reportedLoss, blocks, concealed, silent);
  EXPECT_NEAR(reportedLoss, 10.0, 2.0);
  // About 10 % of the 5900 blocks examined, or 590, are expected; far fewer would make the
  // averages mean little.
  EXPECT_GT(blocks, 500);
  // Concealment has to come at least 10 dB closer to the sent spectrum than silence does.
  EXPECT_LE(concealed, silent - 10.0);
}

TEST(JitterEqNetwork, LossesBurstsAndStretchesKeepTheWaveformContinuous) {
  const TestSignal signal = SpeechWithNoise(62, -45, 41);
  RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<SentPacket> packets = sender.Send(signal.samples);
  NetworkConditions rough{0, 20, 30};
  rough.lossRate = 0.03;
  rough.burstRate = 0.02;
  rough.burstMin = 2;
  rough.burstMax = 3;  // at most 60 ms lost in a row
  // Copied after the burst settings, so the second half keeps the loss rate, burst rate and
  // minimum and differs only in its start and in bursts of up to six packets, 120 ms.
  NetworkConditions burstier = rough;
  burstier.fromSeconds = 30;
  burstier.burstMax = 6;
  NetworkModel network(4, kRate, 0, {rough, burstier});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  PcmuReceiver receiver;
  const Received received = receiver.Run(packets, arrivals, 60);

  const std::vector<int16_t> reference = testbed::PcmuDecoded(signal.samples);
  const int sentStep = testbed::MaxStep(reference.data(), static_cast<int>(reference.size()));
  const int64_t from = kRate;  // after the start-up
  const int64_t shortBursts = 30 * kRate;
  // The step is checked over the whole run after the first second, the long bursts included.
  const int playedStep =
      testbed::MaxStep(&received.samples[from], static_cast<int>(received.samples.size() - from));
  // Covers seconds 1 to 30 only. Later bursts are longer, and output that has faded out there
  // would not be a gap in the waveform.
  const int zeros =
      testbed::LongestZeroRun(&received.samples[from], static_cast<int>(shortBursts - from));
  const double expanded = MeanRate(received.perSecond, 1, 60, &JitterEqNetworkStats::expandRate);
  const double accelerated =
      MeanRate(received.perSecond, 1, 60, &JitterEqNetworkStats::accelerateRate);
  const double preemptive =
      MeanRate(received.perSecond, 1, 60, &JitterEqNetworkStats::preemptiveRate);
  std::printf(
      "losses, bursts, stretches: largest step %d (sent %d), longest zero run %d samples "
      "while bursts are at most 60 ms; expanded %.1f %%, accelerated %.2f %%, "
      "pre-emptive %.2f %%\n",
      playedStep, sentStep, zeros, expanded, accelerated, preemptive);
  // Joins between decoded, concealed and stretched audio may step at most one and a half times as
  // far as the sent audio itself does.
  EXPECT_LE(playedStep, sentStep * 3 / 2);
  // Eight samples, 1 ms: a longer run of zeros would be an audible hole.
  EXPECT_LE(zeros, kRate / 1000);
  EXPECT_GT(expanded, 0);
  // Added up, since either kind of stretching will do; which one occurs depends on how the jitter
  // falls.
  EXPECT_GT(accelerated + preemptive, 0);
}

TEST(JitterEqNetwork, ReorderedAndDuplicatedPacketsPlayOnce) {
  const TestSignal signal = SpeechWithNoise(62, -45, 51);
  RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<SentPacket> packets = sender.Send(signal.samples);
  NetworkConditions shuffling{0, 30};
  shuffling.reorderRate = 0.05;
  shuffling.duplicateRate = 0.05;
  NetworkModel network(5, kRate, 0, {shuffling});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  PcmuReceiver receiver;
  // A buffer that holds a swapped pair: the extra delay keeps two packets in it.
  ASSERT_EQ(TessaroJitterEQ_SetExtraDelay(receiver.get(), 40), 0);
  const Received received = receiver.Run(packets, arrivals, 60);

  int playedTwice = 0;
  // The comparison adds 1 for each payload decoded more than once, however many times that was.
  for (const auto& [hash, count] : received.decodesPerPayload) playedTwice += count > 1;
  const int duplicates = static_cast<int>(std::count_if(
      arrivals.begin(), arrivals.end(), [](const Arrival& a) { return a.duplicate; }));
  double discarded = 0;
  for (const JitterEqNetworkStats& s : received.perSecond) discarded += s.discardRate;
  // Rates are of the output samples of each second: back to packets of 160 samples.
  const double discardedPackets = discarded / 16384.0 * kRate / 160.0;
  const double expanded = MeanRate(received.perSecond, 2, 60, &JitterEqNetworkStats::expandRate);
  std::printf(
      "5 %% reordered, 5 %% duplicated: %d duplicates sent, %.0f packets discarded, %d "
      "payloads decoded twice, concealment %.2f %% after 2 s\n",
      duplicates, discardedPackets, playedTwice, expanded);
  EXPECT_EQ(playedTwice, 0);
  // The tolerance is needed because duplicates are counted over all 62 s sent, while the
  // statistics end at 60 s.
  EXPECT_NEAR(discardedPackets, duplicates, duplicates * 0.1);
  EXPECT_EQ(expanded, 0);
}

// A steady vowel: five harmonics of 200 Hz.
std::vector<int16_t> SteadyVowel(double seconds) {
  std::vector<int16_t> vowel(static_cast<size_t>(seconds * kRate));
  for (size_t n = 0; n < vowel.size(); ++n) {
    double value = 0;
    // The amplitudes 5000 / h add up to at most 11417, well inside 16 bits, so the cast cannot
    // overflow. The phase h keeps the harmonics from all starting at zero together.
    for (int h = 1; h <= 5; ++h)
      value += 5000.0 / h * std::sin(2 * M_PI * 200.0 * h * n / kRate + h);
    vowel[n] = static_cast<int16_t>(value);
  }
  return vowel;
}

TEST(JitterEqNetwork, SenderClockDriftIsFollowedByStretchingAtTheSamePitch) {
  // 5000 ppm is 0.5 %: over the 60 s measured, playout that ignored the drift would move 300 ms
  // away, against the 40 ms allowed.
  for (double ppm : {5000.0, -5000.0}) {
    SCOPED_TRACE(ppm);
    const std::vector<int16_t> vowel = SteadyVowel(72);
    RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
    const std::vector<SentPacket> packets = sender.Send(vowel);
    NetworkModel network(6, kRate, ppm, {NetworkConditions{0, 30, 10}});
    const std::vector<Arrival> arrivals = network.Transmit(packets);
    PcmuReceiver receiver;
    const Received received = receiver.Run(packets, arrivals, 70);
    const std::vector<double> delays = PlayoutDelaysMs(received, network);

    // Block 1000 is at 10 s; the start-up before it is left out and later delays are compared with
    // this one.
    const double settled = delays[1000];
    double furthest = 0;
    for (size_t b = 1000; b < 7000; ++b)
      furthest = std::max(furthest, std::fabs(delays[b] - settled));
    double worstPitch = 0;
    constexpr int kWindow = 800;
    // Windows of 100 ms hold 20 periods of the 200 Hz fundamental. The worst window counts, so one
    // badly joined stretch shows; a fit of 202 Hz would give 0.01.
    for (size_t at = 10 * kRate; at + kWindow < received.samples.size(); at += kWindow) {
      const test::SineFit fit = test::FitSine(&received.samples[at], kWindow, kRate, 200.0);
      worstPitch = std::max(worstPitch, std::fabs(fit.frequencyHz - 200.0) / 200.0);
    }
    const double accelerated =
        MeanRate(received.perSecond, 10, 70, &JitterEqNetworkStats::accelerateRate);
    const double preemptive =
        MeanRate(received.perSecond, 10, 70, &JitterEqNetworkStats::preemptiveRate);
    const double expanded = MeanRate(received.perSecond, 10, 70, &JitterEqNetworkStats::expandRate);
    std::printf(
        "sender clock %+.1f %%: delay %.0f ms at 10 s, at most %.0f ms off it over 60 s; "
        "accelerated %.2f %%, pre-emptive %.2f %%, expanded %.2f %%; pitch within "
        "%.2f %%\n",
        ppm / 10000.0, settled, furthest, accelerated, preemptive, expanded, worstPitch * 100.0);
    EXPECT_LE(furthest, 40.0);
    EXPECT_LT(worstPitch, 0.01);
    // A fast sender delivers 0.5 % too much audio, which has to be removed by accelerating.
    if (ppm > 0) {
      EXPECT_GT(accelerated, 0.3);
    }
    // A slow sender leaves the buffer short, and the missing audio may be filled by pre-emptive
    // stretching or by expansion.
    if (ppm < 0) {
      EXPECT_GT(preemptive + expanded, 0.3);
    }
  }
}

TEST(JitterEqNetwork, WrapsChangeNothingAndANewSourceIsFollowedAtOnce) {
  const TestSignal signal = SpeechWithNoise(32, -45, 61);
  SenderConfig first;
  // This is 65336, and 200 packets of 20 ms later the 16-bit number passes 65535.
  first.firstSequenceNumber = 65535 - 199;  // wraps after 4 s
  // 0u makes the subtraction unsigned, giving 2^32 - 48000.
  first.firstTimestamp = 0u - 6 * kRate;    // wraps after 6 s
  first.ssrc = 0x11111111;
  RtpAudioSender sender(first, testbed::PcmuEncoder());
  std::vector<SentPacket> packets = sender.Send(
      std::vector<int16_t>(signal.samples.begin(), signal.samples.begin() + 30 * kRate));
  // From 30 s a new source: another SSRC, numbering and clock, sending a 1 kHz tone.
  SenderConfig second;
  second.firstSequenceNumber = 1234;
  second.firstTimestamp = 987654321;
  second.ssrc = 0x22222222;
  RtpAudioSender newSender(second, testbed::PcmuEncoder());
  std::vector<SentPacket> tone = newSender.Send(test::Sine(1000, kRate, 10 * kRate, 8000));
  for (SentPacket& packet : tone) {
    // Moves only the sending time, by 240000 samples. The RTP timestamps stay those of the second
    // source, so the receiver sees an unrelated clock, and the list remains in sending order.
    packet.sendSample += 30 * kRate;
    packets.push_back(packet);
  }
  NetworkModel network(7, kRate, 0, {NetworkConditions{0, 30, 5}});
  const std::vector<Arrival> arrivals = network.Transmit(packets);
  // Positions count from the first source's timestamp and so fit the sent signal until the switch.
  PcmuReceiver receiver(first.firstTimestamp);
  const Received received = receiver.Run(packets, arrivals, 39);

  double expanded = 0;
  double discarded = 0;
  std::vector<int> preferred;
  // Seconds 1 to 28 contain both wraps but neither the start-up nor the change of source, where
  // expansion or discards would be legitimate.
  for (size_t s = 1; s < 29; ++s) {
    expanded += received.perSecond[s].expandRate;
    discarded += received.perSecond[s].discardRate;
    preferred.push_back(received.perSecond[s].preferredBufferSizeMs);
  }
  const auto firstNew = std::find_if(arrivals.begin(), arrivals.end(), [&](const Arrival& a) {
    return packets[a.packet].ssrc == second.ssrc;
  });
  ASSERT_NE(firstNew, arrivals.end());
  // Rounds up to the first block pulled at or after the arrival: 30031000 µs gives block 3004,
  // played at 30.04 s.
  const int arrivalBlock = static_cast<int>((firstNew->timeUs + 9999) / 10000);
  int followedIn = -1;
  for (int b = arrivalBlock; b < arrivalBlock + 10 && followedIn < 0; ++b) {
    // A block holds exactly ten periods of 1 kHz, so the tone is measured without leakage.
    const double toneDb = testbed::GoertzelDb(&received.samples[b * kBlock], kBlock, 1000, kRate);
    if (toneDb > -20) followedIn = b - arrivalBlock + 1;
  }
  std::printf(
      "sequence numbers wrap at 4 s, timestamps at 6 s: expanded %.0f, discarded %.0f, "
      "preferred %d..%d ms, decoder starts %d; a new source followed in %d blocks\n",
      expanded, discarded, *std::min_element(preferred.begin(), preferred.end()),
      *std::max_element(preferred.begin(), preferred.end()), received.decoderStarts, followedIn);
  EXPECT_EQ(expanded, 0);
  EXPECT_EQ(discarded, 0);
  // A wrap mistaken for a jump in time would look like jitter and move the target, so it must not
  // change at all.
  EXPECT_EQ(*std::min_element(preferred.begin(), preferred.end()),
            *std::max_element(preferred.begin(), preferred.end()));
  // One start for each source; a third would mean that a wrap had been taken for a new stream.
  EXPECT_EQ(received.decoderStarts, 2);
  EXPECT_GE(followedIn, 1);
  EXPECT_LE(followedIn, 2);
}

TEST(JitterEqNetwork, ComfortNoiseAndTelephoneEventsPlayAsSent) {
  constexpr double kNoiseDb = -40;
  // The event plays in a long pause (20 to 22 s), where nothing else sounds at its frequencies.
  TestSignal signal = SpeechWithNoise(62, kNoiseDb, 71);
  const std::vector<int16_t> quiet = test::WhiteNoise(2 * kRate, kNoiseDb, 72);
  // Overwrites any speech from 20 to 22 s with noise alone; the flags of blocks 2000 to 2199 must
  // follow, as they tell the sender and the checks below where the pauses are.
  std::copy(quiet.begin(), quiet.end(), signal.samples.begin() + 20 * kRate);
  std::fill(signal.pause.begin() + 2000, signal.pause.begin() + 2200, true);
  // Sample 164000, 20.5 s: half a second into the pause, with more than a second of it left after
  // the 400 ms event.
  const int64_t eventStart = 20 * kRate + kRate / 2;
  constexpr int kEventSamples = 400 * kRate / 1000;
  for (bool tones : {true, false}) {
    SCOPED_TRACE(tones);
    RtpAudioSender sender(SenderConfig{}, testbed::PcmuEncoder());
    sender.EnableComfortNoise(100);
    // Event 5 is the DTMF digit 5, whose two frequencies, 770 and 1336 Hz, are looked for below.
    sender.AddTelephoneEvent(5, 10, eventStart, kEventSamples);
    const std::vector<SentPacket> packets = sender.Send(signal.samples, signal.pause);
    NetworkModel network(8, kRate, 0, {NetworkConditions{0, 30, 10}});
    const std::vector<Arrival> arrivals = network.Transmit(packets);
    PcmuReceiver receiver;
    // With playout off the same packets arrive but must leave no tone, which shows that the
    // setting and not the network decides.
    ASSERT_EQ(TessaroJitterEQ_SetAVTPlayout(receiver.get(), tones ? 1 : 0), 0);
    const Received received = receiver.Run(packets, arrivals, 60);

    // Blocks playing the middle of a pause: noise only, long after the last word.
    std::vector<int16_t> noise;
    std::vector<int16_t> sentNoise;
    int noiseBlocks = 0;
    int typedNoise = 0;
    for (size_t b = 200; b < received.types.size(); ++b) {
      const size_t sentBlock = received.positions[b] / kBlock;
      bool settled = true;
      // Checking k and k - 20 for 20 blocks requires a pause from 200 ms before the position to
      // 200 ms after it. k >= 20 keeps the index from going below zero, and the size check also
      // keeps the copy of sent samples in range.
      for (size_t k = sentBlock; k < sentBlock + 20 && settled; ++k) {
        settled = k < signal.pause.size() && signal.pause[k] && k >= 20 && signal.pause[k - 20];
      }
      const int64_t position = received.positions[b];
      // Leaves out 20.0 to 21.5 s, so that the tone does not raise the noise level.
      if (!settled || (position > eventStart - kRate / 2 && position < eventStart + kRate)) {
        continue;
      }
      ++noiseBlocks;
      typedNoise += received.types[b] == 2;
      // Played and sent samples are gathered for the same blocks, so the two levels describe the
      // same stretches of noise.
      noise.insert(noise.end(), &received.samples[b * kBlock],
                   &received.samples[b * kBlock] + kBlock);
      sentNoise.insert(sentNoise.end(), &signal.samples[sentBlock * kBlock],
                       &signal.samples[sentBlock * kBlock] + kBlock);
    }
    const double playedDb = test::LevelDb(noise);
    const double sentDb = test::LevelDb(sentNoise);

    int toneBlocks = 0;
    for (size_t b = 0; b < received.types.size(); ++b) {
      const int64_t position = received.positions[b];
      // Looks from 20.0 to 21.4 s, wide enough to catch a tone that starts early or runs on too
      // long.
      if (position < eventStart - kRate / 2 || position > eventStart + kEventSamples + kRate / 2) {
        continue;
      }
      // A tone block: its power lies in the two frequencies.
      const int16_t* x = &received.samples[b * kBlock];
      const double low = std::pow(10.0, testbed::GoertzelDb(x, kBlock, 770, kRate) / 10);
      const double high = std::pow(10.0, testbed::GoertzelDb(x, kBlock, 1336, kRate) / 10);
      // Adding 3.01 dB doubles the power: a sine's mean power is half its squared amplitude, and
      // this puts the total on the scale of the two tone readings.
      const double total = std::pow(10.0, (test::LevelDb(x, kBlock) + 3.01) / 10);
      // Each frequency needs a tenth of the power and both together four fifths, so neither a
      // single tone nor noise spread over the band passes.
      if (low > 0.1 * total && high > 0.1 * total && low + high > 0.8 * total) ++toneBlocks;
    }
    std::printf(
        "comfort noise: %d settled pause blocks, %d typed as noise, played %.1f dB "
        "against %.1f dB sent; telephone event of 400 ms with tones %s: %d ms of "
        "770 + 1336 Hz\n",
        noiseBlocks, typedNoise, playedDb, sentDb, tones ? "on" : "off", toneBlocks * 10);
    EXPECT_GT(noiseBlocks, 300);
    EXPECT_GE(typedNoise, noiseBlocks * 95 / 100);
    EXPECT_NEAR(playedDb, sentDb, 3.0);
    if (tones) {
      // One block either way, since the tone need not start and end on a block boundary.
      EXPECT_NEAR(toneBlocks * 10, 400, 10);
    } else {
      EXPECT_EQ(toneBlocks, 0);
    }
  }
}

}  // namespace
}  // namespace tessaromedia
