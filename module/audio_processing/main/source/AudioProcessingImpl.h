#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "module/audio_processing/aec/EchoMetrics.h"
#include "module/audio_processing/main/source/AudioProcessing.h"

namespace tessaromedia {

class EchoCanceller;
class EchoCancellationImpl;
class EchoControlMobileImpl;
class GainControlImpl;
class HighPassFilterImpl;
class LevelEstimatorImpl;
class NoiseSuppressionImpl;
class VoiceDetectionImpl;

// AudioProcessing over its components. One lock (crit_) serialises the frames of both streams
// and every setting; the components take the same lock.
class AudioProcessingImpl final : public AudioProcessing {
 public:
  explicit AudioProcessingImpl(int32_t id);
  ~AudioProcessingImpl() override;
  AudioProcessingImpl(const AudioProcessingImpl&) = delete;
  AudioProcessingImpl& operator=(const AudioProcessingImpl&) = delete;

  // AudioProcessing
  int set_sample_rate_hz(int rate) override;
  int sample_rate_hz() const override;
  int set_num_channels(int input, int output) override;
  int num_input_channels() const override;
  int num_output_channels() const override;
  int set_num_reverse_channels(int channels) override;
  int num_reverse_channels() const override;
  int ProcessStream(AudioFrame* frame) override;
  int AnalyzeReverseStream(const AudioFrame* frame) override;
  int set_stream_delay_ms(int delay) override;
  int stream_delay_ms() const override;
  void set_delay_offset_ms(int offset) override;
  int delay_offset_ms() const override;
  int StartDebugRecording(const char* filename) override;
  int StopDebugRecording() override;
  EchoCancellation* echo_cancellation() const override;
  EchoControlMobile* echo_control_mobile() const override;
  GainControl* gain_control() const override;
  HighPassFilter* high_pass_filter() const override;
  LevelEstimator* level_estimator() const override;
  NoiseSuppression* noise_suppression() const override;
  VoiceDetection* voice_detection() const override;

 private:
  static constexpr int kMaxChannels = 2;
  static constexpr int kMaxSamplesPerChannel = 320;

  // Applies the stream format to every component; false when one refuses it.
  bool ConfigureLocked(int rate, int input, int output);
  int ProcessStreamLocked(AudioFrame* frame);
  int CheckFrameLocked(const AudioFrame* frame, int channels) const;
  // Copies the frame into the channel buffers, folding two inputs into one output.
  void SplitLocked(const AudioFrame& frame);
  void CancelEchoLocked(int count);
  void WriteBackLocked(AudioFrame& frame, int count) const;
  // Powers of the first channel around the echo control, for the full canceller's metrics.
  double ChannelPowerLocked(int count) const;
  void RecordLocked(uint8_t kind, const AudioFrame& frame);
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  mutable std::mutex crit_;
  [[maybe_unused]] int32_t id_;
  int sampleRateHz_ = 16000;         // Guarded by crit_.
  int inputChannels_ = 1;            // Guarded by crit_.
  int outputChannels_ = 1;           // Guarded by crit_.
  int reverseChannels_ = 1;          // Guarded by crit_.
  int streamDelayMs_ = 0;            // Guarded by crit_.
  int delayOffsetMs_ = 0;            // Guarded by crit_.
  std::unique_ptr<std::FILE, FileCloser> debugFile_;  // Guarded by crit_.
  int16_t buffer_[kMaxChannels][kMaxSamplesPerChannel] = {};  // Guarded by crit_.
  int16_t* channels_[kMaxChannels];  // rows of buffer_
  std::unique_ptr<EchoCanceller> echoCanceller_;
  std::unique_ptr<EchoCancellationImpl> echoCancellation_;
  std::unique_ptr<EchoControlMobileImpl> echoControlMobile_;
  std::unique_ptr<GainControlImpl> gainControl_;
  std::unique_ptr<HighPassFilterImpl> highPassFilter_;
  std::unique_ptr<LevelEstimatorImpl> levelEstimator_;
  std::unique_ptr<NoiseSuppressionImpl> noiseSuppression_;
  std::unique_ptr<VoiceDetectionImpl> voiceDetection_;
};

}  // namespace tessaromedia
