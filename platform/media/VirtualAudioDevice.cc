#include "platform/media/VirtualAudioDevice.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/foundation/Clock.h"

namespace platform::media {
namespace {

// Runs the unit's cycles at the pace of the installed clock.
class VirtualBackend final : public AudioUnitBackend, private Clock::Listener {
 public:
  explicit VirtualBackend(VirtualAudioDevice& device) : device_(device) {}
  ~VirtualBackend() override { Stop(); }

  bool Start(double sampleRate, uint32_t frames, Cycle cycle, void* unit) override {
    Stop();
    sampleRate_ = sampleRate;
    frames_ = frames;
    cycle_ = cycle;
    unit_ = unit;
    stop_ = false;
    captured_.assign(frames, 0);
    played_.assign(frames, 0);
    start_ = Clock::current().now();
    setSessionIoBufferDuration(static_cast<float>(frames / sampleRate));
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Clock::Listener
  void clockAdvanced() override {
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
    wake_.notify_all();
  }

  void Run() {
    pthread_setname_np(pthread_self(), "VirtualAudioIO");
    const auto period = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(frames_ / sampleRate_));
    const Clock::TimePoint start = start_;
    for (uint64_t cycle = 1;; ++cycle) {
      const Clock::TimePoint due = start + period * static_cast<int64_t>(cycle);
      if (!WaitUntil(due)) return;
      device_.Capture(captured_.data(), frames_, sampleRate_);
      cycle_(unit_, captured_.data(), played_.data(), frames_);
      device_.Played(played_.data(), frames_);
    }
  }

  // False when stopped first.
  bool WaitUntil(Clock::TimePoint due) {
    for (;;) {
      Clock& clock = Clock::addListenerToCurrent(*this);
      // Read before taking lock_: an advance holds the clock's lock while it tells the listener,
      // which takes lock_. An advance after this reading sets woken_, so it is not missed.
      const bool reached = clock.now() >= due;
      {
        std::unique_lock<std::mutex> hold(lock_);
        if (stop_) {
          hold.unlock();
          clock.removeListener(*this);
          return false;
        }
        if (!reached && !woken_) {
          if (auto real = clock.realWakeTime(due)) {
            wake_.wait_until(hold, *real);
          } else {
            wake_.wait(hold);
          }
        }
        woken_ = false;
      }
      clock.removeListener(*this);
      if (reached) return true;
    }
  }

  VirtualAudioDevice& device_;
  double sampleRate_ = 16000;
  uint32_t frames_ = 0;
  Cycle cycle_ = nullptr;
  void* unit_ = nullptr;
  Clock::TimePoint start_;         // the clock's time at Start
  std::vector<int16_t> captured_;  // I/O thread only while running
  std::vector<int16_t> played_;    // I/O thread only while running
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;   // Guarded by lock_.
  bool woken_ = false;  // Guarded by lock_.
  std::thread thread_;
};

}  // namespace

VirtualAudioDevice& VirtualAudioDevice::shared() {
  static VirtualAudioDevice device;
  return device;
}

void VirtualAudioDevice::setFramesPerCallback(uint32_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  framesPerCallback_ = frames;
}

uint32_t VirtualAudioDevice::framesPerCallback() const {
  std::lock_guard<std::mutex> hold(lock_);
  return framesPerCallback_;
}

void VirtualAudioDevice::setSine(double hz, double amplitude) {
  std::lock_guard<std::mutex> hold(lock_);
  source_ = Source::Sine;
  sineHz_ = hz;
  sineAmplitude_ = amplitude;
  sourcePosition_ = 0;
}

void VirtualAudioDevice::setSourceSamples(std::vector<int16_t> samples) {
  std::lock_guard<std::mutex> hold(lock_);
  source_ = Source::Samples;
  sourceSamples_ = std::move(samples);
  sourcePosition_ = 0;
}

bool VirtualAudioDevice::setSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  setSourceSamples(std::move(samples));
  return true;
}

void VirtualAudioDevice::setLoopback() {
  std::lock_guard<std::mutex> hold(lock_);
  source_ = Source::Loopback;
}

bool VirtualAudioDevice::setSinkFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::lock_guard<std::mutex> hold(lock_);
  sinkPath_ = path;
  return true;
}

std::vector<int16_t> VirtualAudioDevice::played() const {
  std::lock_guard<std::mutex> hold(lock_);
  return played_;
}

void VirtualAudioDevice::setLatencies(float inputSeconds, float outputSeconds, double unitSeconds) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    unitLatency_ = unitSeconds;
  }
  setSessionHardwareLatencies(inputSeconds, outputSeconds);
}

double VirtualAudioDevice::unitLatency() const {
  std::lock_guard<std::mutex> hold(lock_);
  return unitLatency_;
}

void VirtualAudioDevice::setRenderBufferShort(bool shortBuffer) {
  std::lock_guard<std::mutex> hold(lock_);
  renderBufferShort_ = shortBuffer;
}

bool VirtualAudioDevice::renderBufferShort() const {
  std::lock_guard<std::mutex> hold(lock_);
  return renderBufferShort_;
}

uint64_t VirtualAudioDevice::cycles() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cycles_;
}

bool VirtualAudioDevice::waitForCycles(uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return cycled_.wait_for(hold, limit, [&] { return cycles_ >= count; });
}

void VirtualAudioDevice::resetForTest() {
  std::lock_guard<std::mutex> hold(lock_);
  framesPerCallback_ = 0;
  source_ = Source::Sine;
  sineHz_ = 440.0;
  sineAmplitude_ = 8000.0;
  sourcePosition_ = 0;
  sourceSamples_.clear();
  lastPlayed_.clear();
  played_.clear();
  sinkPath_.clear();
  unitLatency_ = 0.0;
  renderBufferShort_ = false;
  cycles_ = 0;
}

std::unique_ptr<AudioUnitBackend> VirtualAudioDevice::CreateBackend() {
  return std::make_unique<VirtualBackend>(*this);
}

void VirtualAudioDevice::Capture(int16_t* samples, uint32_t frames, double sampleRate) {
  std::lock_guard<std::mutex> hold(lock_);
  for (uint32_t i = 0; i < frames; ++i) {
    const uint64_t n = sourcePosition_ + i;
    switch (source_) {
      case Source::Sine:
        samples[i] = static_cast<int16_t>(
            std::lround(sineAmplitude_ * std::sin(2.0 * M_PI * sineHz_ * n / sampleRate)));
        break;
      case Source::Samples:
        samples[i] = n < sourceSamples_.size() ? sourceSamples_[n] : 0;
        break;
      case Source::Loopback:
        samples[i] = i < lastPlayed_.size() ? lastPlayed_[i] : 0;
        break;
    }
  }
  sourcePosition_ += frames;
}

void VirtualAudioDevice::Played(const int16_t* samples, uint32_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  lastPlayed_.assign(samples, samples + frames);
  played_.insert(played_.end(), samples, samples + frames);
  if (!sinkPath_.empty()) {
    std::ofstream out(sinkPath_, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(samples), frames * sizeof(int16_t));
  }
  ++cycles_;
  cycled_.notify_all();
}

}  // namespace platform::media
