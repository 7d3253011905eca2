/*
 * Times a looped three-second synthetic call through AudioProcessing and then, for scale, through
 * bare speexdsp. MakeCall prepares the far-end and captured signals, and both sides read these
 * same buffers in 10 ms blocks. The speexdsp run starts after the benchmark loop has ended, so its
 * work stays out of the measured iterations. Within a block the far-end audio goes in before the
 * captured audio that carries its echo.
 */
#include <benchmark/benchmark.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "common_audio/test/BudgetCounter.h"
#include "module/audio_processing/aec/EchoControlMobileImpl.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"
#include "module/interface/AudioFrame.h"

// Budget: one call's processing per 10 ms (the far-end frame into the reverse stream, the
// captured frame through the high-pass filter, the mobile echo canceller and the strongest noise
// suppression, as the voice engine runs a call) within 2 % of one core (budget_pct);
// vs_speexdsp compares it with speexdsp's echo canceller and preprocessor called bare on the same
// audio with the same filter length and suppression settings.
namespace tessaromedia {
namespace {

constexpr int kBlocks = 300;  // three seconds of a call, processed 10 ms at a time
// Must stay equal to the attenuation that NoiseSuppressionImpl uses for kVeryHigh, or the two
// sides no longer do the same work.
constexpr int kNoiseSuppressionDb = -25;
constexpr int kEchoSuppressionDb = -45;
constexpr int kActiveEchoSuppressionDb = -20;

struct Call {
  std::vector<int16_t> far;
  std::vector<int16_t> capture;
};

Call MakeCall(int rate) {
  Call call;
  call.far = test::MakeSpeechLike(rate, kBlocks / 100.0, 3).samples;
  const std::vector<int16_t> near =
      test::WhiteNoise(static_cast<int>(call.far.size()), -50, 9);
  call.capture = test::WithEcho(call.far, near, rate, 60, -6);
  return call;
}

double SpeexSecondsPerBlock(int rate, const Call& call) {
  const int block = rate / 100;
  // The filter length is in samples: at 16000 Hz, rate / 1000 gives 16 samples per millisecond of
  // tail. The division comes first, so the rate must be a multiple of 1000.
  SpeexEchoState* echo =
      speex_echo_state_init(block, rate / 1000 * EchoControlMobileImpl::kTailMs);
  speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  SpeexPreprocessState* preprocess = speex_preprocess_state_init(block, rate);
  // The control calls read their values through pointers to int, hence the named variables instead
  // of literals.
  int on = 1, off = 0, noise = kNoiseSuppressionDb, suppress = kEchoSuppressionDb,
      active = kActiveEchoSuppressionDb;
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noise);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &suppress);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, &active);
  std::vector<int16_t> out(static_cast<size_t>(block));
  // 1200 blocks run through a signal of 300, so the index wraps and the signal is played four
  // times while the filter state carries on.
  const double perBlock = test::SecondsPerCall(4 * kBlocks, [&](int i) {
    const size_t start = static_cast<size_t>((i % kBlocks) * block);
    // Takes the captured block before the far-end block. The preprocessor must run after it,
    // because it estimates the residual echo from the canceller's latest state.
    speex_echo_cancellation(echo, &call.capture[start], &call.far[start], out.data());
    speex_preprocess_run(preprocess, out.data());
    benchmark::DoNotOptimize(out.data());
  });
  speex_preprocess_state_destroy(preprocess);
  speex_echo_state_destroy(echo);
  return perBlock;
}

void BM_CallProcessing(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int block = rate / 100;
  const Call call = MakeCall(rate);
  std::unique_ptr<AudioProcessing> apm(AudioProcessing::Create(0));
  apm->set_sample_rate_hz(rate);
  apm->high_pass_filter()->Enable(true);
  apm->echo_control_mobile()->Enable(true);
  apm->noise_suppression()->set_level(NoiseSuppression::kVeryHigh);
  apm->noise_suppression()->Enable(true);
  AudioFrame far;
  AudioFrame near;
  int index = 0;
  const test::BudgetTimer budget;
  for (auto _ : state) {
    const size_t start = static_cast<size_t>(index * block);
    far.UpdateFrame(0, 0, &call.far[start], block, rate, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown);
    apm->AnalyzeReverseStream(&far);
    // ProcessStream works in place, so the frame is refilled from the untouched capture; otherwise
    // the next pass would process its own output.
    near.UpdateFrame(0, 0, &call.capture[start], block, rate, AudioFrame::kNormalSpeech,
                     AudioFrame::kVadUnknown);
    apm->set_stream_delay_ms(0);
    apm->ProcessStream(&near);
    benchmark::DoNotOptimize(near.data_);
    index = (index + 1) % kBlocks;
  }
  const double perBlock = budget.Report(state, 0.010);
  // A ratio of time per block: 1.5 means that AudioProcessing takes half as long again as
  // speexdsp.
  state.counters["vs_speexdsp"] = perBlock / SpeexSecondsPerBlock(rate, call);
  // One iteration is one 10 ms block, so 100 items per second would be just real time.
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CallProcessing)->Arg(8000)->Arg(16000);

}  // namespace
}  // namespace tessaromedia
