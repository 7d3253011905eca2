/*
 * Times one 10 ms playout cycle for three sample rates and three arrival patterns, and plain G.711
 * decoding as the yardstick. StreamDriver encodes its payloads and draws its loss and jitter
 * tables when built, so that a cycle itself does little more than feed and pull the jitter buffer.
 * Each Cycle call delivers the packets due by that block's time and then fetches one block; block
 * numbers must rise without gaps, since arrival times are computed from them. BM_JitterEqCycle
 * runs the first cycles untimed and goes on counting from there.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/source/codec_db.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"

// The jitter buffer's 10 ms cycle: the packets that arrived are put in, then one block comes
// out. Budget: well under 0.2 % of the block's real time (20 µs per 10 ms) on one core
// (budget_pct), beside the bare G.711 decoding of the same 10 ms.
namespace tessaromedia {
namespace {

constexpr double kBlockSeconds = 0.010;
constexpr int kPacketMs = 20;
constexpr int kPayloads = 250;  // five seconds of distinct payloads, sent round and round

enum class Stream { kClean, kLoss, kStretching };

// A stream of 20 ms packets generated on the fly: clean, with 10 % random loss, or from a sender
// whose clock runs 2 % fast (so that the receiver keeps accelerating).
class StreamDriver {
 public:
  StreamDriver(int rate, Stream stream) : rate_(rate), stream_(stream) {
    const int samples = rate * kPacketMs / 1000;
    // Six seconds of speech for five seconds of payloads, so that the last slice, ending at 250 *
    // samples, stays inside the signal.
    const std::vector<int16_t> speech =
        test::MakeSpeechLike(rate, kPayloads * kPacketMs / 1000.0 + 1, 7).samples;
    for (int k = 0; k < kPayloads; ++k) {
      std::vector<uint8_t> payload;
      if (rate == 8000) {
        payload.resize(samples + 1);
        TessaroG711_EncodeU(nullptr, speech.data() + k * samples, static_cast<int16_t>(samples),
                            payload.data());
        payload.resize(samples);
      } else {
        // Linear PCM takes two bytes per sample: 640 bytes for 20 ms at 16 kHz.
        payload.resize(2 * samples);
        testbed::LinearPcmEncode(speech.data() + k * samples, samples, payload.data());
      }
      payloads_.push_back(std::move(payload));
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    // The fixed seed repeats the same tables in every run. A loss draw is made only for kLoss, so
    // the jitter values differ between that stream and the other two.
    for (int k = 0; k < 1000; ++k) {
      lost_.push_back(stream == Stream::kLoss && unit(random) < 0.10);
      jitterMs_.push_back(unit(random) * 10);
    }
    const int kind = rate == 8000    ? static_cast<int>(kJitterEqPCMU)
                     : rate == 16000 ? kJitterEqPCM16B_WB
                                     : kJitterEqPCM16B_SWB32;
    payloadType_ = rate == 8000 ? 0 : 100;
    jitter_ = std::make_unique<testbed::JitterEqTestInstance>(static_cast<uint16_t>(rate),
                                                              std::vector<int32_t>{kind});
    JitterEqCodecDef def = testbed::TestCodecDef(
        kind, payloadType_, rate, rate == 8000 ? TessaroG711_DecodeU : testbed::LinearPcmDecode);
    jitter_->Add(def);
  }

  // One cycle at block `block`.
  void Cycle(int64_t block) {
    const double now = block * kBlockSeconds * 1000.0;
    // At 2 % fast a packet leaves every 19.6 ms but still carries 20 ms of audio, so the buffer
    // fills up unless playout speeds up.
    const double packetMs = stream_ == Stream::kStretching ? kPacketMs / 1.02 : kPacketMs;
    while (true) {
      // Jitter stays below 10 ms, less than the packet spacing, so arrivals are in order and the
      // loop may stop at the first packet not yet due. Packet 0 arrives between 30 and 40 ms.
      const double arrival = next_ * packetMs + 30 + jitterMs_[next_ % 1000];
      if (arrival > now) break;
      if (!lost_[next_ % 1000]) {
        const std::vector<uint8_t>& payload = payloads_[next_ % kPayloads];
        // The casts let the sequence number and the timestamp wrap as RTP requires; at 8 kHz the
        // timestamp grows by 160 per packet.
        const JitterEqRtpInfo info{static_cast<uint8_t>(payloadType_), static_cast<uint16_t>(next_),
                                   static_cast<uint32_t>(next_ * rate_ * kPacketMs / 1000), 1};
        TessaroJitterEQ_RecInRTPStruct(jitter_->get(), &info, payload.data(),
                                       static_cast<int16_t>(payload.size()), 0);
      }
      // Lost packets advance the count too, which leaves the gap in sequence numbers and
      // timestamps that reveals the loss.
      ++next_;
    }
    int16_t length = 0;
    TessaroJitterEQ_RecOut(jitter_->get(), out_, &length);
    benchmark::DoNotOptimize(out_);
  }

 private:
  int rate_;
  Stream stream_;
  int payloadType_ = 0;
  std::vector<std::vector<uint8_t>> payloads_;
  std::vector<bool> lost_;
  std::vector<double> jitterMs_;
  std::unique_ptr<testbed::JitterEqTestInstance> jitter_;
  int64_t next_ = 0;
  // Room for 10 ms at 32 kHz, the highest rate run here.
  int16_t out_[320] = {};
};

void BM_JitterEqCycle(benchmark::State& state, int rate, Stream stream) {
  StreamDriver driver(rate, stream);
  int64_t block = 0;
  for (; block < 500; ++block) driver.Cycle(block);  // past the start-up
  // Created after the 500 warm-up cycles (5 s), so that neither they nor the encoding in the
  // constructor fall within its lifetime.
  const test::BudgetTimer budget;
  for (auto _ : state) driver.Cycle(block++);
  budget.Report(state, kBlockSeconds);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareG711Decode(benchmark::State& state) {
  const std::vector<int16_t> speech = test::MakeSpeechLike(8000, 1.0, 7).samples;
  std::vector<uint8_t> codes(speech.size() + 1);
  TessaroG711_EncodeU(nullptr, speech.data(), 8000, codes.data());
  int16_t out[80];
  int16_t speechType = 0;
  int block = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    TessaroG711_DecodeU(nullptr, codes.data() + block * 80, 80, out, 80, &speechType);
    benchmark::DoNotOptimize(out);
    // Steps through the 8000 codes in 100 blocks of 80; block 99 ends exactly at 8000, then it
    // starts over.
    block = (block + 1) % 100;
  }
  budget.Report(state, kBlockSeconds);
}

BENCHMARK(BM_BareG711Decode);
BENCHMARK_CAPTURE(BM_JitterEqCycle, pcmu_8k_clean, 8000, Stream::kClean);
BENCHMARK_CAPTURE(BM_JitterEqCycle, pcmu_8k_loss10, 8000, Stream::kLoss);
BENCHMARK_CAPTURE(BM_JitterEqCycle, pcmu_8k_stretching, 8000, Stream::kStretching);
BENCHMARK_CAPTURE(BM_JitterEqCycle, linear_16k_clean, 16000, Stream::kClean);
BENCHMARK_CAPTURE(BM_JitterEqCycle, linear_16k_loss10, 16000, Stream::kLoss);
BENCHMARK_CAPTURE(BM_JitterEqCycle, linear_16k_stretching, 16000, Stream::kStretching);
BENCHMARK_CAPTURE(BM_JitterEqCycle, linear_32k_clean, 32000, Stream::kClean);
BENCHMARK_CAPTURE(BM_JitterEqCycle, linear_32k_loss10, 32000, Stream::kLoss);
BENCHMARK_CAPTURE(BM_JitterEqCycle, linear_32k_stretching, 32000, Stream::kStretching);

}  // namespace
}  // namespace tessaromedia
