/*
 * Simulates a sound card in software, paced by the installed clock. While a unit runs, its
 * VirtualBackend thread fills the input from the chosen source, calls the unit's cycle and hands
 * the output to `Played`, which mixes in the added sounds and records the result. With sounds but
 * no unit, a backend without a cycle, the drive, calls `PlaySounds` instead. `lock_` guards the
 * device's state and `driveLock_` the drive's starts and stops. Where both are needed,
 * `driveLock_` comes first, and `lock_` is never held while a backend's thread is joined, because
 * that thread takes it.
 */
#include "platform/media/VirtualAudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ClockInstalls.h"
#include "platform/media/AudioIoPriority.h"
#include "platform/media/ClockWaiter.h"

namespace platform::media {
namespace {

// Runs the unit's cycles at the pace of the installed clock; without a unit (cycle null), the
// device's sound drive, until it has nothing to play or the clock it started on is replaced.
class VirtualBackend final : public AudioUnitBackend {
 public:
  explicit VirtualBackend(VirtualAudioDevice& device) : device_(device) {}
  ~VirtualBackend() override { Stop(); }

  // The old thread is joined before any field changes, and the new one is created after all are
  // set, so `Run` reads them without a lock. `frames` must give a period above zero, since the
  // drive divides by it.
  bool Start(double sampleRate, uint32_t frames, Cycle cycle, void* unit) override {
    Stop();
    sampleRate_ = sampleRate;
    frames_ = frames;
    cycle_ = cycle;
    unit_ = unit;
    waiter_.start();
    captured_.assign(frames, 0);
    played_.assign(frames, 0);
    // Taken on the caller's thread, so the first cycle is due one period after Start, however late
    // the new thread gets to run.
    start_ = Clock::current().now();
    if (cycle) {
      setSessionIoBufferDuration(static_cast<float>(frames / sampleRate));
      device_.UnitStarted();
      // Stays false for the drive. Its Stop then never calls `UnitStopped`, which would lock
      // `driveLock_` while the device already holds it.
      unitRunning_ = true;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  // May be called repeatedly, but not from the I/O thread, which cannot join itself. The waiter is
  // stopped first so that a thread waiting for its next cycle wakes and the join can finish.
  void Stop() override {
    waiter_.stop();
    if (thread_.joinable()) thread_.join();
    if (unitRunning_) {
      unitRunning_ = false;
      device_.UnitStopped();
    }
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "VirtualAudioIO");
    // The cycles run as a sound card's I/O thread does.
    RunAtAudioIoPriority();
    const auto period = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(frames_ / sampleRate_));
    const Clock::TimePoint start = start_;
    for (uint64_t cycle = 1;; ++cycle) {
      // Counted from the start rather than from the last cycle, so one late cycle does not delay
      // those after it. With 160 frames at 16000 Hz, cycle 3 is due 30 ms after the start.
      const Clock::TimePoint due = start + period * static_cast<int64_t>(cycle);
      Clock::TimePoint now;
      if (!WaitUntil(due, now)) return;
      if (!cycle_) {
        // Like a sound card, the drive skips a backlog (a jump of the clock) rather than racing
        // through it.
        const Clock::Duration behind = now - due;
        // With a 10 ms period, cycle 1 seen 2500 ms late moves the count to 251, and the loop's
        // increment to 252, due 10 ms after now. A unit's cycles are not skipped; they run back to
        // back until they have caught up.
        if (behind > std::chrono::seconds(1)) cycle += behind / period;
        if (!device_.PlaySounds(frames_)) return;
        continue;
      }
      device_.CycleRanLate(std::chrono::duration_cast<std::chrono::microseconds>(now - due));
      // Capture comes before `Played`, so in loopback the unit hears the output of the cycle
      // before.
      device_.Capture(captured_.data(), frames_, sampleRate_);
      cycle_(unit_, captured_.data(), played_.data(), frames_);
      device_.Played(played_.data(), frames_);
    }
  }

  // False when stopped first, and for the drive when the clock was replaced: its times belong
  // to that clock, which may be gone.
  bool WaitUntil(Clock::TimePoint due, Clock::TimePoint& now) {
    return waiter_.waitUntil(due, now, /*stopWhenClockReplaced=*/!cycle_);
  }

  VirtualAudioDevice& device_;
  double sampleRate_ = 16000;
  uint32_t frames_ = 0;
  Cycle cycle_ = nullptr;
  void* unit_ = nullptr;
  Clock::TimePoint start_;         // the clock's time at Start
  std::vector<int16_t> captured_;  // I/O thread only while running
  std::vector<int16_t> played_;    // I/O thread only while running
  ClockWaiter waiter_;
  bool unitRunning_ = false;
  std::thread thread_;
};

}  // namespace

VirtualAudioDevice& VirtualAudioDevice::shared() {
  // The system clock is made first so that it outlives the device: a drive still running at exit
  // reads it until the device's end stops it.
  Clock::system();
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

// Reads the file as bare little-endian 16-bit samples: bytes 0x34 0x12 become 0x1234, and an odd
// last byte is dropped. A file that cannot be opened leaves the source as it was.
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

// Empties the file now, because `MixAndRecord` only appends. On failure the former sink stays in
// use.
bool VirtualAudioDevice::setSinkFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::lock_guard<std::mutex> hold(lock_);
  sinkPath_ = path;
  return true;
}

std::vector<int16_t> VirtualAudioDevice::played() const {
  std::lock_guard<std::mutex> hold(lock_);
  // `played_` may hold up to two windows between trims; callers get at most the newest one.
  const size_t from = played_.size() > kPlayedWindow ? played_.size() - kPlayedWindow : 0;
  return std::vector<int16_t>(played_.begin() + static_cast<std::ptrdiff_t>(from), played_.end());
}

uint64_t VirtualAudioDevice::playedCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return playedCount_;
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

std::chrono::microseconds VirtualAudioDevice::longestLateCycle() const {
  std::lock_guard<std::mutex> hold(lock_);
  return longestLateCycle_;
}

void VirtualAudioDevice::CycleRanLate(std::chrono::microseconds late) {
  std::lock_guard<std::mutex> hold(lock_);
  // Reported by unit cycles only; the drive's delays are not counted.
  longestLateCycle_ = std::max(longestLateCycle_, late);
}

// `limit` is real time, not time of the installed clock. A count already reached returns true at
// once.
bool VirtualAudioDevice::waitForCycles(uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return cycled_.wait_for(hold, limit, [&] { return cycles_ >= count; });
}

// The drive is stopped before `lock_` is taken, as its thread may need that lock to finish.
// `units_` is kept because running units will still count themselves out, and `nextSound_` is kept
// so that old ids are not given out again.
void VirtualAudioDevice::resetForTest() {
  std::lock_guard<std::mutex> driving(driveLock_);
  if (drive_) drive_->Stop();
  std::lock_guard<std::mutex> hold(lock_);
  sounds_.clear();
  driving_ = false;
  framesPerCallback_ = 0;
  source_ = Source::Sine;
  sineHz_ = 440.0;
  sineAmplitude_ = 8000.0;
  sourcePosition_ = 0;
  sourceSamples_.clear();
  lastPlayed_.clear();
  played_.clear();
  playedCount_ = 0;
  sinkPath_.clear();
  unitLatency_ = 0.0;
  renderBufferShort_ = false;
  cycles_ = 0;
  longestLateCycle_ = std::chrono::microseconds{0};
  capturedFrames_ = 0;
}

std::unique_ptr<AudioUnitBackend> VirtualAudioDevice::CreateBackend() {
  return std::make_unique<VirtualBackend>(*this);
}

// `sourcePosition_` carries over between calls, so a sine goes on without a jump in phase: 1000 Hz
// at 16000 Hz peaks at n = 4, wherever the blocks are split. Samples play once and are followed by
// silence. Loopback repeats the last mixed block, filled up with zeros if that was shorter.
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
  capturedFrames_ += frames;
  cycled_.notify_all();
}

uint64_t VirtualAudioDevice::capturedFrames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return capturedFrames_;
}

// The count rises before the unit's cycle has handled those frames; `waitForCycles` waits until
// the output is recorded as well.
bool VirtualAudioDevice::waitForCaptured(uint64_t frames, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return cycled_.wait_for(hold, limit, [&] { return capturedFrames_ >= frames; });
}

// `loops` counts the repeats after the first playing: 0 plays once, 2 plays three times, and a
// negative value repeats until the sound is removed. Without samples or a rate the id is still
// used up, but no sound belongs to it.
uint64_t VirtualAudioDevice::addSound(std::vector<int16_t> samples, uint32_t sampleRate, int loops,
                                      float volume) {
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = nextSound_++;
    if (samples.empty() || sampleRate == 0) return id;
    sounds_.push_back(Sound{id, std::move(samples), sampleRate / kSoundRate, loops, volume});
  }
  // Called after `lock_` is released, since it takes `driveLock_` first and then `lock_` itself.
  StartDriveIfIdle();
  return id;
}

uint64_t VirtualAudioDevice::addStream(uint32_t sampleRate, float volume) {
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = nextSound_++;
    if (sampleRate == 0) return id;
    Sound stream{id, {}, sampleRate / kSoundRate, 0, volume};
    // An open stream is not dropped when it runs dry. It stays, and keeps the drive running on
    // silence, until it is removed.
    stream.open = true;
    sounds_.push_back(std::move(stream));
  }
  StartDriveIfIdle();
  return id;
}

void VirtualAudioDevice::appendToSound(uint64_t sound, const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  for (Sound& each : sounds_) {
    if (each.id != sound || !each.open) continue;
    // What has sounded goes, so a long stream holds only what is still to come.
    const size_t done = std::min(each.samples.size(), static_cast<size_t>(each.position));
    each.samples.erase(each.samples.begin(), each.samples.begin() + done);
    // Keeps the fraction, so resampling goes on in step: at position 2.5, two samples are erased
    // and 0.5 remains. Ids that are unknown or not streams are ignored.
    each.position -= static_cast<double>(done);
    each.samples.insert(each.samples.end(), samples, samples + count);
  }
}

void VirtualAudioDevice::setSoundVolume(uint64_t sound, float volume) {
  std::lock_guard<std::mutex> hold(lock_);
  for (Sound& each : sounds_) {
    if (each.id == sound) each.volume = volume;
  }
}

void VirtualAudioDevice::removeSound(uint64_t sound) {
  // Held to the end so that no new drive can start between clearing `driving_` and the Stop below.
  std::lock_guard<std::mutex> driving(driveLock_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(sounds_, [&](const Sound& each) { return each.id == sound; });
    if (!sounds_.empty() || !driving_) return;
    driving_ = false;
  }
  // Nothing left: the drive ends now rather than waiting on the clock.
  drive_->Stop();
}

bool VirtualAudioDevice::waitForPlayed(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(lock_);
  return cycled_.wait_for(hold, limit, [&] { return playedCount_ >= count; });
}

// Does nothing while a unit runs, because the unit's own cycles play the sounds. Callers must hold
// neither lock.
void VirtualAudioDevice::StartDriveIfIdle() {
  std::lock_guard<std::mutex> driving(driveLock_);
  uint32_t frames = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A drive on a clock that was replaced since has ended or ends at its next look; a new one
    // starts on the installed clock.
    const bool sameClock = driveInstalls_ == clockInstalls();
    if ((driving_ && sameClock) || units_ > 0 || sounds_.empty()) return;
    driving_ = true;
    driveInstalls_ = clockInstalls();
    // Without a set size, a block is a hundredth of a second.
    frames = framesPerCallback_ ? framesPerCallback_ : static_cast<uint32_t>(kSoundRate / 100);
  }
  if (!drive_) drive_ = CreateBackend();
  // Start first joins a former drive thread, which may be waiting for `lock_` in `PlaySounds`, so
  // `lock_` must be free here. The null cycle makes this backend the drive.
  drive_->Start(kSoundRate, frames, nullptr, nullptr);
}

// Returns whether the drive should go on. `driving_` is cleared under the same lock that adding a
// sound takes, so a sound added just after the last block finds no drive and starts one.
bool VirtualAudioDevice::PlaySounds(uint32_t frames) {
  std::lock_guard<std::mutex> hold(lock_);
  // Once a unit runs, `Played` mixes the sounds; a drive going on beside it would use them up
  // twice as fast.
  if (units_ > 0 || sounds_.empty()) {
    driving_ = false;
    return false;
  }
  std::vector<int16_t> silence(frames, 0);
  MixAndRecord(silence.data(), frames);
  if (sounds_.empty()) driving_ = false;
  return driving_;
}

void VirtualAudioDevice::UnitStarted() {
  std::lock_guard<std::mutex> hold(lock_);
  ++units_;
}

void VirtualAudioDevice::UnitStopped() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    --units_;
  }
  // Sounds the unit was still playing go on through the drive.
  StartDriveIfIdle();
}

void VirtualAudioDevice::Played(const int16_t* samples, uint32_t frames) {
  std::vector<int16_t> mixed(samples, samples + frames);
  std::lock_guard<std::mutex> hold(lock_);
  MixAndRecord(mixed.data(), frames);
}

// Expects `lock_` to be held. Adds each sound onto `samples` in place, then records the block, so
// loopback, the played record and the sink file all get the same mix.
void VirtualAudioDevice::MixAndRecord(int16_t* samples, uint32_t frames) {
  for (Sound& sound : sounds_) {
    const double length = static_cast<double>(sound.samples.size());
    for (uint32_t i = 0; i < frames; ++i) {
      if (sound.position >= length) {
        if (sound.open) {
          sound.position = length;  // waits for more samples
          // The rest of this block gets nothing from the stream, which resumes here once samples
          // are appended.
          break;
        }
        if (sound.loops == 0) break;
        if (sound.loops > 0) --sound.loops;
        // Subtracting rather than setting to zero keeps the fraction, so a loop of 100 samples
        // goes from 100.5 to 0.5.
        sound.position -= length;
      }
      const int32_t sum =
          samples[i] + static_cast<int32_t>(std::lround(
                           sound.samples[static_cast<size_t>(sound.position)] * sound.volume));
      // Summed in 32 bits and limited, so 30000 + 10000 becomes 32767 rather than wrapping to a
      // negative value.
      samples[i] = static_cast<int16_t>(std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX));
      // `step` is the sound's rate over the device's: at twice `kSoundRate`, every second sample
      // is taken.
      sound.position += sound.step;
    }
  }
  // A sound that ends exactly with this block goes now, which lets `PlaySounds` end the drive
  // without another cycle.
  std::erase_if(sounds_, [](const Sound& sound) {
    return !sound.open && sound.loops == 0 &&
           sound.position >= static_cast<double>(sound.samples.size());
  });
  lastPlayed_.assign(samples, samples + frames);
  played_.insert(played_.end(), samples, samples + frames);
  playedCount_ += frames;
  // Trimmed only once the record holds two windows, so each sample is moved about once.
  if (played_.size() > 2 * kPlayedWindow) {
    played_.erase(played_.begin(), played_.end() - static_cast<std::ptrdiff_t>(kPlayedWindow));
  }
  if (!sinkPath_.empty()) {
    // Reopened for each block and closed before the counts are announced, so whoever waited for a
    // cycle finds its samples in the file.
    std::ofstream out(sinkPath_, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(samples), frames * sizeof(int16_t));
  }
  ++cycles_;
  cycled_.notify_all();
}

}  // namespace platform::media
