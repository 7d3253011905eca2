#pragma once

#include <cstdint>

// The component interfaces come with the module, so that a caller of a component getter needs
// this header only.
#include "module/audio_processing/aec/EchoCancellation.h"
#include "module/audio_processing/aec/EchoControlMobile.h"
#include "module/audio_processing/agc/AudioProcessingErrors.h"
#include "module/audio_processing/agc/GainControl.h"
#include "module/audio_processing/main/source/HighPassFilter.h"
#include "module/audio_processing/main/source/LevelEstimator.h"
#include "module/audio_processing/main/source/VoiceDetection.h"
#include "module/audio_processing/ns/NoiseSuppression.h"

namespace tessaromedia {

class AudioFrame;

// The audio processing layer of the media engine: cleans captured speech (the "near end") in
// 10 ms frames before it is encoded, and learns the played-out signal (the "far end", the reverse
// stream) that the echo control must remove from the capture.
//
// One stream format at a time: 8000, 16000 or 32000 Hz; the capture stream has 1 or 2 input
// channels and 1 or 2 output channels, no more outputs than inputs (two inputs to one output
// folds the channels to mono first); the reverse stream has 1 or 2 channels, folded to mono.
//
// Per 10 ms capture frame, in this order, each only while its component is enabled: high-pass
// filter, echo control (the full canceller or the mobile one, never both), noise suppression,
// voice detection (which sets the frame's VAD activity), gain control, level estimation.
//
// Components start disabled. Settings and frames may come from different threads (the capture
// thread, the render thread and API threads): every call takes the module's lock, so a setting
// takes effect from the next frame. The caller owns the module (Destroy or delete).
class AudioProcessing {
 public:
  // A new module with the default settings (16000 Hz, one channel everywhere, components off),
  // or null. `id` only labels the module.
  static AudioProcessing* Create(int32_t id);
  // Deletes a module; null is ignored.
  static void Destroy(AudioProcessing* apm);

  virtual ~AudioProcessing() = default;

  // The rate of both streams: 8000, 16000 or 32000 Hz, else kApmBadParameterError. A new rate
  // restarts the components' adaptation (their settings stay).
  virtual int set_sample_rate_hz(int rate) = 0;
  virtual int sample_rate_hz() const = 0;
  // Capture channels: input 1 or 2, output 1..input; else kApmBadParameterError.
  virtual int set_num_channels(int input, int output) = 0;
  virtual int num_input_channels() const = 0;
  virtual int num_output_channels() const = 0;
  // Reverse-stream channels, 1 or 2; else kApmBadParameterError.
  virtual int set_num_reverse_channels(int channels) = 0;
  virtual int num_reverse_channels() const = 0;

  // Runs the enabled components over one capture frame in place; the frame leaves with the
  // output channel count. kApmNullPointerError, kApmBadSampleRateError,
  // kApmBadNumberChannelsError or kApmBadDataLengthError (frame untouched) for a frame that does
  // not match the stream format.
  virtual int ProcessStream(AudioFrame* frame) = 0;
  // Hands one played-out frame to the echo control; the frame is not changed. The same format
  // errors as ProcessStream (against the reverse channel count). Kept even while echo control is
  // off, so that it starts with history when switched on.
  virtual int AnalyzeReverseStream(const AudioFrame* frame) = 0;

  // The delay, in ms, between a far-end frame handed to AnalyzeReverseStream and its echo in the
  // capture frame handed to the next ProcessStream (playout plus capture buffering). 0..500;
  // kApmBadParameterError for a negative delay (the last one stays), larger ones are taken as 500.
  virtual int set_stream_delay_ms(int delay) = 0;
  virtual int stream_delay_ms() const = 0;
  // Added to every stream delay the echo control uses (ms, may be negative; the sum is held to
  // 0..500). Default 0. It stays when the stream delay changes.
  virtual void set_delay_offset_ms(int offset) = 0;
  virtual int delay_offset_ms() const = 0;

  // Debug recording: every frame the module is given from now on is appended to `filename`
  // (created or truncated), until StopDebugRecording or another start. The file is little-endian:
  // the 8 bytes "PVAPMDBG", a uint32 version (1), then one record per frame: a uint8 kind (0 the
  // reverse stream's frame, 1 a capture frame as given, 2 the same capture frame as processed), a
  // uint8 channel count, a uint16 samples per channel, a uint32 sample rate (Hz) and the
  // interleaved int16 samples. Frames refused for their format are not recorded.
  // kApmNullPointerError for a null name, kApmFileError when the file cannot be created (a
  // recording going on stops either way).
  virtual int StartDebugRecording(const char* filename) = 0;
  // Closes the file; kApmNoError also when none was being recorded.
  virtual int StopDebugRecording() = 0;

  // The components; owned by the module, valid while it lives.
  virtual EchoCancellation* echo_cancellation() const = 0;
  virtual EchoControlMobile* echo_control_mobile() const = 0;
  virtual GainControl* gain_control() const = 0;
  virtual HighPassFilter* high_pass_filter() const = 0;
  virtual LevelEstimator* level_estimator() const = 0;
  virtual NoiseSuppression* noise_suppression() const = 0;
  virtual VoiceDetection* voice_detection() const = 0;
};

}  // namespace tessaromedia
