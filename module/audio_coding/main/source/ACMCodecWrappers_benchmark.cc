/*
 * Times each codec twice on the same synthetic speech and reports the ratio. The wrapper runs
 * inside the benchmark loop under a BudgetTimer, and the bare library afterwards for a fixed
 * number of calls through SecondsPerCall. Encoding benchmarks push 10 ms blocks through an
 * initialised wrapper. Decoding benchmarks first build a Stream, which encodes all the frames
 * beforehand, and then decode them through the function pointer that CodeDef supplies.
 */
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMGenericCodec.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

// Per 20 ms frame: AMR-NB and G.729 through the codec wrappers beside the bare library calls in
// the same run (vs_library: the wrapper's time over the library's, aimed at 1.1 or less), each
// far below 1 % of one core (budget_pct).
namespace tessaromedia {
namespace {

constexpr double kFrameSeconds = 0.020;
// 100 frames of 160 samples are 16000 samples, two seconds at 8000 Hz. This must not exceed the
// length of Speech(), which is indexed without a check.
constexpr int kFrames = 100;  // two seconds of speech, cycled
constexpr int kLibraryCalls = 5000;

// Generated on the first call and kept, so wrapper and library work on identical input.
const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> speech = test::MakeSpeechLike(8000, 2.0, 21).samples;
  return speech;
}

// Starts from the table entry and overrides packet size and rate. EncodeFrame relies on the 160
// samples: its two blocks of 80 then fill exactly one packet.
CodecParams Params(int index, int rate) {
  CodecParams params;
  ACMCodecDB::Codec(index, params.codecInst);
  params.codecInst.pacsize = 160;
  params.codecInst.rate = rate;
  return params;
}

// One 20 ms frame through a wrapper: two 10 ms blocks in, one payload out.
int16_t EncodeFrame(ACMGenericCodec& wrapper, int frame, uint8_t* payload) {
  // The audio repeats after 100 frames while the timestamps run on: frame 101 reads from sample
  // 160 but is stamped 16160.
  const int16_t* samples = Speech().data() + (frame % kFrames) * 160;
  wrapper.Add10MsData(frame * 160, samples, 80, 1);
  wrapper.Add10MsData(frame * 160 + 80, samples + 80, 80, 1);
  int16_t length = 0;
  uint32_t timestamp;
  EncodingType type;
  wrapper.Encode(payload, &length, &timestamp, &type);
  return length;
}

std::unique_ptr<ACMGenericCodec> Encoder(const CodecParams& params) {
  std::unique_ptr<ACMGenericCodec> wrapper(ACMCodecDB::CreateCodecInstance(params.codecInst));
  wrapper->InitEncoder(params, false);
  return wrapper;
}

// Runs the benchmark's loop over 20 ms frames through an encoder wrapper; CPU seconds per frame.
double WrapperEncodeSeconds(benchmark::State& state, const CodecParams& params) {
  auto wrapper = Encoder(params);
  uint8_t payload[2048];
  int frame = 0;
  // Started after the wrapper has been set up, which keeps creation and initialisation out of the
  // measurement.
  const test::BudgetTimer budget;
  for (auto _ : state) benchmark::DoNotOptimize(EncodeFrame(*wrapper, frame++, payload));
  return budget.Report(state, kFrameSeconds);
}

// The speech encoded by a wrapper, and the decoder another wrapper hands the jitter buffer.
struct Stream {
  // The sender lives only inside the constructor; its payloads are copied out. The receiver has to
  // stay a member, because the definition points at the decoder it owns.
  explicit Stream(const CodecParams& params)
      : receiver(ACMCodecDB::CreateCodecInstance(params.codecInst)) {
    auto sender = Encoder(params);
    for (int f = 0; f < kFrames; ++f) {
      uint8_t payload[2048];
      const int16_t length = EncodeFrame(*sender, f, payload);
      payloads.emplace_back(payload, payload + length);
    }
    // Must come before CodeDef, which refuses while the decoder is not ready.
    receiver->InitDecoder(params, false);
    receiver->CodeDef(definition, params.codecInst);
  }
  // Calls the decoder through the definition, so the adapter's cost is part of the wrapper's time.
  // The speech type is discarded.
  int16_t Decode(const uint8_t* payload, int bytes, int16_t* out, int room) {
    int16_t speechType;
    return definition.decode(definition.codecState, payload, static_cast<int16_t>(bytes), out,
                             static_cast<int16_t>(room), &speechType);
  }
  std::vector<std::vector<uint8_t>> payloads;
  std::unique_ptr<ACMGenericCodec> receiver;
  JitterEqCodecDef definition;
};

void BM_AmrEncode(benchmark::State& state) {
  const double perFrame = WrapperEncodeSeconds(state, Params(5, 12200));
  void* bare = Encoder_Interface_init(0);
  std::vector<int16_t> copy(160);
  // Room for one stored frame at 12200 bit/s: the header byte and 31 bytes of data.
  uint8_t payload[32];
  const double library = test::SecondsPerCall(kLibraryCalls, [&](int i) {
    const int16_t* samples = Speech().data() + (i % kFrames) * 160;
    std::copy(samples, samples + 160, copy.begin());  // the library writes into its input
    benchmark::DoNotOptimize(Encoder_Interface_Encode(bare, MR122, copy.data(), payload, 0));
  });
  Encoder_Interface_exit(bare);
  state.counters["vs_library"] = perFrame / library;
}

void BM_AmrDecode(benchmark::State& state) {
  Stream stream(Params(5, 12200));
  // The same frames in storage form for the bare decoder: the table-of-contents byte, the data.
  std::vector<std::vector<uint8_t>> storage;
  for (const auto& payload : stream.payloads) {
    // Dropping the mode request byte is enough, since a one-frame packet has a single
    // table-of-contents byte with the follow bit clear, just like a storage header. A payload of
    // 33 bytes becomes a frame of 32.
    std::vector<uint8_t> frame(payload.begin() + 1, payload.end());
    storage.push_back(frame);
  }
  int16_t out[160];
  int frame = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    const auto& payload = stream.payloads[frame++ % kFrames];
    benchmark::DoNotOptimize(
        stream.Decode(payload.data(), static_cast<int>(payload.size()), out, 160));
  }
  const double perFrame = budget.Report(state, kFrameSeconds);
  void* bare = Decoder_Interface_init();
  const double library = test::SecondsPerCall(kLibraryCalls, [&](int i) {
    Decoder_Interface_Decode(bare, storage[i % kFrames].data(), out, 0);
    benchmark::DoNotOptimize(out);
  });
  Decoder_Interface_exit(bare);
  state.counters["vs_library"] = perFrame / library;
}

void BM_G729Encode(benchmark::State& state) {
  const double perFrame = WrapperEncodeSeconds(state, Params(6, 8000));
  bcg729EncoderChannelContextStruct* bare = initBcg729EncoderChannel(0);
  uint8_t payload[20];
  // One call stands for 20 ms, as in the wrapper's loop, so it encodes two 10 ms frames. At 8000
  // bit/s each takes 10 bytes, which is why the second is written at payload + 10.
  const double library = test::SecondsPerCall(kLibraryCalls, [&](int i) {
    const int16_t* samples = Speech().data() + (i % kFrames) * 160;
    uint8_t length;
    bcg729Encoder(bare, samples, payload, &length);
    bcg729Encoder(bare, samples + 80, payload + 10, &length);
    benchmark::DoNotOptimize(payload);
  });
  closeBcg729EncoderChannel(bare);
  state.counters["vs_library"] = perFrame / library;
}

void BM_G729Decode(benchmark::State& state) {
  Stream stream(Params(6, 8000));
  int16_t out[160];
  int frame = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    const auto& payload = stream.payloads[frame++ % kFrames];
    // The 20-byte payload is decoded in two halves, 10 bytes to 80 samples each, matching the pair
    // of library calls below.
    stream.Decode(payload.data(), 10, out, 80);
    stream.Decode(payload.data() + 10, 10, out + 80, 80);
    benchmark::DoNotOptimize(out);
  }
  const double perFrame = budget.Report(state, kFrameSeconds);
  bcg729DecoderChannelContextStruct* bare = initBcg729DecoderChannel();
  const double library = test::SecondsPerCall(kLibraryCalls, [&](int i) {
    const auto& payload = stream.payloads[i % kFrames];
    bcg729Decoder(bare, payload.data(), 10, 0, 0, 0, out);
    bcg729Decoder(bare, payload.data() + 10, 10, 0, 0, 0, out + 80);
    benchmark::DoNotOptimize(out);
  });
  closeBcg729DecoderChannel(bare);
  state.counters["vs_library"] = perFrame / library;
}

BENCHMARK(BM_AmrEncode);
BENCHMARK(BM_AmrDecode);
BENCHMARK(BM_G729Encode);
BENCHMARK(BM_G729Decode);

}  // namespace
}  // namespace tessaromedia
