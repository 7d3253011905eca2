/*
 * Turns the capture of the virtual audio device into a sound file, driven by the clock and not by
 * a thread of its own. recorderWithURL checks the settings, record opens a writer and notes the
 * start time, and pull later works out how many frames are due, captures them and writes them.
 * Pulling happens only in currentTime, stop and the destructor, so the file lags behind the clock
 * until one of them runs.
 */
#include "platform/media/AVAudioRecorder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/VirtualAudioDevice.h"

namespace platform {

namespace {

constexpr const char* kLogSubject = "AVAudioRecorder";
constexpr int kMaxSampleRate = 48000;
constexpr int kMaxChannels = 2;
constexpr int kBitDepth = 16;
// Bounds the buffers however long the gap between pulls was: 70 s at 48000 Hz is 3360000 frames,
// written in 840 chunks.
constexpr size_t kPullFrames = 4000;

std::mutex g_factoryLock;
AudioRecordingWriterFactory g_factory;  // Guarded by g_factoryLock.

// The factory runs with g_factoryLock held, so it must not call setWriterFactory itself.
std::unique_ptr<AudioRecordingWriter> newWriter() {
  std::lock_guard<std::mutex> hold(g_factoryLock);
  return g_factory ? g_factory() : nullptr;
}

// Fractions are cut off (44100.7 gives 44100), and a value of another type, such as the string
// "48000", counts as absent.
int64_t setting(const nlohmann::json& settings, const char* key, int64_t fallback) {
  auto found = settings.find(key);
  if (found == settings.end()) return fallback;
  if (found->is_number()) return found->get<int64_t>();
  if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
  return fallback;
}

}  // namespace

std::shared_ptr<AVAudioRecorder> AVAudioRecorder::recorderWithURL(const std::string& path,
                                                                  const nlohmann::json& settings,
                                                                  std::string* error) {
  auto refuse = [error](const char* why) -> std::shared_ptr<AVAudioRecorder> {
    if (error) *error = why;
    return nullptr;
  };
  if (!settings.is_object() && !settings.is_null()) return refuse("the settings are no dictionary");
  const nlohmann::json none = nlohmann::json::object();
  // Null settings act as an empty object, which gives 44100 Hz mono.
  const nlohmann::json& given = settings.is_object() ? settings : none;
  if (path.empty()) return refuse("no file to record into");
  if (setting(given, AVFormatIDKey, kAudioFormatLinearPCM) != kAudioFormatLinearPCM) {
    return refuse("only linear PCM can be recorded");
  }
  const int64_t rate = setting(given, AVSampleRateKey, 44100);
  const int64_t channels = setting(given, AVNumberOfChannelsKey, 1);
  // Checked as 64-bit values, so the casts to int below cannot lose anything.
  if (rate <= 0 || rate > kMaxSampleRate) return refuse("unsupported sample rate");
  if (channels < 1 || channels > kMaxChannels) return refuse("unsupported channel count");
  if (setting(given, AVLinearPCMBitDepthKey, kBitDepth) != kBitDepth) {
    return refuse("only 16-bit samples can be recorded");
  }
  if (setting(given, AVLinearPCMIsBigEndianKey, 0) != 0) {
    return refuse("a WAV file holds little-endian samples");
  }
  if (setting(given, AVLinearPCMIsFloatKey, 0) != 0) {
    Log::debug(kLogSubject, "16-bit samples are recorded as integers");
  }
  return std::make_shared<AVAudioRecorder>(path, static_cast<int>(rate),
                                           static_cast<int>(channels));
}

void AVAudioRecorder::setWriterFactory(AudioRecordingWriterFactory factory) {
  std::lock_guard<std::mutex> hold(g_factoryLock);
  g_factory = std::move(factory);
}

AVAudioRecorder::AVAudioRecorder(std::string path, int sampleRate, int channels)
    : path_(std::move(path)), sampleRate_(sampleRate), channels_(channels) {}

AVAudioRecorder::~AVAudioRecorder() {
  // Saves the sound due since the last pull; the delegate hears nothing on this path.
  if (recording_) pull();
  if (writer_) writer_->close();
}

bool AVAudioRecorder::prepareToRecord() {
  if (recording_) return true;
  // A file prepared earlier is closed and opened anew, which also happens when record follows
  // prepareToRecord.
  if (writer_) writer_->close();
  writer_ = newWriter();
  if (!writer_) {
    Log::error(kLogSubject, "no sound file writer is installed");
    return false;
  }
  if (!writer_->open(path_, sampleRate_, channels_)) {
    writer_.reset();
    Log::warning(kLogSubject, "cannot write " + path_);
    return false;
  }
  return true;
}

bool AVAudioRecorder::record() {
  if (recording_) return true;
  if (!prepareToRecord()) return false;
  recording_ = true;
  // Taken after the file is open, so the time spent opening it is not recorded.
  started_ = Clock::current().now();
  framesWritten_ = 0;
  return true;
}

bool AVAudioRecorder::pull() {
  const auto elapsed = Clock::current().now() - started_;
  // The total owed since the start, not since the last pull, so rounding never adds up: 1.5 s at
  // 44100 Hz is 66150 frames, less those already written.
  const auto due =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
                            sampleRate_ / 1000000);
  std::vector<int16_t> mono;
  std::vector<int16_t> interleaved;
  while (framesWritten_ < due) {
    const size_t frames =
        static_cast<size_t>(std::min<uint64_t>(kPullFrames, due - framesWritten_));
    mono.resize(frames);
    media::VirtualAudioDevice::shared().Capture(mono.data(), static_cast<uint32_t>(frames),
                                                sampleRate_);
    interleaved.resize(frames * static_cast<size_t>(channels_));
    for (size_t i = 0; i < frames; ++i) {
      // Two channels turn the samples a, b into a, a, b, b.
      std::fill_n(interleaved.begin() + static_cast<std::ptrdiff_t>(i * channels_), channels_,
                  mono[i]);
    }
    if (!writer_->write(interleaved.data(), frames)) return false;
    framesWritten_ += frames;
  }
  return true;
}

void AVAudioRecorder::stop() {
  if (!recording_) return;
  // Cleared before any callback, so a delegate that calls stop or currentTime from the error
  // report returns early. pull does not look at this flag.
  recording_ = false;
  bool written = pull();
  // close stands first so that it runs even when the last pull failed.
  written = writer_->close() && written;
  writer_.reset();
  if (!written) reportEncodeError("cannot write " + path_);
  // The task must not keep the recorder alive; if the recorder or its delegate is gone by then,
  // nobody is told.
  std::weak_ptr<AVAudioRecorder> weak = weak_from_this();
  RunLoop::main().post([weak, written] {
    auto self = weak.lock();
    auto listener = self ? self->delegate.lock() : nullptr;
    if (listener) listener->audioRecorderDidFinishRecording(*self, written);
  });
}

bool AVAudioRecorder::deleteRecording() {
  if (recording_) stop();
  if (writer_) {
    writer_->close();
    writer_.reset();
  }
  std::error_code error;
  // The error_code overload reports failure by returning false instead of throwing.
  return std::filesystem::remove(path_, error);
}

// Looking at the time also writes the sound due; the result counts written frames, so 66150 at
// 44100 Hz is 1.5.
double AVAudioRecorder::currentTime() {
  if (!recording_) return 0;
  if (!pull()) reportEncodeError("cannot write " + path_);
  return static_cast<double>(framesWritten_) / sampleRate_;
}

void AVAudioRecorder::reportEncodeError(const std::string& error) {
  Log::warning(kLogSubject, error);
  if (auto listener = delegate.lock()) listener->audioRecorderEncodeErrorDidOccur(*this, error);
}

}  // namespace platform
