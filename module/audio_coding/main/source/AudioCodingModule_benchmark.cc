#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_coding/main/source/JitterEqFunctionAdapters.h"
#include "module/audio_coding/main/test/AudioCodingModuleTestSupport.h"
#include "module/audio_codecs/silk/SilkInterface.h"
#include "module/audio_coding/main/test/ModuleLink.h"
#include "module/audio_processing/vad/VadInterface.h"

extern "C" {
#include <bcg729/encoder.h>
}

// The audio coding module per 10 ms block, each beside its baseline from the same run:
// - SendPath: Add10MsData + ProcessEncode against the bare encoder on the same frames (vs_bare,
//   the quickest of alternating rounds of each); SILK at 16 kHz, the others at 8 kHz;
// - ReceivePath: IncomingPacket + PlayoutData10Ms of a PCMU stream with 5 % loss against the
//   jitter buffer's own cycle on the same stream (vs_jitter_buffer, aimed at 1.3 or less), and
//   against that cycle with the voice activity detection the module always switches on
//   (vs_jitter_buffer_with_vad); budget: 0.5 % of the block (budget_pct);
// - FiftyCalls: 50 module pairs encoding and decoding PCMU in one thread (budget_pct of one
//   core's 10 ms).
namespace tessaromedia {
namespace {

using acm_test::Frame;
using acm_test::NewModule;
using acm_test::RtpHeader;
using acm_test::TableCodec;

constexpr double kBlockSeconds = 0.010;
constexpr int kBlocks = 200;  // two seconds of speech, cycled
constexpr int kRounds = 20;

const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> speech = test::MakeSpeechLike(8000, 2.0, 23).samples;
  return speech;
}

std::vector<AudioFrame> MakeSpeechFrames(const std::vector<int16_t>& speech, int rateHz) {
  const int block = rateHz / 100;
  std::vector<AudioFrame> list;
  for (int k = 0; k < kBlocks; ++k) {
    const std::vector<int16_t> samples(speech.begin() + block * k,
                                       speech.begin() + block * (k + 1));
    list.push_back(Frame(rateHz, 1, static_cast<uint32_t>(block * k), samples));
  }
  return list;
}

const std::vector<AudioFrame>& SpeechFrames(int rateHz = 8000) {
  static const std::vector<AudioFrame> narrow = MakeSpeechFrames(Speech(), 8000);
  static const std::vector<AudioFrame> wide =
      MakeSpeechFrames(test::MakeSpeechLike(16000, 2.0, 23).samples, 16000);
  return rateHz == 16000 ? wide : narrow;
}

class NullTransport : public AudioPacketizationCallback {
 public:
  int32_t SendData(int32_t, uint8_t, uint32_t, const uint8_t* payload, uint16_t size,
                   const RTPFragmentationHeader*) override {
    benchmark::DoNotOptimize(payload[size > 0 ? size - 1 : 0]);
    return 0;
  }
};

// The library's own encoder, one 10 ms block per call, reading the samples of the very frames the
// module is given, so that both read the same audio from the same memory.
class BareEncoder {
 public:
  BareEncoder(const std::string& codec, const std::vector<AudioFrame>& frames)
      : codec_(codec), frames_(frames) {
    if (codec_ == "G729") g729_ = initBcg729EncoderChannel(0);
    if (codec_ == "AMR") amr_ = Encoder_Interface_init(0);
    if (codec_ == "SILK") {
      TessaroSilk_CreateEnc(&silk_);
      TessaroSilk_EncoderInit(silk_, 16000, 320, 20000, 0);
    }
  }
  ~BareEncoder() {
    if (silk_ != nullptr) TessaroSilk_FreeEnc(silk_);
    if (g729_ != nullptr) closeBcg729EncoderChannel(g729_);
    if (amr_ != nullptr) Encoder_Interface_exit(amr_);
  }
  BareEncoder(const BareEncoder&) = delete;
  BareEncoder& operator=(const BareEncoder&) = delete;

  void Block(int block) {
    const int16_t* samples = frames_[block % kBlocks].data_;
    if (codec_ == "PCMU") {
      benchmark::DoNotOptimize(TessaroG711_EncodeU(nullptr, samples, 80, payload_));
    } else if (codec_ == "G729") {
      uint8_t length = 0;
      bcg729Encoder(g729_, samples, payload_, &length);
      benchmark::DoNotOptimize(length);
    } else if (codec_ == "SILK") {
      // A 20 ms packet every other block, as the module's buffer hands it over.
      if (block % 2 == 1) {
        const int16_t* previous = frames_[(block - 1) % kBlocks].data_;
        std::copy(previous, previous + 160, wide_);
        std::copy(samples, samples + 160, wide_ + 160);
        benchmark::DoNotOptimize(TessaroSilk_Encode(silk_, wide_, 320, silkPayload_));
      }
    } else if (block % 2 == 1) {  // AMR: a 20 ms frame every other block
      // The library writes into its input.
      const int16_t* previous = frames_[(block - 1) % kBlocks].data_;
      std::copy(previous, previous + 80, frame_);
      std::copy(samples, samples + 80, frame_ + 80);
      benchmark::DoNotOptimize(Encoder_Interface_Encode(amr_, MR122, frame_, payload_, 0));
    }
  }

 private:
  std::string codec_;
  const std::vector<AudioFrame>& frames_;
  bcg729EncoderChannelContextStruct* g729_ = nullptr;
  void* amr_ = nullptr;
  TessaroSilkEncInst* silk_ = nullptr;
  int16_t frame_[160];
  int16_t wide_[320];
  uint8_t payload_[64];
  uint8_t silkPayload_[2048];
};

void BM_SendPath(benchmark::State& state, const char* codec) {
  const bool silk = std::string(codec) == "SILK";
  const int rateHz = silk ? 16000 : 8000;
  auto module = NewModule();
  NullTransport transport;
  module->RegisterTransportCallback(&transport);
  module->RegisterSendCodec(TableCodec(codec, 1, silk ? 16000 : -1));
  std::vector<AudioFrame> frames = SpeechFrames(rateHz);
  uint32_t block = 0;
  const auto moduleBlock = [&] {
    AudioFrame& frame = frames[block % kBlocks];
    frame.timestamp_ = static_cast<uint32_t>(rateHz / 100) * block++;
    module->Add10MsData(frame);
    benchmark::DoNotOptimize(module->ProcessEncode());
  };
  const test::BudgetTimer budget;
  for (auto _ : state) moduleBlock();
  budget.Report(state, kBlockSeconds);
  // The module and the bare encoder in alternating rounds over the same blocks; the quickest
  // round of each counts, so that a busy machine weighs on both alike.
  BareEncoder bare(codec, frames);
  const int roundBlocks = std::string(codec) == "PCMU" ? 10 * kBlocks : kBlocks;
  double quickestModule = 1;
  double quickestBare = 1;
  for (int round = 0; round < kRounds; ++round) {
    quickestModule =
        std::min(quickestModule, test::SecondsPerCall(roundBlocks, [&](int) { moduleBlock(); }));
    quickestBare =
        std::min(quickestBare, test::SecondsPerCall(roundBlocks, [&](int i) { bare.Block(i); }));
  }
  state.counters["vs_bare"] = quickestModule / quickestBare;
  state.SetItemsProcessed(state.iterations());
}

// A PCMU stream of 20 ms packets with 5 % random loss and 0..10 ms of jitter, cycled over two
// seconds of distinct payloads; `insert` gets each packet when it has arrived.
class LossyStream {
 public:
  LossyStream() {
    for (int k = 0; k < kBlocks / 2; ++k) {
      std::vector<uint8_t> payload(161);
      TessaroG711_EncodeU(nullptr, Speech().data() + 160 * k, 160, payload.data());
      payload.resize(160);
      payloads_.push_back(std::move(payload));
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int k = 0; k < 1000; ++k) {
      lost_.push_back(unit(random) < 0.05);
      jitterMs_.push_back(unit(random) * 10);
    }
  }

  template <typename Insert>
  void ArrivalsUntil(int64_t nowMs, Insert insert) {
    while (next_ * 20 + 30 + jitterMs_[next_ % 1000] <= static_cast<double>(nowMs)) {
      if (!lost_[next_ % 1000]) {
        insert(payloads_[next_ % payloads_.size()], static_cast<uint16_t>(next_),
               static_cast<uint32_t>(next_ * 160));
      }
      ++next_;
    }
  }

 private:
  std::vector<std::vector<uint8_t>> payloads_;
  std::vector<bool> lost_;
  std::vector<double> jitterMs_;
  int64_t next_ = 0;
};

// The jitter buffer alone on the same stream: its own 10 ms cycle, with or without the voice
// activity detection on its output that the module always switches on.
double BareJitterBufferSecondsPer10Ms(bool withVad) {
  testbed::JitterEqTestInstance jitter(8000, {kJitterEqPCMU});
  jitter.Add(testbed::TestCodecDef(kJitterEqPCMU, 0, 8000, TessaroG711_DecodeU));
  VadInst* vad = nullptr;
  if (withVad) {
    TessaroVad_Create(&vad);
    TessaroJitterEQ_setVADinstance(jitter.get(), vad,
                                   jittereq_adapters::Init<VadInst, TessaroVad_Init>,
                                   jittereq_adapters::SetMode<VadInst, TessaroVad_set_mode>,
                                   jittereq_adapters::Detect<VadInst, TessaroVad_Process>);
    TessaroJitterEQ_SetVADmode(jitter.get(), 0);
  }
  LossyStream stream;
  int16_t out[320];
  const auto cycle = [&](int64_t block) {
    stream.ArrivalsUntil(block * 10, [&](const std::vector<uint8_t>& payload, uint16_t sequence,
                                         uint32_t timestamp) {
      const JitterEqRtpInfo info{0, sequence, timestamp, 1};
      TessaroJitterEQ_RecInRTPStruct(jitter.get(), &info, payload.data(),
                                     static_cast<int16_t>(payload.size()),
                                     static_cast<uint32_t>(block * 80));
    });
    int16_t length = 0;
    TessaroJitterEQ_RecOut(jitter.get(), out, &length);
    benchmark::DoNotOptimize(out);
  };
  for (int64_t block = 0; block < 500; ++block) cycle(block);  // past the start-up
  constexpr int kCycles = 20000;
  const double seconds = test::SecondsPerCall(kCycles, [&](int i) { cycle(500 + i); });
  TessaroVad_Free(vad);
  return seconds;
}

void BM_ReceivePath(benchmark::State& state) {
  testbed::SimulatedClock clock;
  auto module = NewModule(1, &clock);
  module->RegisterReceiveCodec(TableCodec("PCMU"));
  LossyStream stream;
  AudioFrame frame;
  int64_t block = 0;
  const auto cycle = [&] {
    clock.nowMs = block * 10;
    stream.ArrivalsUntil(clock.nowMs, [&](const std::vector<uint8_t>& payload, uint16_t sequence,
                                          uint32_t timestamp) {
      module->IncomingPacket(payload.data(), static_cast<int32_t>(payload.size()),
                             RtpHeader(0, sequence, timestamp), 0);
    });
    module->PlayoutData10Ms(8000, frame);
    benchmark::DoNotOptimize(frame.data_);
    ++block;
  };
  while (block < 500) cycle();  // past the start-up
  const test::BudgetTimer budget;
  for (auto _ : state) cycle();
  const double perBlock = budget.Report(state, kBlockSeconds);
  state.counters["vs_jitter_buffer"] = perBlock / BareJitterBufferSecondsPer10Ms(false);
  state.counters["vs_jitter_buffer_with_vad"] = perBlock / BareJitterBufferSecondsPer10Ms(true);
  state.SetItemsProcessed(state.iterations());
}

// One call: a sender whose payloads go straight into its receiver.
class Call : public AudioPacketizationCallback {
 public:
  Call() : sender_(NewModule(1, &clock_)), receiver_(NewModule(2, &clock_)) {
    sender_->RegisterTransportCallback(this);
    sender_->RegisterSendCodec(TableCodec("PCMU"));
    receiver_->RegisterReceiveCodec(TableCodec("PCMU"));
  }

  void Cycle(int64_t block, AudioFrame& frame) {
    clock_.nowMs = block * 10;
    frame.timestamp_ = static_cast<uint32_t>(80 * block);
    sender_->Add10MsData(frame);
    sender_->ProcessEncode();
    receiver_->PlayoutData10Ms(8000, out_);
    benchmark::DoNotOptimize(out_.data_);
  }

  int32_t SendData(int32_t, uint8_t payloadType, uint32_t timeStamp, const uint8_t* payload,
                   uint16_t size, const RTPFragmentationHeader*) override {
    return receiver_->IncomingPacket(payload, size, RtpHeader(payloadType, sequence_++, timeStamp),
                                     0);
  }

 private:
  testbed::SimulatedClock clock_;
  acm_test::ModulePtr sender_;
  acm_test::ModulePtr receiver_;
  uint16_t sequence_ = 0;
  AudioFrame out_;
};

void BM_FiftyCalls(benchmark::State& state) {
  constexpr int kCalls = 50;
  std::vector<std::unique_ptr<Call>> calls;
  for (int c = 0; c < kCalls; ++c) calls.push_back(std::make_unique<Call>());
  std::vector<AudioFrame> frames = SpeechFrames();
  int64_t block = 0;
  const auto cycle = [&] {
    for (auto& call : calls) call->Cycle(block, frames[block % kBlocks]);
    ++block;
  };
  while (block < 100) cycle();
  const test::BudgetTimer budget;
  for (auto _ : state) cycle();
  budget.Report(state, kBlockSeconds);
  state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK_CAPTURE(BM_SendPath, pcmu, "PCMU");
BENCHMARK_CAPTURE(BM_SendPath, g729, "G729");
BENCHMARK_CAPTURE(BM_SendPath, amr, "AMR");
BENCHMARK_CAPTURE(BM_SendPath, silk16, "SILK");
BENCHMARK(BM_ReceivePath);
BENCHMARK(BM_FiftyCalls);

}  // namespace
}  // namespace tessaromedia
