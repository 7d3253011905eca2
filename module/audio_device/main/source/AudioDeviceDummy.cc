/*
 * Simulates an audio device with two timer-driven threads, one feeding a constant wave into the
 * attached AudioDeviceBuffer and one pulling playout out of it. Init starts the threads and
 * timers, but they only pass audio once a buffer is attached and the direction has been
 * initialised and then started. Each loop waits for a tick, checks its flag under the device lock,
 * and makes the call that reaches the transport with the lock released. Stopping a direction
 * leaves its thread ticking idly; Terminate ends the threads. Volume, mute, boost and stereo
 * requests get constant answers and change nothing.
 */
#include "module/audio_device/main/source/AudioDeviceDummy.h"

#include <cstring>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr uint32_t kTimerPeriodMs = 10;
// A hundred timer periods, so a wait that runs this long means the ticks are not arriving, not
// that one came late.
constexpr uint32_t kWaitLimitMs = 1000;
// A 2 kHz wave at 16 kHz.
constexpr int16_t kPattern[8] = {0, -5000, -16000, -5000, 0, 5000, 16000, 5000};
}  // namespace

AudioDeviceDummy::AudioDeviceDummy(int32_t id)
    : AudioDeviceDummy(id, std::unique_ptr<EventWrapper>(EventWrapper::Create()),
                       std::unique_ptr<EventWrapper>(EventWrapper::Create())) {}

// The events are created or handed in here, but no thread or timer exists until Init.
AudioDeviceDummy::AudioDeviceDummy(int32_t id, std::unique_ptr<EventWrapper> recEvent,
                                   std::unique_ptr<EventWrapper> playEvent)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      id_(id),
      rec_{"rec", "tessaro_audio_module_rec_thread", std::move(recEvent), nullptr},
      play_{"play", "tessaro_audio_module_play_thread", std::move(playEvent), nullptr} {
  // 160 samples hold exactly 20 periods of the 8-sample pattern, so the end of one block runs into
  // the start of the next without a jump.
  for (uint32_t i = 0; i < kBlockSamples; ++i) recBuffer_[i] = kPattern[i % 8];
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s created", "AudioDeviceDummy");
}

AudioDeviceDummy::~AudioDeviceDummy() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s destroyed", "~AudioDeviceDummy");
  // Called while all members still exist, because the threads use the lock, the events and the
  // buffer pointer. On a device that was never initialised it does nothing.
  Terminate();
  ptrAudioBuffer_ = nullptr;
}

void AudioDeviceDummy::Lock() const { critSect_->Enter(); }

void AudioDeviceDummy::UnLock() const { critSect_->Leave(); }

int32_t AudioDeviceDummy::ActiveAudioLayer(AudioLayer& audioLayer) const {
  audioLayer = AudioDeviceModule::kDummyAudio;
  return 0;
}

// Repeating it on a running device succeeds without starting anything. After a failure
// initialized_ stays false and Terminate would skip the cleanup, so a recording side that already
// started has to be stopped here.
int32_t AudioDeviceDummy::Init() {
  Lock();
  int32_t result = 0;
  if (!initialized_) {
    if (!StartSideLocked(rec_, &RecThreadFunc)) {
      result = -1;
    } else if (!StartSideLocked(play_, &PlayThreadFunc)) {
      // Nothing of a failed Init keeps running.
      StopSideLocked(rec_);
      result = -1;
    } else {
      initialized_ = true;
    }
  }
  UnLock();
  return result;
}

// Call with the lock held. The thread comes first and the timer second, so a refused timer leaves
// a running thread to be stopped; the lock is given up for a while during that stop.
bool AudioDeviceDummy::StartSideLocked(Side& side, bool (*run)(void*)) {
  if (!side.thread) {
    side.thread.reset(ThreadWrapper::CreateThread(run, this, kPriorityRealtime, side.threadName));
    if (!side.thread) {
      Trace::Add(kLevelCritical, kModuleAudioDevice, id_, "  failed to create the %s audio thread",
                 side.name);
      return false;
    }
    unsigned int threadId = 0;
    if (!side.thread->Start(threadId)) {
      Trace::Add(kLevelCritical, kModuleAudioDevice, id_, "  failed to start the %s audio thread",
                 side.name);
      // Drops the thread object that never ran, so a later Init creates a new one and
      // StopSideLocked does not try to join it.
      side.thread.reset();
      return false;
    }
  }
  if (!side.event->StartTimer(true, kTimerPeriodMs)) {
    Trace::Add(kLevelCritical, kModuleAudioDevice, id_, "  failed to start the %s timer event",
               side.name);
    StopSideLocked(side);
    return false;
  }
  return true;
}

// Call with the lock held exactly once: the lock is recursive, so a single UnLock under a nested
// hold would not free it, and the thread being joined could block on it.
void AudioDeviceDummy::StopSideLocked(Side& side) {
  if (side.thread) {
    // Moved into a local before the lock is released, so another caller entering meanwhile finds
    // no thread here and does not stop the same one twice.
    std::unique_ptr<ThreadWrapper> thread = std::move(side.thread);
    UnLock();
    // The thread is marked as ending before the event is set. In the other order it could wake,
    // see no request to end and go back to waiting for up to kWaitLimitMs.
    thread->SetNotAlive();
    side.event->Set();
    const bool stopped = thread->Stop();
    Lock();
    if (!stopped) {
      // Kept, so that deleting the device joins it before its lock and events go.
      Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
                 "  failed to close down the %s audio thread", side.name);
      side.thread = std::move(thread);
    }
  }
  // Runs whether or not there was a thread to stop. It comes after the join, as the loop may
  // itself restart the timer after a failed wait.
  side.event->StopTimer();
}

// Does nothing unless Init succeeded, and answers 0 either way. The recording and playout flags
// are left alone, so a direction that was not stopped carries on after the next Init.
int32_t AudioDeviceDummy::Terminate() {
  Lock();
  if (initialized_) {
    StopSideLocked(rec_);
    StopSideLocked(play_);
    initialized_ = false;
  }
  UnLock();
  return 0;
}

bool AudioDeviceDummy::Initialized() const { return initialized_; }

int16_t AudioDeviceDummy::PlayoutDevices() {
  Lock();
  UnLock();
  return 1;
}

int16_t AudioDeviceDummy::RecordingDevices() {
  Lock();
  UnLock();
  return 1;
}

int32_t AudioDeviceDummy::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
  return UnnamedDevice(index, name, guid);
}

int32_t AudioDeviceDummy::RecordingDeviceName(uint16_t index, char* name, char* guid) {
  return UnnamedDevice(index, name, guid);
}

// Index 0 is the one device there is, and it can be chosen only before InitPlayout: the same index
// 0 that gives 0 at first gives -1 afterwards.
int32_t AudioDeviceDummy::SetPlayoutDevice(uint16_t index) {
  return playIsInitialized_ || index != 0 ? -1 : 0;
}

int32_t AudioDeviceDummy::SetPlayoutDevice(WindowsDeviceType) { return -1; }

int32_t AudioDeviceDummy::SetRecordingDevice(uint16_t index) {
  return recIsInitialized_ || index != 0 ? -1 : 0;
}

int32_t AudioDeviceDummy::SetRecordingDevice(WindowsDeviceType) { return -1; }

int32_t AudioDeviceDummy::PlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}

// Refused while playing; calling it again before StartPlayout succeeds and changes nothing. It
// does not need Init.
int32_t AudioDeviceDummy::InitPlayout() {
  Lock();
  int32_t result = 0;
  if (playing_) {
    result = -1;
  } else if (!playIsInitialized_) {
    // InitSpeaker takes the lock that is already held here, which works only because the lock is
    // recursive.
    if (InitSpeaker() == -1) {
      Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  InitSpeaker() failed");
    }
    playIsInitialized_ = true;
  }
  UnLock();
  return result;
}

bool AudioDeviceDummy::PlayoutIsInitialized() const { return playIsInitialized_; }

int32_t AudioDeviceDummy::RecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t AudioDeviceDummy::InitRecording() {
  Lock();
  int32_t result = 0;
  if (recording_) {
    result = -1;
  } else if (!recIsInitialized_) {
    if (InitMicrophone() == -1) {
      Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  InitMicrophone() failed");
    }
    recIsInitialized_ = true;
  }
  UnLock();
  return result;
}

bool AudioDeviceDummy::RecordingIsInitialized() const { return recIsInitialized_; }

// Needs InitPlayout first, and again after each StopPlayout, which clears both flags. It only sets
// a flag; the playout thread notices it on its next tick.
int32_t AudioDeviceDummy::StartPlayout() {
  Lock();
  const int32_t result = playIsInitialized_ ? 0 : -1;
  if (result == 0) playing_ = true;
  UnLock();
  return result;
}

int32_t AudioDeviceDummy::StopPlayout() {
  if (playIsInitialized_) {
    playIsInitialized_ = false;
    playing_ = false;
  }
  return 0;
}

bool AudioDeviceDummy::Playing() const { return playing_; }

int32_t AudioDeviceDummy::StartRecording() {
  Lock();
  const int32_t result = recIsInitialized_ ? 0 : -1;
  if (result == 0) recording_ = true;
  UnLock();
  return result;
}

// Clears the initialised flag as well, so recording again takes InitRecording and then
// StartRecording. The microphone stays initialised. Stopping a recording that never started also
// answers 0.
int32_t AudioDeviceDummy::StopRecording() {
  Lock();
  if (recIsInitialized_) {
    recIsInitialized_ = false;
    recording_ = false;
  }
  UnLock();
  return 0;
}

bool AudioDeviceDummy::Recording() const { return recording_; }

int32_t AudioDeviceDummy::SetAGC(bool) { return -1; }

bool AudioDeviceDummy::AGC() const { return false; }

int32_t AudioDeviceDummy::SetWaveOutVolume(uint16_t, uint16_t) { return -1; }

int32_t AudioDeviceDummy::WaveOutVolume(uint16_t&, uint16_t&) const { return -1; }

int32_t AudioDeviceDummy::SpeakerIsAvailable(bool& available) {
  Lock();
  available = true;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::InitSpeaker() {
  Lock();
  const int32_t result = playing_ ? -1 : 0;
  if (result == 0) speakerIsInitialized_ = true;
  UnLock();
  return result;
}

bool AudioDeviceDummy::SpeakerIsInitialized() const { return speakerIsInitialized_; }

int32_t AudioDeviceDummy::MicrophoneIsAvailable(bool& available) {
  Lock();
  available = true;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::InitMicrophone() {
  Lock();
  const int32_t result = recording_ ? -1 : 0;
  if (result == 0) microphoneIsInitialized_ = true;
  UnLock();
  return result;
}

bool AudioDeviceDummy::MicrophoneIsInitialized() const { return microphoneIsInitialized_; }

int32_t AudioDeviceDummy::SpeakerVolumeIsAvailable(bool& available) {
  Lock();
  available = false;
  UnLock();
  return 0;
}

// The volume calls fail without writing to their reference arguments, so a caller must check for
// -1 before using the value. This matches the availability query, which succeeds and reports
// false.
int32_t AudioDeviceDummy::SetSpeakerVolume(uint32_t) { return -1; }

int32_t AudioDeviceDummy::SpeakerVolume(uint32_t&) const { return -1; }

int32_t AudioDeviceDummy::MaxSpeakerVolume(uint32_t&) const { return -1; }

int32_t AudioDeviceDummy::MinSpeakerVolume(uint32_t&) const { return -1; }

int32_t AudioDeviceDummy::SpeakerVolumeStepSize(uint16_t&) const { return -1; }

int32_t AudioDeviceDummy::MicrophoneVolumeIsAvailable(bool& available) {
  Lock();
  available = false;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::SetMicrophoneVolume(uint32_t volume) {
  Trace::Add(kLevelStream, kModuleAudioDevice, id_,
             "AudioDeviceDummy::SetMicrophoneVolume(volume=%u)", volume);
  Lock();
  UnLock();
  return -1;
}

int32_t AudioDeviceDummy::MicrophoneVolume(uint32_t&) const {
  Lock();
  UnLock();
  return -1;
}

int32_t AudioDeviceDummy::MaxMicrophoneVolume(uint32_t&) const {
  Trace::Add(kLevelStream, kModuleAudioDevice, id_, "%s", "MaxMicrophoneVolume");
  return -1;
}

int32_t AudioDeviceDummy::MinMicrophoneVolume(uint32_t&) const { return -1; }

int32_t AudioDeviceDummy::MicrophoneVolumeStepSize(uint16_t&) const { return -1; }

int32_t AudioDeviceDummy::SpeakerMuteIsAvailable(bool& available) {
  Lock();
  available = false;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::SetSpeakerMute(bool) { return -1; }

int32_t AudioDeviceDummy::SpeakerMute(bool&) const { return -1; }

int32_t AudioDeviceDummy::MicrophoneMuteIsAvailable(bool& available) {
  Lock();
  available = false;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::SetMicrophoneMute(bool) { return -1; }

int32_t AudioDeviceDummy::MicrophoneMute(bool&) const { return -1; }

int32_t AudioDeviceDummy::MicrophoneBoostIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t AudioDeviceDummy::SetMicrophoneBoost(bool) { return -1; }

int32_t AudioDeviceDummy::MicrophoneBoost(bool&) const { return -1; }

int32_t AudioDeviceDummy::StereoPlayoutIsAvailable(bool& available) {
  available = false;
  return 0;
}

// Turning stereo off succeeds because the device is already mono; only turning it on is refused.
int32_t AudioDeviceDummy::SetStereoPlayout(bool enable) {
  Lock();
  UnLock();
  return enable ? -1 : 0;
}

int32_t AudioDeviceDummy::StereoPlayout(bool& enabled) const {
  enabled = false;
  return 0;
}

int32_t AudioDeviceDummy::StereoRecordingIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t AudioDeviceDummy::SetStereoRecording(bool enable) {
  Lock();
  UnLock();
  return enable ? -1 : 0;
}

int32_t AudioDeviceDummy::StereoRecording(bool& enabled) const {
  enabled = false;
  return 0;
}

// Accepts any setting and stores none of it: PlayoutBuffer goes on reporting an adaptive buffer of
// 0 ms.
int32_t AudioDeviceDummy::SetPlayoutBuffer(BufferType, uint16_t) {
  Lock();
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  Lock();
  type = AudioDeviceModule::kAdaptiveBufferSize;
  sizeMS = 0;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::PlayoutDelay(uint16_t& delayMS) const {
  Lock();
  delayMS = 0;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::RecordingDelay(uint16_t& delayMS) const {
  Lock();
  delayMS = 0;
  UnLock();
  return 0;
}

int32_t AudioDeviceDummy::CPULoad(uint16_t& load) const {
  load = 0;
  return 0;
}

// No warning or error state is kept, so these answer false and the clear methods have nothing to
// reset.
bool AudioDeviceDummy::PlayoutWarning() const { return false; }
bool AudioDeviceDummy::PlayoutError() const { return false; }
bool AudioDeviceDummy::RecordingWarning() const { return false; }
bool AudioDeviceDummy::RecordingError() const { return false; }
void AudioDeviceDummy::ClearPlayoutWarning() {}
void AudioDeviceDummy::ClearPlayoutError() {}
void AudioDeviceDummy::ClearRecordingWarning() {}
void AudioDeviceDummy::ClearRecordingError() {}

// Gives the buffer the format of the blocks made here: at 16000 Hz mono, kBlockSamples = 160 is
// one 10 ms tick. Only the pointer is kept, so the buffer must outlive the threads that use it.
void AudioDeviceDummy::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  Lock();
  ptrAudioBuffer_ = audioBuffer;
  ptrAudioBuffer_->SetRecordingSampleRate(kSampleRate);
  ptrAudioBuffer_->SetPlayoutSampleRate(kSampleRate);
  ptrAudioBuffer_->SetRecordingChannels(1);
  ptrAudioBuffer_->SetPlayoutChannels(1);
  UnLock();
}

// `self` is the `this` that StartSideLocked passed to CreateThread.
bool AudioDeviceDummy::RecThreadFunc(void* self) {
  return static_cast<AudioDeviceDummy*>(self)->RecThreadProcess();
}

bool AudioDeviceDummy::PlayThreadFunc(void* self) {
  return static_cast<AudioDeviceDummy*>(self)->PlayThreadProcess();
}

bool AudioDeviceDummy::WaitForTick(Side& side) {
  switch (side.event->Wait(kWaitLimitMs)) {
    case kWaitTimeout:
      return false;
    case kWaitError:
      Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
                 "EventWrapper::Wait() failed => restarting timer");
      // Restarts the timer and gives up this tick; the next pass of the loop waits again.
      side.event->StopTimer();
      side.event->StartTimer(true, kTimerPeriodMs);
      return false;
    // Any other result counts as a tick, including the Set from StopSideLocked, so one more pass
    // may run while the thread is being stopped.
    default:
      return true;
  }
}

// Returns true on every path, a missed tick included. The loop is ended through SetNotAlive and
// Stop, not through this result.
bool AudioDeviceDummy::RecThreadProcess() {
  if (!WaitForTick(rec_)) return true;
  Lock();
  if (!recording_ || ptrAudioBuffer_ == nullptr) {
    UnLock();
    return true;
  }
  // Block and delays are stored together under the lock before the delivery that uses them. The
  // delays are 0, as PlayoutDelay and RecordingDelay report.
  ptrAudioBuffer_->SetRecordedBuffer(recBuffer_, kBlockSamples);
  ptrAudioBuffer_->SetVQEData(0, 0, 0);
  UnLock();
  // Made without the lock, so a slow transport does not hold up callers of the device. A block
  // that got this far is still delivered if StopRecording is called meanwhile.
  ptrAudioBuffer_->DeliverRecordedData();
  return true;
}

bool AudioDeviceDummy::PlayThreadProcess() {
  if (!WaitForTick(play_)) return true;
  Lock();
  if (playing_ && ptrAudioBuffer_ != nullptr) {
    // The transport is asked for data with the lock released, as it may take long to produce it.
    UnLock();
    ptrAudioBuffer_->RequestPlayoutData(kBlockSamples);
    Lock();
    // Checked again because playout may have been stopped while the lock was free; the fetched
    // block is then left in the buffer.
    if (playing_) {
      const int32_t samples = ptrAudioBuffer_->GetPlayoutData(playBuffer_);
      // The buffer answers with the size of the block requested, so a transport that writes fewer
      // frames still gives 160 here. A refused request can lead to another count.
      if (samples != static_cast<int32_t>(kBlockSamples)) {
        Trace::Add(kLevelError, kModuleAudioDevice, id_, "  invalid number of output samples(%d)",
                   samples);
      }
    }
  }
  UnLock();
  return true;
}

}  // namespace tessaromedia
