/*
 * Runs the capture chain and the far-end analysis, and keeps the stream format that both are
 * checked against. A capture frame is checked, recorded, split into one buffer per channel for the
 * filters, echo control, noise suppression and voice detection, written back interleaved, and then
 * passed to gain control and level estimation. Far-end frames are folded to mono and go to the one
 * echo canceller that the full and the mobile echo control share. The components hold the same
 * mutex as the module, and a std::mutex cannot be taken twice by one thread, so code here that
 * holds it must use their ...Locked methods.
 */
#include "module/audio_processing/main/source/AudioProcessingImpl.h"

#include <algorithm>
#include <cstring>

#include "module/audio_processing/aec/EchoCancellationImpl.h"
#include "module/audio_processing/aec/EchoCanceller.h"
#include "module/audio_processing/aec/EchoControlMobileImpl.h"
#include "module/audio_processing/agc/GainControlImpl.h"
#include "module/audio_processing/main/source/HighPassFilterImpl.h"
#include "module/audio_processing/main/source/LevelEstimatorImpl.h"
#include "module/audio_processing/main/source/VoiceDetectionImpl.h"
#include "module/audio_processing/ns/NoiseSuppressionImpl.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia {

namespace {

// Applied twice: to the reported delay when it is set, and to the sum with the offset when it is
// used.
constexpr int kMaxStreamDelayMs = 500;

// All three rates divide by 100, so a 10 ms frame is a whole 80, 160 or 320 samples.
bool SupportedRate(int rate) { return rate == 8000 || rate == 16000 || rate == 32000; }

// Residual-echo suppression (dB: echo alone, echo while the near end talks).
struct Suppression {
  int alone;
  int whileTalking;
};
// Indexed directly by the suppression level, which must therefore stay within 0..2. Level 1 gives
// -45 dB for echo alone and the milder -20 dB while the near end talks, which spares the talker.
constexpr Suppression kFullSuppression[3] = {{-35, -12}, {-45, -20}, {-55, -25}};
// The mobile canceller suppresses harder the louder the route from loudspeaker to microphone.
constexpr Suppression kMobileSuppression[5] = {
    {-30, -10}, {-35, -12}, {-40, -15}, {-45, -20}, {-50, -25}};

}  // namespace

AudioProcessing* AudioProcessing::Create(int32_t id) {
  return std::make_unique<AudioProcessingImpl>(id).release();
}

void AudioProcessing::Destroy(AudioProcessing* apm) {
  // The unique_ptr deletes the module at the end of the scope through the virtual destructor, and
  // does nothing for null.
  std::unique_ptr<AudioProcessing> doomed(apm);
}

// Members are built in the order of their declaration, whatever the order of this list.
// echoCanceller_ has to be declared ahead of the two echo controls, since both dereference it
// here.
AudioProcessingImpl::AudioProcessingImpl(int32_t id)
    : id_(id),
      echoCanceller_(std::make_unique<EchoCanceller>()),
      echoCancellation_(std::make_unique<EchoCancellationImpl>(crit_, *echoCanceller_)),
      echoControlMobile_(std::make_unique<EchoControlMobileImpl>(crit_, *echoCanceller_)),
      gainControl_(std::make_unique<GainControlImpl>(crit_)),
      highPassFilter_(std::make_unique<HighPassFilterImpl>(crit_)),
      levelEstimator_(std::make_unique<LevelEstimatorImpl>(crit_)),
      noiseSuppression_(std::make_unique<NoiseSuppressionImpl>(crit_)),
      voiceDetection_(std::make_unique<VoiceDetectionImpl>(crit_)) {
  // The row pointers let the multi-channel stages take buffer_ as an array of channels; what they
  // change through channels_ is what WriteBackLocked later reads from buffer_.
  for (int c = 0; c < kMaxChannels; ++c) channels_[c] = buffer_[c];
  std::lock_guard<std::mutex> hold(crit_);
  // The setters return early when the format is unchanged, so the default format would reach the
  // components nowhere else.
  ConfigureLocked(sampleRateHz_, inputChannels_, outputChannels_);
}

// Defined where the component types are complete, as unique_ptr needs that to delete them.
AudioProcessingImpl::~AudioProcessingImpl() = default;

// Gain control goes first because its answer alone can refuse the format; on a refusal the other
// components and the stored format stay as they were. The stages get the output channel count,
// since they run after the fold to mono.
bool AudioProcessingImpl::ConfigureLocked(int rate, int input, int output) {
  if (!gainControl_->SetFormatLocked(rate, output)) return false;
  highPassFilter_->SetFormatLocked(rate);
  voiceDetection_->SetFormatLocked(rate);
  noiseSuppression_->SetFormatLocked(rate, output);
  // With neither echo control enabled, the mobile tail length is taken; CancelEchoLocked chooses
  // again for each frame it handles.
  echoCanceller_->Configure(rate, output,
                            echoCancellation_->EnabledLocked() ? EchoCancellationImpl::kTailMs
                                                               : EchoControlMobileImpl::kTailMs);
  echoControlMobile_->ResetLocked();
  echoCancellation_->ResetMetricsLocked();
  sampleRateHz_ = rate;
  inputChannels_ = input;
  outputChannels_ = output;
  return true;
}

int AudioProcessingImpl::set_sample_rate_hz(int rate) {
  std::lock_guard<std::mutex> hold(crit_);
  if (!SupportedRate(rate)) return kApmBadParameterError;
  // Setting the current rate again must not restart the adaptation, which ConfigureLocked would
  // do.
  if (rate == sampleRateHz_) return kApmNoError;
  return ConfigureLocked(rate, inputChannels_, outputChannels_) ? kApmNoError
                                                                : kApmBadParameterError;
}

int AudioProcessingImpl::sample_rate_hz() const {
  std::lock_guard<std::mutex> hold(crit_);
  return sampleRateHz_;
}

int AudioProcessingImpl::set_num_channels(int input, int output) {
  std::lock_guard<std::mutex> hold(crit_);
  // Two inputs to one output pass and are folded; one input to two outputs is refused, which lets
  // SplitLocked treat one input as one output.
  if (input < 1 || input > kMaxChannels || output < 1 || output > input) {
    return kApmBadParameterError;
  }
  if (input == inputChannels_ && output == outputChannels_) return kApmNoError;
  return ConfigureLocked(sampleRateHz_, input, output) ? kApmNoError : kApmBadParameterError;
}

int AudioProcessingImpl::num_input_channels() const {
  std::lock_guard<std::mutex> hold(crit_);
  return inputChannels_;
}

int AudioProcessingImpl::num_output_channels() const {
  std::lock_guard<std::mutex> hold(crit_);
  return outputChannels_;
}

int AudioProcessingImpl::set_num_reverse_channels(int channels) {
  std::lock_guard<std::mutex> hold(crit_);
  if (channels < 1 || channels > kMaxChannels) return kApmBadParameterError;
  // Needs no reconfiguration: the reverse stream is folded to mono before the canceller sees it.
  reverseChannels_ = channels;
  return kApmNoError;
}

int AudioProcessingImpl::num_reverse_channels() const {
  std::lock_guard<std::mutex> hold(crit_);
  return reverseChannels_;
}

int AudioProcessingImpl::set_stream_delay_ms(int delay) {
  std::lock_guard<std::mutex> hold(crit_);
  if (delay < 0) return kApmBadParameterError;
  // The held value is what the offset is added to: a delay of 700 is kept as 500, and an offset of
  // -100 then gives 400.
  streamDelayMs_ = std::min(delay, kMaxStreamDelayMs);
  return kApmNoError;
}

int AudioProcessingImpl::stream_delay_ms() const {
  std::lock_guard<std::mutex> hold(crit_);
  return streamDelayMs_;
}

void AudioProcessingImpl::set_delay_offset_ms(int offset) {
  std::lock_guard<std::mutex> hold(crit_);
  // Stored as given; the range is applied to the sum in CancelEchoLocked.
  delayOffsetMs_ = offset;
}

int AudioProcessingImpl::delay_offset_ms() const {
  std::lock_guard<std::mutex> hold(crit_);
  return delayOffsetMs_;
}

int AudioProcessingImpl::StartDebugRecording(const char* filename) {
  std::lock_guard<std::mutex> hold(crit_);
  if (filename == nullptr) return kApmNullPointerError;
  // The old file is closed before the new one is opened. With the same name, the old handle could
  // otherwise flush its buffered records into the freshly truncated file.
  debugFile_.reset();
  debugFile_.reset(std::fopen(filename, "wb"));
  if (debugFile_ == nullptr) return kApmFileError;
  const uint8_t header[12] = {'P', 'V', 'A', 'P', 'M', 'D', 'B', 'G', 1, 0, 0, 0};
  if (std::fwrite(header, sizeof(header), 1, debugFile_.get()) != 1) {
    debugFile_.reset();
    return kApmFileError;
  }
  return kApmNoError;
}

int AudioProcessingImpl::StopDebugRecording() {
  std::lock_guard<std::mutex> hold(crit_);
  debugFile_.reset();
  return kApmNoError;
}

void AudioProcessingImpl::RecordLocked(uint8_t kind, const AudioFrame& frame) {
  if (debugFile_ == nullptr) return;
  const int samples = frame.samples_per_channel_ * frame.num_channels_;
  // Sized for the largest frame: 8 header bytes and 2 per sample. The callers run CheckFrameLocked
  // first, which keeps the sample count within this bound.
  uint8_t record[8 + 2 * kMaxChannels * kMaxSamplesPerChannel];
  const uint32_t rate = static_cast<uint32_t>(frame.sample_rate_hz_);
  const uint16_t perChannel = static_cast<uint16_t>(frame.samples_per_channel_);
  record[0] = kind;
  record[1] = static_cast<uint8_t>(frame.num_channels_);
  record[2] = static_cast<uint8_t>(perChannel & 0xFF);
  record[3] = static_cast<uint8_t>(perChannel >> 8);
  // Shifting the bytes out makes the file little-endian on every host: 16000 (0x3E80) is stored as
  // 80 3E 00 00.
  for (int b = 0; b < 4; ++b) record[4 + b] = static_cast<uint8_t>(rate >> (8 * b));
  for (int i = 0; i < samples; ++i) {
    // Taken as unsigned so that the shift works on the bit pattern: -2 becomes 0xFFFE and is
    // stored as FE FF.
    const uint16_t sample = static_cast<uint16_t>(frame.data_[i]);
    record[8 + 2 * i] = static_cast<uint8_t>(sample & 0xFF);
    record[9 + 2 * i] = static_cast<uint8_t>(sample >> 8);
  }
  // A failed write ends the recording rather than leaving a torn file behind the next records.
  if (std::fwrite(record, static_cast<size_t>(8 + 2 * samples), 1, debugFile_.get()) != 1) {
    debugFile_.reset();
  }
}

// Tests in a fixed order, so a frame with several mismatches reports the first one. Null has to
// come first, as the other tests read the frame. The channel count is a parameter because the
// capture and reverse streams differ in it.
int AudioProcessingImpl::CheckFrameLocked(const AudioFrame* frame, int channels) const {
  if (frame == nullptr) return kApmNullPointerError;
  if (frame->sample_rate_hz_ != sampleRateHz_) return kApmBadSampleRateError;
  if (frame->num_channels_ != channels) return kApmBadNumberChannelsError;
  if (frame->samples_per_channel_ != sampleRateHz_ / 100) return kApmBadDataLengthError;
  return kApmNoError;
}

void AudioProcessingImpl::SplitLocked(const AudioFrame& frame) {
  const int count = frame.samples_per_channel_;
  const int16_t* in = frame.data_;
  if (inputChannels_ == 1) {
    std::copy(in, in + count, buffer_[0]);
  } else if (outputChannels_ == 1) {
    for (int i = 0; i < count; ++i) {
      // The operands are promoted to int, so the sum cannot overflow: twice 32767 is 65534, halved
      // to 32767. 100 and 201 give 150.
      buffer_[0][i] = static_cast<int16_t>((in[2 * i] + in[2 * i + 1]) >> 1);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      buffer_[0][i] = in[2 * i];
      buffer_[1][i] = in[2 * i + 1];
    }
  }
}

void AudioProcessingImpl::WriteBackLocked(AudioFrame& frame, int count) const {
  if (outputChannels_ == 1) {
    std::copy(buffer_[0], buffer_[0] + count, frame.data_);
  } else {
    for (int i = 0; i < count; ++i) {
      frame.data_[2 * i] = buffer_[0][i];
      frame.data_[2 * i + 1] = buffer_[1][i];
    }
  }
  // After a fold to mono this is what tells later readers, such as the second debug record, that
  // the frame has one channel.
  frame.num_channels_ = outputChannels_;
}

void AudioProcessingImpl::CancelEchoLocked(int count) {
  const bool full = echoCancellation_->EnabledLocked();
  const double drift = echoCancellation_->TakeStreamDriftLocked(sampleRateHz_);
  // Repeated here because the tail length depends on which echo control is enabled, and that can
  // change between frames without a format change.
  echoCanceller_->Configure(sampleRateHz_, outputChannels_,
                            full ? EchoCancellationImpl::kTailMs : EchoControlMobileImpl::kTailMs);
  // A delay of 60 with an offset of -100 is used as 0.
  const int delayMs = std::clamp(streamDelayMs_ + delayOffsetMs_, 0, kMaxStreamDelayMs);
  echoCanceller_->ProcessCapture(channels_, outputChannels_, count, delayMs, full ? drift : 0.0);
  if (full) return;
  for (int c = 0; c < outputChannels_; ++c) {
    // Measured after the echo is removed but before noise suppression lowers the background that
    // the comfort noise is to imitate.
    echoControlMobile_->MeasureBackgroundLocked(c, channels_[c], count);
  }
}

// Mean square of the first channel only; a constant 1000 gives 1000000. The sum is a double
// because a full-scale frame would overflow an int.
double AudioProcessingImpl::ChannelPowerLocked(int count) const {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += static_cast<double>(buffer_[0][i]) * buffer_[0][i];
  return count > 0 ? sum / count : 0.0;
}

int AudioProcessingImpl::ProcessStream(AudioFrame* frame) {
  std::lock_guard<std::mutex> hold(crit_);
  const int error = CheckFrameLocked(frame, inputChannels_);
  if (error != kApmNoError) return error;
  RecordLocked(1, *frame);
  // The chain is a separate method so that the processed frame is recorded whichever way it
  // returns, also after a gain error. One lock covers both records and the work between them.
  const int result = ProcessStreamLocked(frame);
  RecordLocked(2, *frame);
  return result;
}

int AudioProcessingImpl::ProcessStreamLocked(AudioFrame* frame) {
  const int count = frame->samples_per_channel_;
  // Has to see the samples before a filter or the fold changes them, since clipping shows only
  // there. A stereo frame at 16000 Hz passes 320 samples.
  gainControl_->AnalyzeCaptureLocked(frame->data_, count * inputChannels_);

  const bool full = echoCancellation_->EnabledLocked();
  const bool mobile = echoControlMobile_->EnabledLocked();
  // Splitting is skipped when no stage needs separate channels; gain control and level estimation
  // work on the interleaved frame. Differing channel counts force this path, because the fold
  // happens in SplitLocked.
  const bool perChannel = highPassFilter_->EnabledLocked() || full || mobile ||
                          noiseSuppression_->EnabledLocked() ||
                          voiceDetection_->EnabledLocked() || inputChannels_ != outputChannels_;
  if (perChannel) {
    SplitLocked(*frame);
    if (highPassFilter_->EnabledLocked()) {
      for (int c = 0; c < outputChannels_; ++c) {
        highPassFilter_->ProcessCaptureLocked(c, channels_[c], count);
      }
    }
    NoiseSuppressionImpl::ResidualEcho residual;
    const bool measuring = echoCancellation_->MeasuringLocked();
    EchoMetrics::FramePowers powers{};
    // The powers are taken at fixed points of the chain: here after the high-pass filter, then
    // after the linear canceller, then after noise suppression.
    if (measuring) powers.near = ChannelPowerLocked(count);
    if (full || mobile) {
      CancelEchoLocked(count);
      if (measuring) powers.linear = ChannelPowerLocked(count);
      const Suppression levels =
          full ? kFullSuppression[echoCancellation_->SuppressionLevelLocked()]
               : kMobileSuppression[echoControlMobile_->RoutingModeLocked()];
      // The noise suppressor also takes down the echo the canceller leaves, so it gets the
      // canceller's state, read after this frame was processed, and the two suppression depths.
      for (int c = 0; c < outputChannels_; ++c) residual.filters[c] = echoCanceller_->State(c);
      residual.suppressionDb = levels.alone;
      residual.activeSuppressionDb = levels.whileTalking;
    } else {
      // The result is dropped, but the call keeps both branches alike: a frame on this path takes
      // the drift exactly once.
      echoCancellation_->TakeStreamDriftLocked(sampleRateHz_);
    }
    // Called whatever the noise suppressor's own switch says, because residual echo is handled
    // here too; null tells it that no echo control is on.
    noiseSuppression_->ProcessCaptureLocked(channels_, outputChannels_, count,
                                            full || mobile ? &residual : nullptr);
    if (measuring) {
      powers.output = ChannelPowerLocked(count);
      const int16_t* far = echoCanceller_->MatchedFar();
      double farSum = 0;
      for (int i = 0; i < count; ++i) farSum += static_cast<double>(far[i]) * far[i];
      powers.far = farSum / count;
      // The second argument is samples per millisecond, 16 at 16000 Hz.
      echoCancellation_->MeasureLocked(powers, sampleRateHz_ / 1000);
    }
    if (mobile) {
      for (int c = 0; c < outputChannels_; ++c) {
        // Comes after noise suppression, which would otherwise take the added noise down again,
        // and needs the background gain from that step.
        echoControlMobile_->FillComfortNoiseLocked(c, channels_[c], count,
                                                   noiseSuppression_->BackgroundGainLocked());
      }
    }
    if (voiceDetection_->EnabledLocked()) {
      // Judged on the first channel after cleaning. With voice detection off, the frame keeps the
      // activity it came with.
      frame->vad_activity_ = voiceDetection_->ProcessCaptureLocked(channels_[0], count)
                                 ? AudioFrame::kVadActive
                                 : AudioFrame::kVadPassive;
    }
    WriteBackLocked(*frame, count);
  }
  // Works on the frame itself, which by now has the output channel count. An error skips level
  // estimation but leaves the earlier stages' changes in the frame.
  const int gainError = gainControl_->ProcessCaptureLocked(frame->data_, count);
  if (gainError != kApmNoError) return gainError;
  if (levelEstimator_->EnabledLocked()) {
    levelEstimator_->ProcessCaptureLocked(frame->data_, count * outputChannels_);
  }
  return kApmNoError;
}

int AudioProcessingImpl::AnalyzeReverseStream(const AudioFrame* frame) {
  std::lock_guard<std::mutex> hold(crit_);
  const int error = CheckFrameLocked(frame, reverseChannels_);
  if (error != kApmNoError) return error;
  // Recorded before the fold, so the file holds the frame with its own channels.
  RecordLocked(0, *frame);
  const int count = frame->samples_per_channel_;
  if (reverseChannels_ == 1) {
    echoCanceller_->AnalyzeRender(frame->data_, count);
    return kApmNoError;
  }
  // A local buffer, because the caller's frame is const and buffer_ belongs to the capture path.
  int16_t mono[kMaxSamplesPerChannel];
  for (int i = 0; i < count; ++i) {
    mono[i] = static_cast<int16_t>((frame->data_[2 * i] + frame->data_[2 * i + 1]) >> 1);
  }
  echoCanceller_->AnalyzeRender(mono, count);
  return kApmNoError;
}

// The component getters take no lock: the pointers are set in the constructor and the code here
// does not reassign them.
EchoCancellation* AudioProcessingImpl::echo_cancellation() const {
  return echoCancellation_.get();
}

EchoControlMobile* AudioProcessingImpl::echo_control_mobile() const {
  return echoControlMobile_.get();
}

GainControl* AudioProcessingImpl::gain_control() const { return gainControl_.get(); }

HighPassFilter* AudioProcessingImpl::high_pass_filter() const { return highPassFilter_.get(); }

LevelEstimator* AudioProcessingImpl::level_estimator() const { return levelEstimator_.get(); }

NoiseSuppression* AudioProcessingImpl::noise_suppression() const {
  return noiseSuppression_.get();
}

VoiceDetection* AudioProcessingImpl::voice_detection() const { return voiceDetection_.get(); }

}  // namespace tessaromedia
