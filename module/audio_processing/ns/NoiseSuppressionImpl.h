#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/ns/NoiseSuppression.h"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace tessaromedia {

// The noise suppressor of AudioProcessing: one speexdsp preprocessor per capture channel. The
// same stage also suppresses the residual echo that the echo canceller's filter left, when it is
// handed the canceller's filters; so it runs while noise suppression or echo control is on. The
// public operations take the module's lock; the ...Locked ones run under it.
class NoiseSuppressionImpl final : public NoiseSuppression {
 public:
  // What the echo control asks of the stage: its filters (one per channel) and how far to push
  // residual echo down, alone and while the near end talks (dB, negative).
  struct ResidualEcho {
    SpeexEchoState_* filters[2] = {nullptr, nullptr};
    int suppressionDb = 0;
    int activeSuppressionDb = 0;
  };

  explicit NoiseSuppressionImpl(std::mutex& crit);
  ~NoiseSuppressionImpl() override;
  NoiseSuppressionImpl(const NoiseSuppressionImpl&) = delete;
  NoiseSuppressionImpl& operator=(const NoiseSuppressionImpl&) = delete;

  // Rate 8000, 16000 or 32000 Hz and 1 or 2 channels; drops the preprocessors (made again by the
  // next frame that needs them).
  void SetFormatLocked(int sampleRateHz, int channels);
  bool EnabledLocked() const { return enabled_; }
  // The power factor the suppressor applies to stationary background (1 while off).
  double BackgroundGainLocked() const;
  // Runs the stage over each channel of one 10 ms frame in place, when noise suppression is on or
  // `echo` is given; unchanged when a preprocessor cannot be made.
  void ProcessCaptureLocked(int16_t* const* channels, int channelCount, int count,
                            const ResidualEcho* echo);

  // NoiseSuppression
  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_level(Level level) override;
  Level level() const override;

 private:
  static constexpr int kMaxChannels = 2;

  void Destroy();
  bool MakeStates();

  std::mutex& crit_;
  bool enabled_ = false;
  Level level_ = kModerate;
  int sampleRateHz_ = 16000;
  int channels_ = 1;
  SpeexPreprocessState_* states_[kMaxChannels] = {nullptr, nullptr};
  // What each preprocessor was last told, so that it is told only changes.
  struct Applied {
    int denoise = -1;
    int noiseDb = 1;
    SpeexEchoState_* echo = nullptr;
    int echoDb = 1;
    int echoActiveDb = 1;
  };
  Applied applied_[kMaxChannels];
};

}  // namespace tessaromedia
