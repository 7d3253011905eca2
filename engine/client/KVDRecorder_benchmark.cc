// One 0.5 s buffer of the microphone through the voice recorder (the input queue's callback cuts
// it into 25 chunks, encodes and writes them), beside 25 bare calls of the core's AMR encoder on
// the same chunks. Budget: the recorder costs at most 1.2 bare encodings (vs_bare_encode <= 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/client/KVDRecorder.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/VirtualAudioDevice.h"
#include "servicecore/source/serphone_core_interface.h"

namespace {

using RecordClock = std::chrono::steady_clock;
constexpr auto kRecordBuffer = std::chrono::milliseconds(500);
constexpr double kRecordBufferSeconds = 0.5;
constexpr int kRecordChunks = 25;
constexpr int kRecordChunkSamples = 160;
constexpr double kRecordToneAmplitude = 8000;

double recordMsSince(RecordClock::time_point start) {
  return std::chrono::duration<double, std::milli>(RecordClock::now() - start).count();
}

void VoiceRecordBuffer(benchmark::State& state) {
  platform::test::ScopedManualClock clock;
  platform::test::TemporaryFolder folder;
  auto& device = platform::media::VirtualAudioDevice::shared();
  device.resetForTest();
  device.setSine(300, kRecordToneAmplitude);
  std::vector<int16_t> chunk(kRecordChunkSamples);
  for (int n = 0; n < kRecordChunkSamples; ++n) {
    chunk[n] = static_cast<int16_t>(
        std::lround(kRecordToneAmplitude * std::sin(2 * M_PI * 300 * n / 8000.0)));
  }
  uint8_t encoded[64];
  KVDRecorder recorder;
  recorder.BeginRecording(folder.file("voice.amr"));
  double recorded = 0;
  double bufferMs = 0, bareMs = 0;
  bool stalled = !recorder.IsRunning();
  for (auto _ : state) {
    if (stalled) break;
    const auto start = RecordClock::now();
    recorded += kRecordBufferSeconds;
    clock.advance(kRecordBuffer);
    // The callback runs on the queue's thread; its end shows in the seconds recorded.
    const auto limit = start + std::chrono::seconds(10);
    while (recorder.recordedSecondsNow() < recorded && !stalled) {
      stalled = RecordClock::now() > limit;
      std::this_thread::yield();
    }
    bufferMs = recordMsSince(start);

    const auto bare = RecordClock::now();
    for (int i = 0; i < kRecordChunks; ++i) {
      benchmark::DoNotOptimize(amrEncode(chunk.data(), kRecordChunkSamples, encoded, 0));
    }
    bareMs = recordMsSince(bare);
  }
  if (stalled) state.SkipWithError("the recorder took no buffer");
  if (recorder.IsRunning()) recorder.EndRecording();
  state.counters["buffer_ms"] = bufferMs;
  state.counters["vs_bare_encode"] = bufferMs / bareMs;
  device.resetForTest();
}
BENCHMARK(VoiceRecordBuffer)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
