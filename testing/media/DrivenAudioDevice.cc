/*
 * Simulates a sound card in memory: a tick moves one 10 ms block from the source and echo line to
 * the transport, then one from the transport into the played record and back into the echo line.
 * Ticks come from the caller or from the pacing thread. Capture and playout each need Init, then
 * their own init call, then their start call, before a tick moves data for them. stateLock_ guards
 * signals and records, callbackLock_ the registered pointers, and paceLock_ the pacing; the code
 * here never holds two of them at once.
 */
#include "testing/media/DrivenAudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "module/audio_device/main/source/AudioDeviceObserver.h"
#include "module/audio_device/main/source/AudioTransport.h"
#include "platform/media/AudioIoPriority.h"

namespace testbed {

// A block is a hundredth of the rate, per channel: 16000 Hz gives 160 samples. The division drops
// any remainder.
DrivenAudioDevice::DrivenAudioDevice(int sampleRateHz, int recordChannels, int playoutChannels)
    : sampleRateHz_(sampleRateHz),
      recordChannels_(recordChannels),
      playoutChannels_(playoutChannels),
      blockSamples_(static_cast<uint32_t>(sampleRateHz / 100)) {
  // A minute of playout without reallocation, so that paced runs measure the engine.
  played_.reserve(static_cast<size_t>(sampleRateHz) * playoutChannels * 60);
}

// The thread uses this object and must be joined before its members go; destroying a joinable
// std::thread ends the process.
DrivenAudioDevice::~DrivenAudioDevice() { StopPacing(); }

// A new source starts from its first sample, even when the old one was partly played.
void DrivenAudioDevice::SetSource(std::vector<int16_t> samples, bool loop) {
  std::lock_guard<std::mutex> hold(stateLock_);
  source_ = std::move(samples);
  loopSource_ = loop;
  sourcePosition_ = 0;
}

// The delay is the line's initial length in silent samples: 100 ms at 16000 Hz gives 1600, so a
// block played now is captured ten ticks later while both directions run. Calling it again
// discards any echo still on its way.
void DrivenAudioDevice::SetEchoPath(int delayMs, double gain) {
  std::lock_guard<std::mutex> hold(stateLock_);
  echoDelaySamples_ = delayMs * sampleRateHz_ / 1000;
  echoGain_ = gain;
  echoLine_.assign(static_cast<size_t>(echoDelaySamples_), 0);
}

void DrivenAudioDevice::SetMicLevel(uint32_t level, uint32_t maxLevel) {
  std::lock_guard<std::mutex> hold(stateLock_);
  micLevel_ = level;
  maxMicLevel_ = maxLevel;
}

void DrivenAudioDevice::SetPlayoutDelayMs(uint16_t delayMs) {
  std::lock_guard<std::mutex> hold(stateLock_);
  playoutDelayMs_ = delayMs;
}

void DrivenAudioDevice::QueueError(ErrorCode error) {
  std::lock_guard<std::mutex> hold(stateLock_);
  queuedErrors_.push_back(error);
}

void DrivenAudioDevice::QueueWarning(WarningCode warning) {
  std::lock_guard<std::mutex> hold(stateLock_);
  queuedWarnings_.push_back(warning);
}

// Fills the block from the source, then adds the echo. It takes stateLock_ itself, so the caller
// must not hold it.
void DrivenAudioDevice::CaptureBlock(std::vector<int16_t>& block) {
  std::lock_guard<std::mutex> hold(stateLock_);
  const size_t count = static_cast<size_t>(blockSamples_) * recordChannels_;
  block.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    // The position wraps only when another sample is needed, so a loop can restart in mid-block.
    // An empty source, or one played to its end without looping, leaves the zeros in place.
    if (sourcePosition_ >= source_.size() && loopSource_ && !source_.empty()) sourcePosition_ = 0;
    if (sourcePosition_ < source_.size()) block[i] = source_[sourcePosition_++];
  }
  // Too short a line leaves this block without echo. With a delay of 0 the line is empty at first,
  // as capture precedes playout in a tick, so the echo is heard one tick later.
  if (echoGain_ == 0 || echoLine_.size() < blockSamples_) return;
  // The line holds one sample per frame, which is added to every record channel.
  for (uint32_t i = 0; i < blockSamples_; ++i) {
    const int32_t echo = static_cast<int32_t>(std::lround(echoLine_.front() * echoGain_));
    echoLine_.pop_front();
    for (int c = 0; c < recordChannels_; ++c) {
      int16_t& sample = block[i * recordChannels_ + c];
      // The sum is made in 32 bits and then clamped, so loud echo saturates instead of wrapping:
      // 30000 + 5000 gives 32767.
      sample = static_cast<int16_t>(std::clamp(sample + echo, -32768, 32767));
    }
  }
}

// Both directions share one timestamp. Each lock is released before the next is taken, so during a
// callback the transport can use methods that need stateLock_, such as SetMicrophoneVolume.
// Methods that need callbackLock_ would deadlock there.
void DrivenAudioDevice::Tick() {
  const auto now = std::chrono::steady_clock::now();
  if (recording_) {
    std::vector<int16_t> block;
    CaptureBlock(block);
    uint32_t micLevel;
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      micLevel = micLevel_;
      // The index is the size before the push, so it counts from 0. The block is recorded, and its
      // source samples used up, even when no transport is registered.
      capturedBlocks_.push_back({capturedBlocks_.size(), now});
    }
    uint32_t newMicLevel = 0;
    {
      std::lock_guard<std::mutex> hold(callbackLock_);
      if (transport_ != nullptr) {
        // The third argument is the size of a frame over all channels: 2 bytes for mono, 4 for
        // stereo.
        transport_->RecordedDataIsAvailable(
            block.data(), blockSamples_, static_cast<uint8_t>(2 * recordChannels_),
            static_cast<uint8_t>(recordChannels_), static_cast<uint32_t>(sampleRateHz_), 0, 0,
            micLevel, newMicLevel);
      }
    }
    std::lock_guard<std::mutex> hold(stateLock_);
    // The requested level is only recorded. micLevel_ changes through SetMicrophoneVolume or
    // SetMicLevel.
    lastNewMicLevel_ = newMicLevel;
  }
  if (playing_) {
    // Starts as silence, which is what gets recorded when there is no transport or it writes
    // nothing.
    std::vector<int16_t> block(static_cast<size_t>(blockSamples_) * playoutChannels_, 0);
    uint32_t samplesOut = 0;
    {
      std::lock_guard<std::mutex> hold(callbackLock_);
      if (transport_ != nullptr) {
        transport_->NeedMorePlayData(blockSamples_, static_cast<uint8_t>(2 * playoutChannels_),
                                     static_cast<uint8_t>(playoutChannels_),
                                     static_cast<uint32_t>(sampleRateHz_), block.data(),
                                     samplesOut);
      }
    }
    std::lock_guard<std::mutex> hold(stateLock_);
    lastSamplesOut_ = samplesOut;
    // The whole block is kept whatever samplesOut says, so the played record grows by exactly 10
    // ms a tick.
    played_.insert(played_.end(), block.begin(), block.end());
    playedBlocks_.push_back({playedBlocks_.size(), now});
    // Capture removes one block from the line and playout adds one, so the delay stays constant
    // only while both run. For stereo, the first channel of each frame is taken.
    if (echoGain_ != 0) {
      for (uint32_t i = 0; i < blockSamples_; ++i) {
        echoLine_.push_back(block[i * playoutChannels_]);
      }
    }
    playedChanged_.notify_all();
  }
}

// While pacing runs, another call does nothing and the earlier period stays.
void DrivenAudioDevice::StartPacing(std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> hold(paceLock_);
  if (pacing_) return;
  // Set before the thread exists, since PaceLoop leaves as soon as it finds this false.
  pacing_ = true;
  pacePeriod_ = period;
  pacer_ = std::thread([this] { PaceLoop(); });
}

// Does nothing when pacing is off. It must not be called from a callback made by a paced tick, as
// the thread would then join itself.
void DrivenAudioDevice::StopPacing() {
  {
    std::lock_guard<std::mutex> hold(paceLock_);
    if (!pacing_) return;
    // Changed under the lock so that PaceLoop cannot miss it between testing the flag and going to
    // sleep.
    pacing_ = false;
  }
  paceChanged_.notify_all();
  // Joined without paceLock_, which PaceLoop needs again after its tick before it can see the flag
  // and end.
  pacer_.join();
}

void DrivenAudioDevice::PaceLoop() {
  // The ticks run as a sound card's I/O thread does.
  pthread_setname_np(pthread_self(), "DrivenAudioIO");
  platform::media::RunAtAudioIoPriority();
  auto due = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> hold(paceLock_);
  while (pacing_) {
    // Measures how long after its due time a tick starts. The maximum is kept when pacing is
    // stopped and started again.
    longestLateTick_ =
        std::max(longestLateTick_, std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - due));
    // Released during the tick so that StopPacing can clear the flag and LongestLateTick can read
    // without waiting for the callbacks.
    hold.unlock();
    Tick();
    hold.lock();
    // The due time advances from the last due time, not from now, so lateness does not add up. If
    // a tick due at 0 takes 25 ms with a 10 ms period, the next starts at once, 15 ms late, and
    // ticks follow without a pause until they catch up.
    due += pacePeriod_;
    // The predicate ignores spurious wakeups and lets StopPacing cut the wait short.
    paceChanged_.wait_until(hold, due, [this] { return !pacing_; });
  }
}

std::chrono::microseconds DrivenAudioDevice::LongestLateTick() {
  std::lock_guard<std::mutex> hold(paceLock_);
  return longestLateTick_;
}

// Returns a copy made under the lock, so a running pacer can go on adding to the original.
std::vector<int16_t> DrivenAudioDevice::Played() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return played_;
}

std::vector<DrivenAudioDevice::Block> DrivenAudioDevice::PlayedBlocks() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return playedBlocks_;
}

std::vector<DrivenAudioDevice::Block> DrivenAudioDevice::CapturedBlocks() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return capturedBlocks_;
}

uint32_t DrivenAudioDevice::LastNewMicLevel() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return lastNewMicLevel_;
}

uint32_t DrivenAudioDevice::LastSamplesOut() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return lastSamplesOut_;
}

bool DrivenAudioDevice::HasAudioCallback() const {
  std::lock_guard<std::mutex> hold(callbackLock_);
  return transport_ != nullptr;
}

// The count covers all blocks since creation, not since this call, so it may be met at once. The
// wait gives up stateLock_, which lets Tick add blocks.
bool DrivenAudioDevice::WaitForPlayedBlocks(uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(stateLock_);
  return playedChanged_.wait_for(hold, limit, [&] { return playedBlocks_.size() >= count; });
}

int32_t DrivenAudioDevice::AddRef() { return ++refCount_; }

// Reaching zero deletes nothing.
int32_t DrivenAudioDevice::Release() { return --refCount_; }

// Asks for Process at once while anything is queued, otherwise in 100 ms.
int32_t DrivenAudioDevice::TimeUntilNextProcess() {
  std::lock_guard<std::mutex> hold(stateLock_);
  return queuedErrors_.empty() && queuedWarnings_.empty() ? 100 : 0;
}

// Takes both queues out under stateLock_ and reports after releasing it, so an observer may queue
// more for the next call. Errors go before warnings, whatever order they were queued in.
int32_t DrivenAudioDevice::Process() {
  std::vector<ErrorCode> errors;
  std::vector<WarningCode> warnings;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    errors.swap(queuedErrors_);
    warnings.swap(queuedWarnings_);
  }
  std::lock_guard<std::mutex> hold(callbackLock_);
  // The queues are already emptied here, so what was queued without an observer is dropped.
  if (observer_ == nullptr) return 0;
  for (ErrorCode error : errors) observer_->OnErrorIsReported(error);
  for (WarningCode warning : warnings) observer_->OnWarningIsReported(warning);
  return 0;
}

int32_t DrivenAudioDevice::ActiveAudioLayer(AudioLayer& audioLayer) const {
  audioLayer = kDummyAudio;
  return 0;
}

int32_t DrivenAudioDevice::LastError() const { return 0; }

int32_t DrivenAudioDevice::RegisterEventObserver(tessaromedia::AudioDeviceObserver* eventCallback) {
  std::lock_guard<std::mutex> hold(callbackLock_);
  observer_ = eventCallback;
  return 0;
}

// Waits for a callback in progress, so once this returns the old transport is no longer called. A
// null pointer unregisters it.
int32_t DrivenAudioDevice::RegisterAudioCallback(tessaromedia::AudioTransport* audioCallback) {
  std::lock_guard<std::mutex> hold(callbackLock_);
  transport_ = audioCallback;
  return 0;
}

int32_t DrivenAudioDevice::Init() {
  if (initFails_) return -1;
  initialized_ = true;
  return 0;
}

// Stops both directions without raising the stop counters. A pacing thread keeps ticking, but its
// ticks move nothing until both setup and start are done again.
int32_t DrivenAudioDevice::Terminate() {
  recording_ = false;
  playing_ = false;
  recordingInitialized_ = false;
  playoutInitialized_ = false;
  initialized_ = false;
  return 0;
}

bool DrivenAudioDevice::Initialized() const { return initialized_; }
int16_t DrivenAudioDevice::PlayoutDevices() { return 1; }
int16_t DrivenAudioDevice::RecordingDevices() { return 1; }

// The one device has an empty name. The buffers must hold the full kAdmMaxDeviceNameSize and
// kAdmMaxGuidSize bytes, as all of them are cleared; guid may be null.
int32_t DrivenAudioDevice::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
  if (index != 0 || name == nullptr) return -1;
  std::memset(name, 0, kAdmMaxDeviceNameSize);
  if (guid != nullptr) std::memset(guid, 0, kAdmMaxGuidSize);
  return 0;
}

int32_t DrivenAudioDevice::RecordingDeviceName(uint16_t index, char* name, char* guid) {
  return PlayoutDeviceName(index, name, guid);
}

// Index 0 is the only device; selection by Windows device type is refused.
int32_t DrivenAudioDevice::SetPlayoutDevice(uint16_t index) { return index == 0 ? 0 : -1; }
int32_t DrivenAudioDevice::SetPlayoutDevice(WindowsDeviceType) { return -1; }
int32_t DrivenAudioDevice::SetRecordingDevice(uint16_t index) { return index == 0 ? 0 : -1; }
int32_t DrivenAudioDevice::SetRecordingDevice(WindowsDeviceType) { return -1; }

int32_t DrivenAudioDevice::PlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t DrivenAudioDevice::InitPlayout() {
  if (!initialized_) return -1;
  playoutInitialized_ = true;
  return 0;
}

bool DrivenAudioDevice::PlayoutIsInitialized() const { return playoutInitialized_; }

int32_t DrivenAudioDevice::RecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t DrivenAudioDevice::InitRecording() {
  if (!initialized_) return -1;
  recordingInitialized_ = true;
  return 0;
}

bool DrivenAudioDevice::RecordingIsInitialized() const { return recordingInitialized_; }

int32_t DrivenAudioDevice::StartPlayout() {
  if (!playoutInitialized_) return -1;
  playing_ = true;
  return 0;
}

// Also drops the initialization, so InitPlayout is needed before the next start. The call counts
// even when nothing was playing.
int32_t DrivenAudioDevice::StopPlayout() {
  ++stopPlayoutCalls_;
  playing_ = false;
  playoutInitialized_ = false;
  return 0;
}

bool DrivenAudioDevice::Playing() const { return playing_; }

int32_t DrivenAudioDevice::StartRecording() {
  if (!recordingInitialized_) return -1;
  // Counts accepted starts only, including one made while already recording; StopRecording counts
  // every call.
  ++startRecordingCalls_;
  recording_ = true;
  return 0;
}

int32_t DrivenAudioDevice::StopRecording() {
  ++stopRecordingCalls_;
  recording_ = false;
  recordingInitialized_ = false;
  return 0;
}

bool DrivenAudioDevice::Recording() const { return recording_; }

int32_t DrivenAudioDevice::SetAGC(bool enable) {
  agc_ = enable;
  return 0;
}

bool DrivenAudioDevice::AGC() const { return agc_; }
// Unsupported controls return -1 and leave their output arguments untouched.
int32_t DrivenAudioDevice::SetWaveOutVolume(uint16_t, uint16_t) { return -1; }
int32_t DrivenAudioDevice::WaveOutVolume(uint16_t&, uint16_t&) const { return -1; }

int32_t DrivenAudioDevice::SpeakerIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t DrivenAudioDevice::InitSpeaker() { return 0; }
bool DrivenAudioDevice::SpeakerIsInitialized() const { return true; }

int32_t DrivenAudioDevice::MicrophoneIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t DrivenAudioDevice::InitMicrophone() { return 0; }
bool DrivenAudioDevice::MicrophoneIsInitialized() const { return true; }
int32_t DrivenAudioDevice::SpeakerVolumeIsAvailable(bool&) { return -1; }
int32_t DrivenAudioDevice::SetSpeakerVolume(uint32_t) { return -1; }
int32_t DrivenAudioDevice::SpeakerVolume(uint32_t&) const { return -1; }
int32_t DrivenAudioDevice::MaxSpeakerVolume(uint32_t&) const { return -1; }
int32_t DrivenAudioDevice::MinSpeakerVolume(uint32_t&) const { return -1; }
int32_t DrivenAudioDevice::SpeakerVolumeStepSize(uint16_t&) const { return -1; }

int32_t DrivenAudioDevice::MicrophoneVolumeIsAvailable(bool& available) {
  available = true;
  return 0;
}

// The level is stored as given, without a check against the maximum, and goes to the transport
// with the next captured block.
int32_t DrivenAudioDevice::SetMicrophoneVolume(uint32_t volume) {
  std::lock_guard<std::mutex> hold(stateLock_);
  micLevel_ = volume;
  return 0;
}

int32_t DrivenAudioDevice::MicrophoneVolume(uint32_t& volume) const {
  std::lock_guard<std::mutex> hold(stateLock_);
  volume = micLevel_;
  return 0;
}

int32_t DrivenAudioDevice::MaxMicrophoneVolume(uint32_t& maxVolume) const {
  std::lock_guard<std::mutex> hold(stateLock_);
  // A maximum of 0, the initial value, means none was set, and the query fails.
  if (maxMicLevel_ == 0) return -1;
  maxVolume = maxMicLevel_;
  return 0;
}

int32_t DrivenAudioDevice::MinMicrophoneVolume(uint32_t& minVolume) const {
  minVolume = 0;
  return 0;
}

int32_t DrivenAudioDevice::MicrophoneVolumeStepSize(uint16_t& stepSize) const {
  stepSize = 1;
  return 0;
}

int32_t DrivenAudioDevice::SpeakerMuteIsAvailable(bool&) { return -1; }
int32_t DrivenAudioDevice::SetSpeakerMute(bool) { return -1; }
int32_t DrivenAudioDevice::SpeakerMute(bool&) const { return -1; }
int32_t DrivenAudioDevice::MicrophoneMuteIsAvailable(bool&) { return -1; }
int32_t DrivenAudioDevice::SetMicrophoneMute(bool) { return -1; }
int32_t DrivenAudioDevice::MicrophoneMute(bool&) const { return -1; }
int32_t DrivenAudioDevice::MicrophoneBoostIsAvailable(bool&) { return -1; }
int32_t DrivenAudioDevice::SetMicrophoneBoost(bool) { return -1; }
int32_t DrivenAudioDevice::MicrophoneBoost(bool&) const { return -1; }

int32_t DrivenAudioDevice::StereoPlayoutIsAvailable(bool& available) const {
  available = playoutChannels_ == 2;
  return 0;
}

// The channel count is fixed at construction, so only the matching setting succeeds: a mono device
// accepts false and refuses true.
int32_t DrivenAudioDevice::SetStereoPlayout(bool enable) {
  return enable == (playoutChannels_ == 2) ? 0 : -1;
}

int32_t DrivenAudioDevice::StereoPlayout(bool& enabled) const {
  enabled = playoutChannels_ == 2;
  return 0;
}

int32_t DrivenAudioDevice::StereoRecordingIsAvailable(bool& available) const {
  available = recordChannels_ == 2;
  return 0;
}

int32_t DrivenAudioDevice::SetStereoRecording(bool enable) {
  return enable == (recordChannels_ == 2) ? 0 : -1;
}

int32_t DrivenAudioDevice::StereoRecording(bool& enabled) const {
  enabled = recordChannels_ == 2;
  return 0;
}

int32_t DrivenAudioDevice::SetRecordingChannel(tessaromedia::ChannelType) { return -1; }
int32_t DrivenAudioDevice::RecordingChannel(tessaromedia::ChannelType&) const { return -1; }
int32_t DrivenAudioDevice::SetPlayoutBuffer(BufferType, uint16_t) { return -1; }

// Reports the delay given to SetPlayoutDelayMs as the buffer size.
int32_t DrivenAudioDevice::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  type = kAdaptiveBufferSize;
  return PlayoutDelay(sizeMS);
}

int32_t DrivenAudioDevice::PlayoutDelay(uint16_t& delayMS) const {
  std::lock_guard<std::mutex> hold(stateLock_);
  delayMS = playoutDelayMs_;
  return 0;
}

int32_t DrivenAudioDevice::RecordingDelay(uint16_t& delayMS) const {
  delayMS = 0;
  return 0;
}

int32_t DrivenAudioDevice::CPULoad(uint16_t&) const { return -1; }
int32_t DrivenAudioDevice::StartOutputFileRecording(const char*) { return -1; }
int32_t DrivenAudioDevice::StopOutputFileRecording() { return -1; }
int32_t DrivenAudioDevice::StartInputFileRecording(const char*) { return -1; }
int32_t DrivenAudioDevice::StopInputFileRecording() { return -1; }
int32_t DrivenAudioDevice::SetRecordingSampleRate(uint32_t) { return -1; }

int32_t DrivenAudioDevice::RecordingSampleRate(uint32_t& samplesPerSec) const {
  samplesPerSec = static_cast<uint32_t>(sampleRateHz_);
  return 0;
}

// The rate cannot change after construction, so even a request for the current one is refused.
int32_t DrivenAudioDevice::SetPlayoutSampleRate(uint32_t) { return -1; }

int32_t DrivenAudioDevice::PlayoutSampleRate(uint32_t& samplesPerSec) const {
  samplesPerSec = static_cast<uint32_t>(sampleRateHz_);
  return 0;
}

int32_t DrivenAudioDevice::ResetAudioDevice() { return 0; }
int32_t DrivenAudioDevice::SetLoudspeakerStatus(bool) { return -1; }
int32_t DrivenAudioDevice::GetLoudspeakerStatus(bool&) const { return -1; }

}  // namespace testbed
