#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkInterface.h"
#include "module/audio_codecs/silk/test/SilkTestPackets.h"

// Budget: one 20 ms SILK frame decoded at least 200 times faster than real time on one core
// (realtime_x), and in at most 5 times the time opencore-amr takes for 20 ms at 12.2 kbit/s
// (vs_amr). 8 kHz runs the 60 ms packets the codec table uses there, 12 and 16 kHz 20 ms ones.
// SilkDecodeFrame times the frame decoder on random valid frames; SilkDecode the flat interface
// on the encoder's own packets of speech, as the jitter buffer calls it.
namespace tessaromedia {
namespace {

constexpr double kFrameSeconds = 0.020;
constexpr int kPackets = 60;

// CPU seconds opencore-amr takes to decode one 12.2 kbit/s frame of speech.
double AmrSecondsPerFrame() {
  const auto speech = test::MakeSpeechLike(8000, 1.2, 7).samples;
  TessaroAmrEncInst* encoder = nullptr;
  TessaroAmr_CreateEnc(&encoder);
  TessaroAmr_EncoderInit(encoder, 0);
  std::vector<std::vector<uint8_t>> payloads;
  for (size_t at = 0; at + kAmrFrameSamples <= speech.size(); at += kAmrFrameSamples) {
    uint8_t frame[kAmrMaxStorageFrameBytes];
    const int16_t bytes =
        TessaroAmr_Encode(encoder, speech.data() + at, kAmrFrameSamples, frame, 7);
    // An octet-aligned payload: no mode request, then the storage frame (its header is the
    // table of contents entry).
    std::vector<uint8_t> payload = {0xF0};
    payload.insert(payload.end(), frame, frame + bytes);
    payloads.push_back(payload);
  }
  TessaroAmr_FreeEnc(encoder);
  TessaroAmrDecInst* decoder = nullptr;
  TessaroAmr_CreateDec(&decoder);
  int16_t out[kAmrFrameSamples];
  int16_t speechType = 0;
  const double seconds = test::SecondsPerCall(4000, [&](int i) {
    const auto& p = payloads[i % payloads.size()];
    TessaroAmr_Decode(decoder, p.data(), static_cast<int16_t>(p.size()), out, kAmrFrameSamples,
                      &speechType);
    benchmark::DoNotOptimize(out);
  });
  TessaroAmr_FreeDec(decoder);
  return seconds;
}

void BM_SilkDecodeFrame(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int framesPerPacket = rate == 8 ? 3 : 1;
  test::SilkRandomFrames frames(rate, 31);
  std::vector<std::vector<uint8_t>> packets;
  for (int p = 0; p < kPackets; ++p) {
    packets.push_back(test::RandomPacket(frames, rate, framesPerPacket));
  }
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkResetDecoder(decoder.get());
  int16_t out[kSilkMaxFrameLength];
  int packet = 0, frame = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    if (frame == 0) decoder->framesDecoded = 0;
    const auto& p = packets[packet];
    int32_t count, used;
    SilkDecodeFrame(decoder.get(), out, &count, p.data(), static_cast<int32_t>(p.size()), 0, &used);
    benchmark::DoNotOptimize(out);
    if (++frame == framesPerPacket) {
      frame = 0;
      packet = (packet + 1) % kPackets;
    }
  }
  const double perFrame = budget.Report(state, kFrameSeconds);
  state.counters["realtime_x"] = kFrameSeconds / perFrame;
  state.counters["vs_amr"] = perFrame / AmrSecondsPerFrame();
}

// Named SilkDecodeFrame/<rate in kHz>.
BENCHMARK(BM_SilkDecodeFrame)->Name("SilkDecodeFrame")->Arg(8)->Arg(12)->Arg(16);

void BM_SilkDecodeInterface(benchmark::State& state) {
  const int rateHz = 1000 * static_cast<int>(state.range(0));
  const int packetSamples = rateHz == 8000 ? 480 : rateHz / 50;
  const auto speech = test::MakeSpeechLike(rateHz, 3, 17).samples;
  TessaroSilkEncInst* encoder = nullptr;
  TessaroSilk_CreateEnc(&encoder);
  TessaroSilk_EncoderInit(encoder, static_cast<int16_t>(rateHz), static_cast<int16_t>(packetSamples),
                          static_cast<int16_t>(rateHz == 8000 ? 15000 : 20000), 0);
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at + packetSamples <= speech.size(); at += packetSamples) {
    uint8_t out[2048];
    const int16_t bytes = TessaroSilk_Encode(encoder, speech.data() + at,
                                             static_cast<int16_t>(packetSamples), out);
    if (bytes > 0) packets.emplace_back(out, out + bytes);
  }
  TessaroSilk_FreeEnc(encoder);
  TessaroSilkDecInst* decoder = nullptr;
  TessaroSilk_CreateDec(&decoder);
  TessaroSilk_SetDecoderRate(decoder, static_cast<int16_t>(rateHz));
  TessaroSilk_DecoderInit(decoder);
  int16_t out[5 * 960];
  int16_t speechType = 0;
  size_t packet = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    const auto& p = packets[packet];
    TessaroSilk_Decode(decoder, p.data(), static_cast<int16_t>(p.size()), out, 5 * 960,
                       &speechType);
    benchmark::DoNotOptimize(out);
    packet = (packet + 1) % packets.size();
  }
  TessaroSilk_FreeDec(decoder);
  // One iteration decodes a packet; the budget is per 20 ms frame.
  const double framesPerPacket = packetSamples / (rateHz / 50.0);
  const double perFrame = budget.Report(state, kFrameSeconds * framesPerPacket) / framesPerPacket;
  state.counters["realtime_x"] = kFrameSeconds / perFrame;
  state.counters["vs_amr"] = perFrame / AmrSecondsPerFrame();
}

// Named SilkDecode/<rate in kHz>.
BENCHMARK(BM_SilkDecodeInterface)->Name("SilkDecode")->Arg(8)->Arg(12)->Arg(16);

}  // namespace
}  // namespace tessaromedia
