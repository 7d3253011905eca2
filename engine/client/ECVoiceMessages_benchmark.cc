// A voice message from the tap to a playing player, beside its baseline from the same run: a 60 s
// message (3,000 mode-0 frames) read, decoded to "tempPlaying.wav", written and handed to a
// playing player, beside opencore's bare decoding of the same frames. Budget: the tap costs at
// most one and a half bare decodings (vs_bare_decode <= 1.5).
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECVoiceMessages.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using VoiceClock = std::chrono::steady_clock;
constexpr int kVoiceSeconds = 60;
constexpr int kVoiceRate = 8000;
constexpr int kVoiceSamplesPerFrame = 160;
constexpr size_t kVoiceMagicBytes = 6;  // "#!AMR\n"

double voiceMsSince(VoiceClock::time_point start) {
  return std::chrono::duration<double, std::milli>(VoiceClock::now() - start).count();
}

// A 60 s AMR file of a voiced-like tone (200 Hz with harmonics).
std::vector<uint8_t> sixtySecondMessage() {
  std::vector<uint8_t> pcm;
  pcm.reserve(size_t(kVoiceSeconds) * kVoiceRate * 2);
  for (int n = 0; n < kVoiceSeconds * kVoiceRate; ++n) {
    double value = 0;
    for (int harmonic = 1; harmonic <= 5; ++harmonic) {
      value += 3000.0 / harmonic * std::sin(2 * M_PI * 200 * harmonic * n / kVoiceRate);
    }
    const auto sample = static_cast<int16_t>(std::lround(value));
    pcm.push_back(uint8_t(sample & 0xFF));
    pcm.push_back(uint8_t((sample >> 8) & 0xFF));
  }
  return pcmToAmr(pcm, /*channels=*/1, /*bitsPerSample=*/16).value_or(std::vector<uint8_t>{});
}

// opencore's decoding of every frame of `amr`, nothing else.
void bareDecode(const std::vector<uint8_t>& amr) {
  void* decoder = Decoder_Interface_init();
  int16_t samples[kVoiceSamplesPerFrame];
  for (size_t at = kVoiceMagicBytes; at < amr.size();) {
    const size_t size = amrFrameSize(amr[at]);
    if (size == 0 || at + size > amr.size()) break;
    Decoder_Interface_Decode(decoder, amr.data() + at, samples, 0);
    benchmark::DoNotOptimize(samples);
    at += size;
  }
  Decoder_Interface_exit(decoder);
}

void VoiceTapToPlay(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  platform::media::VirtualAudioDevice::shared().resetForTest();
  const std::vector<uint8_t> amr = sixtySecondMessage();
  const std::string path = platform::Folders::documents() + "/sixty.amr";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(amr.data()), std::streamsize(amr.size()));
  auto voice = std::make_shared<ECVoiceMessageBody>(path, "sixty.amr");
  auto messages = std::make_shared<ECVoiceMessages>(std::weak_ptr<ECDevice>());
  bool failed = false;
  // Sums over every iteration, so that one slow round on a loaded host weighs less.
  double tapMs = 0, bareMs = 0;
  for (auto _ : state) {
    const auto start = VoiceClock::now();
    messages->playVoiceMessage(
        voice, [&failed](const ECError& error) { failed = failed || error.errorCode != 200; });
    tapMs += voiceMsSince(start);
    messages->stopPlayingVoiceMessage();

    const auto bare = VoiceClock::now();
    bareDecode(amr);
    bareMs += voiceMsSince(bare);
    while (platform::RunLoop::main().runOnce()) {
    }
  }
  if (failed || amr.empty()) state.SkipWithError("the message did not play");
  state.counters["tap_ms"] = tapMs / double(state.iterations());
  state.counters["vs_bare_decode"] = tapMs / bareMs;
  messages.reset();
  platform::media::VirtualAudioDevice::shared().resetForTest();
}
BENCHMARK(VoiceTapToPlay)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
