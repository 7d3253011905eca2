// Budget: one Process of 16 participants plus the limiter in well under 1 % of its 10 ms period
// (budget_pct <= 1), beside a plain copy of the same frames.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "module/audio_conference_mixer/source/AudioConferenceMixer.h"
#include "module/audio_conference_mixer/source/AudioMixerOutputReceiver.h"
#include "module/audio_conference_mixer/source/MixerParticipant.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia {
namespace {

// The count is a power of two and even, so the even and odd ids used below split it into two
// halves of 8.
constexpr int kParticipants = 16;

// The signal is computed once in the constructor, so the timed loop pays for handing over a frame
// and not for calls to sin.
class ToneParticipant : public MixerParticipant {
 public:
  ToneParticipant(int32_t id, int rate) : id_(id), rate_(rate) {
    tone_.resize(static_cast<size_t>(rate / 100));
    for (size_t i = 0; i < tone_.size(); ++i) {
      // The table holds 10 ms, which is 160 samples at 16000 Hz. Ids 0 to 15 give tones from 300
      // to 1050 Hz, so the inputs differ from each other.
      tone_[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * (300 + 50 * id) * i / rate));
    }
  }
  int32_t GetAudioFrame(int32_t, AudioFrame& frame) override {
    // Odd ids report active speech and even ids passive, so both kinds of candidate compete in
    // every run.
    return frame.UpdateFrame(id_, 0, tone_.data(), static_cast<int32_t>(tone_.size()), rate_,
                             AudioFrame::kNormalSpeech,
                             id_ % 2 ? AudioFrame::kVadActive : AudioFrame::kVadPassive);
  }
  int32_t NeededFrequency(int32_t) override { return rate_; }

 private:
  int32_t id_;
  int rate_;
  std::vector<int16_t> tone_;
};

class Sink : public AudioMixerOutputReceiver {
 public:
  void NewMixedAudio(int32_t, const AudioFrame& frame, const AudioFrame**, uint32_t) override {
    benchmark::DoNotOptimize(frame.data_[0]);
  }
};

// range(0): sampling rate; range(1): 1 when half of the participants are anonymous.
void BM_MixerProcess(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  std::unique_ptr<AudioConferenceMixer> mixer(AudioConferenceMixer::Create(1));
  Sink sink;
  mixer->RegisterOutputReceiver(sink);
  std::vector<std::unique_ptr<ToneParticipant>> participants;
  for (int i = 0; i < kParticipants; ++i) {
    participants.push_back(std::make_unique<ToneParticipant>(i, rate));
    mixer->SetMixabilityStatus(*participants.back(), true);
    // A participant has to be mixable before it can be made anonymous, hence the order of the two
    // calls. The even ids chosen here are the passive ones, which leaves the 8 active participants
    // named.
    if (state.range(1) == 1 && i % 2 == 0) {
      mixer->SetAnonymousMixabilityStatus(*participants.back(), true);
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(mixer->Process());
  state.SetItemsProcessed(state.iterations());
  // The inverted rate is elapsed time divided by iterations times 0.0001 s. At 50 microseconds per
  // Process that is 0.00005 / 0.0001 = 0.5, meaning 0.5 % of the period.
  state.counters["budget_pct"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.010 / 100.0,  // inverted rate: % of 10 ms
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The participants are destroyed before the mixer, because they are declared after it, so they
  // are taken off its lists while they still exist.
  for (auto& p : participants) mixer->SetMixabilityStatus(*p, false);
}
BENCHMARK(BM_MixerProcess)->Args({16000, 0})->Args({32000, 0})->Args({16000, 1})->Args({32000, 1});

// The floor: copying the participants' frames once.
void BM_CopyFrames(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  std::vector<AudioFrame> from(kParticipants);
  std::vector<AudioFrame> to(kParticipants);
  // Covers only the samples in use, 320 bytes a frame at 16000 Hz, so one iteration copies 16 *
  // 320 = 5120 bytes.
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(rate / 100);
  for (auto _ : state) {
    for (int i = 0; i < kParticipants; ++i) std::memcpy(to[i].data_, from[i].data_, bytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * kParticipants * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CopyFrames)->Arg(16000)->Arg(32000);

}  // namespace
}  // namespace tessaromedia
