/*
 * Implements the module as a gate in front of one platform device. Create builds the device and
 * its utility and lends the device the audio buffer; sound then flows between device and buffer
 * without passing through the methods here. Control calls check initialized_, which Init sets and
 * Terminate clears, and go on through a few shared helpers: Forward for plain operations, Query
 * for values returned by reference, Ask for yes-or-no questions. Calls about channel selection,
 * file recording and current sample rates end at the buffer instead. Process, called periodically,
 * turns the device's pending warnings and errors into observer callbacks.
 */
#include "module/audio_device/main/source/AudioDeviceModuleImpl.h"

#include <utility>

#include "module/audio_device/main/source/AudioDeviceDummy.h"
#include "module/audio_device/main/source/AudioDeviceGeneric.h"
#include "module/audio_device/main/source/AudioDeviceIPhone.h"
#include "module/audio_device/main/source/AudioDeviceObserver.h"
#include "module/audio_device/main/source/AudioDeviceUtility.h"
#include "module/audio_device/main/source/AudioDeviceUtilityDummy.h"
#include "module/audio_device/main/source/AudioDeviceUtilityIPhone.h"
#include "module/interface/RefCountImpl.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

namespace {
// Time between two runs of Process, from which TimeUntilNextProcess subtracts what has already
// passed.
constexpr int32_t kProcessIntervalMs = 1000;
// The two overloads of each device selection.
constexpr int32_t (AudioDeviceGeneric::*kSetPlayoutDeviceByIndex)(uint16_t) =
    &AudioDeviceGeneric::SetPlayoutDevice;
// The target type of each constant picks the overload. A bare
// &AudioDeviceGeneric::SetPlayoutDevice would be ambiguous as the argument of Forward, whose
// parameter type is deduced.
constexpr int32_t (AudioDeviceGeneric::*kSetPlayoutDeviceByType)(
    AudioDeviceGeneric::WindowsDeviceType) = &AudioDeviceGeneric::SetPlayoutDevice;
constexpr int32_t (AudioDeviceGeneric::*kSetRecordingDeviceByIndex)(uint16_t) =
    &AudioDeviceGeneric::SetRecordingDevice;
constexpr int32_t (AudioDeviceGeneric::*kSetRecordingDeviceByType)(
    AudioDeviceGeneric::WindowsDeviceType) = &AudioDeviceGeneric::SetRecordingDevice;
// Both limits are inclusive, and SetPlayoutBuffer applies them to kFixedBufferSize only.
constexpr uint16_t kMinPlayoutBufferMs = 10;
constexpr uint16_t kMaxPlayoutBufferMs = 250;
}  // namespace

// Returns null when a step fails. The steps run left to right and stop at the first -1, which
// matters because AttachAudioBuffer dereferences the device that CreatePlatformSpecificObjects has
// to make. With kLinuxAlsaAudio, for example, the second step fails, nothing is attached and the
// half-built module is deleted.
AudioDeviceModule* AudioDeviceModuleImpl::Create(int32_t id, AudioLayer audioLayer) {
  // The wrapper supplies the reference counting that the module interface leaves open.
  auto* module = new RefCountImpl<AudioDeviceModuleImpl>(id, audioLayer);
  if (module->CheckPlatform() == -1 || module->CreatePlatformSpecificObjects() == -1 ||
      module->AttachAudioBuffer() == -1) {
    delete module;
    return nullptr;
  }
  return module;
}

// Events and audio registration get separate locks, so a long observer callback in Process does
// not hold up RegisterAudioCallback. The process time starts at creation, which makes the first
// Process due a full interval later rather than at once.
AudioDeviceModuleImpl::AudioDeviceModuleImpl(int32_t id, AudioLayer audioLayer)
    : critSectEventCb_(CriticalSectionWrapper::CreateCriticalSection()),
      critSectAudioCb_(CriticalSectionWrapper::CreateCriticalSection()),
      id_(id),
      platformAudioLayer_(audioLayer),
      lastProcessTime_(AudioDeviceUtility::CurrentTimeMs()) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id, "%s created", "AudioDeviceModuleImpl");
}

// The resets are explicit so that the order of destruction does not depend on the order in which
// the members are declared.
AudioDeviceModuleImpl::~AudioDeviceModuleImpl() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s destroyed", "~AudioDeviceModuleImpl");
  // The device's threads use the buffer, which goes after it.
  ptrAudioDevice_.reset();
  ptrAudioDeviceUtility_.reset();
}

// Succeeds on every call, so Create always goes on to build the device.
int32_t AudioDeviceModuleImpl::CheckPlatform() {
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "%s", "CheckPlatform");
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "current platform is MAC");
  return 0;
}

namespace {
// Takes a plain integer so that values outside the enumeration can be passed too; these, such as
// 4, give null, and the caller chooses its own text. The strings are literals and need no freeing.
const char* LayerName(int32_t layer) {
  switch (layer) {
    case AudioDeviceModule::kPlatformDefaultAudio:
      return "output: kPlatformDefaultAudio";
    case AudioDeviceModule::kWindowsWaveAudio:
      return "output: kWindowsWaveAudio";
    case AudioDeviceModule::kWindowsCoreAudio:
      return "output: kWindowsCoreAudio";
    case AudioDeviceModule::kLinuxAlsaAudio:
      return "output: kLinuxAlsaAudio";
    case AudioDeviceModule::kDummyAudio:
      return "output: kDummyAudio";
    default:
      return nullptr;
  }
}
}  // namespace

// Makes the device and the utility as a matching pair. For the layers without a branch both
// pointers stay empty, and the check after the branches turns that into -1.
int32_t AudioDeviceModuleImpl::CreatePlatformSpecificObjects() {
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "%s", "CreatePlatformSpecificObjects");
  // An unknown layer only causes a warning at this point; the failure itself comes from the
  // missing device below.
  if (const char* name = LayerName(platformAudioLayer_)) {
    Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "%s", name);
  } else {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "output: INVALID");
  }
  // The sound card is a backend of the phone device's unit, so the ALSA layer has no device here.
  if (platformAudioLayer_ == kPlatformDefaultAudio) {
    ptrAudioDevice_ = std::make_unique<AudioDeviceIPhone>(id_);
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "iPhone Audio APIs will be utilized");
    ptrAudioDeviceUtility_ = std::make_unique<AudioDeviceUtilityIPhone>(id_);
  } else if (platformAudioLayer_ == kDummyAudio) {
    ptrAudioDevice_ = std::make_unique<AudioDeviceDummy>(id_);
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "Dummy Audio APIs will be utilized");
    ptrAudioDeviceUtility_ = std::make_unique<AudioDeviceUtilityDummy>(id_);
  }
  // Reached with an empty pointer for kWindowsWaveAudio, kWindowsCoreAudio, kLinuxAlsaAudio and
  // values that are not in the enumeration.
  if (!ptrAudioDevice_) {
    Trace::Add(kLevelCritical, kModuleAudioDevice, id_,
               "unable to create the platform specific audio device implementation");
    return -1;
  }
  if (!ptrAudioDeviceUtility_) {
    Trace::Add(kLevelCritical, kModuleAudioDevice, id_,
               "unable to create the platform specific audio device utility");
    return -1;
  }
  return 0;
}

// The device gets the address of a member, not a buffer of its own, so the buffer has to outlive
// the device; the destructor relies on this order.
int32_t AudioDeviceModuleImpl::AttachAudioBuffer() {
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "%s", "AttachAudioBuffer");
  // The buffer receives the id as it is now, converted to unsigned.
  audioDeviceBuffer_.SetId(static_cast<uint32_t>(id_.load()));
  ptrAudioDevice_->AttachAudioBuffer(&audioDeviceBuffer_);
  return 0;
}

// Changes the id in the traces written by this class from now on. The device and the buffer were
// given theirs during Create.
int32_t AudioDeviceModuleImpl::ChangeUniqueId(int32_t id) {
  id_ = id;
  return 0;
}

// Returns the milliseconds left, zero or negative once Process is due: 1300 ms after the last run
// it gives -300.
int32_t AudioDeviceModuleImpl::TimeUntilNextProcess() {
  // Unsigned subtraction stays right when the 32-bit millisecond counter wraps: from 4294967000 to
  // 200 it yields 496, so 504 ms remain.
  const uint32_t elapsed = AudioDeviceUtility::CurrentTimeMs() - lastProcessTime_;
  return kProcessIntervalMs - static_cast<int32_t>(elapsed);
}

// Reports what the device has flagged since the last run. The device's threads only set flags, and
// the observer is called here, on the thread that runs Process. Each condition is handled
// separately, so one run can make up to four callbacks.
int32_t AudioDeviceModuleImpl::Process() {
  // Taken before the callbacks, so the time they need counts towards the next interval instead of
  // delaying it.
  lastProcessTime_ = AudioDeviceUtility::CurrentTimeMs();
  // One row of the table: how to test and clear a condition, and how to report it. The code is a
  // plain int because warnings and errors have different enumerations; the error flag tells which
  // one to cast back to.
  struct Condition {
    bool (AudioDeviceGeneric::*pending)() const;
    void (AudioDeviceGeneric::*clear)();
    bool error;
    int code;
    TraceLevel level;
    const char* text;
  };
  // The order of the rows is the order of the callbacks: playout before recording, and the warning
  // before the error within each.
  static constexpr Condition kConditions[] = {
      {&AudioDeviceGeneric::PlayoutWarning, &AudioDeviceGeneric::ClearPlayoutWarning, false,
       AudioDeviceObserver::kPlayoutWarning, kLevelWarning,
       "=> OnWarningIsReported(kPlayoutWarning)"},
      {&AudioDeviceGeneric::PlayoutError, &AudioDeviceGeneric::ClearPlayoutError, true,
       AudioDeviceObserver::kPlayoutError, kLevelError, "=> OnErrorIsReported(kPlayoutError)"},
      {&AudioDeviceGeneric::RecordingWarning, &AudioDeviceGeneric::ClearRecordingWarning, false,
       AudioDeviceObserver::kRecordingWarning, kLevelWarning,
       "=> OnWarningIsReported(kRecordingWarning)"},
      {&AudioDeviceGeneric::RecordingError, &AudioDeviceGeneric::ClearRecordingError, true,
       AudioDeviceObserver::kRecordingError, kLevelError, "=> OnErrorIsReported(kRecordingError)"},
  };
  for (const Condition& condition : kConditions) {
    // Tested before the lock is taken, so a run with nothing pending never waits for an observer
    // being registered.
    if (!(ptrAudioDevice_.get()->*condition.pending)()) continue;
    // Held during the callback, so RegisterEventObserver on another thread returns only when a
    // running callback has ended. After registering null, the old observer can therefore be
    // destroyed. A callback that blocks also blocks such a registration.
    CriticalSectionScoped hold(critSectEventCb_.get());
    // Without an observer the condition is still cleared below, so one registered later does not
    // hear of old events.
    if (ptrCbAudioDeviceObserver_ != nullptr) {
      Trace::Add(condition.level, kModuleAudioDevice, id_, "%s", condition.text);
      if (condition.error) {
        ptrCbAudioDeviceObserver_->OnErrorIsReported(
            static_cast<AudioDeviceObserver::ErrorCode>(condition.code));
      } else {
        ptrCbAudioDeviceObserver_->OnWarningIsReported(
            static_cast<AudioDeviceObserver::WarningCode>(condition.code));
      }
    }
    (ptrAudioDevice_.get()->*condition.clear)();
  }
  return 0;
}

// Serves the getters with a single result. The device writes to a local value, and the caller's
// variable changes only on success; after -1 it still holds what it held before. The text in
// failure is traced when the device refuses, but not when the module is uninitialised.
template <typename T, typename Op>
int32_t AudioDeviceModuleImpl::Query(T& out, Op op, const char* format, TraceLevel level,
                                     const char* failure) const {
  if (!initialized_) return -1;
  T value{};
  // Only -1 counts as failure; any other result is treated as success, and 0 is returned for it.
  if ((ptrAudioDevice_.get()->*op)(value) == -1) {
    // Getters that pass no failure text fail without a trace from here.
    if (failure != nullptr) Trace::Add(kLevelError, kModuleAudioDevice, id_, "%s", failure);
    return -1;
  }
  out = value;
  // The cast gives the variadic call one argument type for all instances: a bool true prints as 1,
  // a 16-bit delay of 27 as 27.
  Trace::Add(level, kModuleAudioDevice, id_, format, static_cast<unsigned>(value));
  return 0;
}

// Hands the device's result back unchanged, so a value other than 0 and -1 would reach the caller
// unless the calling method maps it. Reference arguments stay references, which
// GetLoudspeakerStatus needs. Being const does not prevent operations that change the device,
// because it is held through a pointer.
template <typename Op, typename... Args>
int32_t AudioDeviceModuleImpl::Forward(Op op, Args&&... args) const {
  if (!initialized_) return -1;
  return (ptrAudioDevice_.get()->*op)(std::forward<Args>(args)...);
}

// False can mean either that the device says no or that the module is not initialised; the device
// is not asked in the second case.
template <typename Op>
bool AudioDeviceModuleImpl::Ask(Op op) const {
  return initialized_ && (ptrAudioDevice_.get()->*op)();
}

// Like Ask, but leaves a trace of the answer. Nothing is traced before Init, since no answer was
// obtained.
bool AudioDeviceModuleImpl::AskAndTrace(bool (AudioDeviceGeneric::*op)() const) const {
  if (!initialized_) return false;
  const bool answer = (ptrAudioDevice_.get()->*op)();
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: %d", answer ? 1 : 0);
  return answer;
}

// Has no check of initialized_, because the device exists from Create on. The layer comes from the
// device, not from the value given to Create, and audioLayer is written only when the device
// answers.
int32_t AudioDeviceModuleImpl::ActiveAudioLayer(AudioLayer& audioLayer) const {
  AudioLayer layer{};
  if (ptrAudioDevice_->ActiveAudioLayer(layer) == -1) return -1;
  audioLayer = layer;
  const char* name =
      layer == kPlatformDefaultAudio || layer == kDummyAudio ? nullptr : LayerName(layer);
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "%s",
             name != nullptr ? name : "output: NOT_SUPPORTED");
  return 0;
}

// DeviceName sets this to 1 for a null name. The other failures in these methods leave it as it
// was, so it does not tell why the latest call failed.
int32_t AudioDeviceModuleImpl::LastError() const { return lastError_; }

// Waits for a callback that Process is making. The pointer is stored without taking ownership, and
// null switches reporting off.
int32_t AudioDeviceModuleImpl::RegisterEventObserver(AudioDeviceObserver* eventCallback) {
  CriticalSectionScoped hold(critSectEventCb_.get());
  ptrCbAudioDeviceObserver_ = eventCallback;
  return 0;
}

// Works before Init as well, since the buffer is a member and exists as long as the module. The
// transport is kept by the buffer, so this class never calls it directly.
int32_t AudioDeviceModuleImpl::RegisterAudioCallback(AudioTransport* audioCallback) {
  CriticalSectionScoped hold(critSectAudioCb_.get());
  audioDeviceBuffer_.RegisterAudioCallback(audioCallback);
  return 0;
}

// Calling it again is harmless. The flag is set only after the device has succeeded, so a failed
// attempt leaves the module closed and can be repeated.
int32_t AudioDeviceModuleImpl::Init() {
  if (initialized_) return 0;
  if (!ptrAudioDeviceUtility_ || !ptrAudioDevice_) return -1;
  // The utility's result does not count; only the device decides whether Init succeeds.
  ptrAudioDeviceUtility_->Init();
  if (ptrAudioDevice_->Init() == -1) return -1;
  initialized_ = true;
  return 0;
}

// When the device refuses, the flag stays set, so calls still reach it and Terminate can be tried
// again. After success the device object is kept, and Init can open it once more.
int32_t AudioDeviceModuleImpl::Terminate() {
  if (!initialized_) return 0;
  if (ptrAudioDevice_->Terminate() == -1) return -1;
  initialized_ = false;
  return 0;
}

// Traces on every call, before and after Init alike.
bool AudioDeviceModuleImpl::Initialized() const {
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: %d", initialized_ ? 1 : 0);
  return initialized_;
}

// The device's count is returned as it is, so a negative count from the device is passed on too.
int16_t AudioDeviceModuleImpl::PlayoutDevices() {
  if (!initialized_) return -1;
  const int16_t count = ptrAudioDevice_->PlayoutDevices();
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: #playout devices=%d", count);
  return count;
}

int16_t AudioDeviceModuleImpl::RecordingDevices() {
  if (!initialized_) return -1;
  const int16_t count = ptrAudioDevice_->RecordingDevices();
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: #recording devices=%d", count);
  return count;
}

// Shared by both directions, which differ only in the device method wrapped in call. The name is
// required and checked before the device runs; guid may be null, and then it is neither traced nor
// checked here.
template <typename Call>
int32_t AudioDeviceModuleImpl::DeviceName(Call call, char* name, char* guid) {
  if (!initialized_) return -1;
  if (name == nullptr) {
    // The one failure recorded for LastError.
    lastError_ = 1;
    return -1;
  }
  if (call(*ptrAudioDevice_) == -1) return -1;
  // Traced as a string, so the device must have ended the name with a zero within its 128 bytes;
  // the same goes for the guid.
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: name=%s", name);
  if (guid != nullptr)
    Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: guid=%s", guid);
  return 0;
}

// The lambda may capture by reference because DeviceName runs it before returning.
int32_t AudioDeviceModuleImpl::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
  return DeviceName(
      [&](AudioDeviceGeneric& device) { return device.PlayoutDeviceName(index, name, guid); }, name,
      guid);
}

int32_t AudioDeviceModuleImpl::RecordingDeviceName(uint16_t index, char* name, char* guid) {
  return DeviceName(
      [&](AudioDeviceGeneric& device) { return device.RecordingDeviceName(index, name, guid); },
      name, guid);
}

// The range of the index is left to the device; the phone device, for instance, accepts 0 and
// refuses 1.
int32_t AudioDeviceModuleImpl::SetPlayoutDevice(uint16_t index) {
  return Forward(kSetPlayoutDeviceByIndex, index);
}

int32_t AudioDeviceModuleImpl::SetPlayoutDevice(WindowsDeviceType device) {
  return Forward(kSetPlayoutDeviceByType, device);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(uint16_t index) {
  return Forward(kSetRecordingDeviceByIndex, index);
}

int32_t AudioDeviceModuleImpl::SetRecordingDevice(WindowsDeviceType device) {
  return Forward(kSetRecordingDeviceByType, device);
}

int32_t AudioDeviceModuleImpl::PlayoutIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::PlayoutIsAvailable, "output: available=%d");
}

// The buffer is prepared first, so that it is ready when the device sets up its side and starts to
// use it. The device's result alone is returned.
int32_t AudioDeviceModuleImpl::InitPlayout() {
  if (!initialized_) return -1;
  audioDeviceBuffer_.InitPlayout();
  return ptrAudioDevice_->InitPlayout();
}

bool AudioDeviceModuleImpl::PlayoutIsInitialized() const {
  return Ask(&AudioDeviceGeneric::PlayoutIsInitialized);
}

int32_t AudioDeviceModuleImpl::RecordingIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::RecordingIsAvailable, "output: available=%d");
}

// Same order as for playout: buffer, then device.
int32_t AudioDeviceModuleImpl::InitRecording() {
  if (!initialized_) return -1;
  audioDeviceBuffer_.InitRecording();
  return ptrAudioDevice_->InitRecording();
}

bool AudioDeviceModuleImpl::RecordingIsInitialized() const {
  return Ask(&AudioDeviceGeneric::RecordingIsInitialized);
}

// Whether InitPlayout came first is not checked here; the device decides and its result is
// returned.
int32_t AudioDeviceModuleImpl::StartPlayout() { return Forward(&AudioDeviceGeneric::StartPlayout); }

int32_t AudioDeviceModuleImpl::StopPlayout() { return Forward(&AudioDeviceGeneric::StopPlayout); }

bool AudioDeviceModuleImpl::Playing() const { return Ask(&AudioDeviceGeneric::Playing); }

int32_t AudioDeviceModuleImpl::StartRecording() {
  return Forward(&AudioDeviceGeneric::StartRecording);
}

int32_t AudioDeviceModuleImpl::StopRecording() {
  return Forward(&AudioDeviceGeneric::StopRecording);
}

bool AudioDeviceModuleImpl::Recording() const { return Ask(&AudioDeviceGeneric::Recording); }

int32_t AudioDeviceModuleImpl::SetAGC(bool enable) {
  return Forward(&AudioDeviceGeneric::SetAGC, enable);
}

bool AudioDeviceModuleImpl::AGC() const { return Ask(&AudioDeviceGeneric::AGC); }

// Left and right are passed on without a range check.
int32_t AudioDeviceModuleImpl::SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) {
  return Forward(&AudioDeviceGeneric::SetWaveOutVolume, volumeLeft, volumeRight);
}

// Written out because Query handles a single value. Both results go through locals, so the caller
// sees either both new volumes or neither.
int32_t AudioDeviceModuleImpl::WaveOutVolume(uint16_t& volumeLeft, uint16_t& volumeRight) const {
  if (!initialized_) return -1;
  uint16_t left = 0;
  uint16_t right = 0;
  if (ptrAudioDevice_->WaveOutVolume(left, right) == -1) return -1;
  volumeLeft = left;
  volumeRight = right;
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "outputs: volumeLeft=%u, volumeRight=%u",
             left, right);
  return 0;
}

int32_t AudioDeviceModuleImpl::SpeakerIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::SpeakerIsAvailable, "output: available=%d");
}

int32_t AudioDeviceModuleImpl::InitSpeaker() { return Forward(&AudioDeviceGeneric::InitSpeaker); }

// This and MicrophoneIsInitialized trace their answers, unlike the playout and recording
// counterparts.
bool AudioDeviceModuleImpl::SpeakerIsInitialized() const {
  return AskAndTrace(&AudioDeviceGeneric::SpeakerIsInitialized);
}

int32_t AudioDeviceModuleImpl::MicrophoneIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::MicrophoneIsAvailable, "output: available=%d");
}

int32_t AudioDeviceModuleImpl::InitMicrophone() {
  return Forward(&AudioDeviceGeneric::InitMicrophone);
}

bool AudioDeviceModuleImpl::MicrophoneIsInitialized() const {
  return AskAndTrace(&AudioDeviceGeneric::MicrophoneIsInitialized);
}

int32_t AudioDeviceModuleImpl::SpeakerVolumeIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::SpeakerVolumeIsAvailable, "output: available=%d");
}

// No comparison with the limits from MinSpeakerVolume and MaxSpeakerVolume takes place here; the
// device has to judge the value.
int32_t AudioDeviceModuleImpl::SetSpeakerVolume(uint32_t volume) {
  return Forward(&AudioDeviceGeneric::SetSpeakerVolume, volume);
}

int32_t AudioDeviceModuleImpl::SpeakerVolume(uint32_t& volume) const {
  return Query(volume, &AudioDeviceGeneric::SpeakerVolume, "output: volume=%u");
}

int32_t AudioDeviceModuleImpl::MaxSpeakerVolume(uint32_t& maxVolume) const {
  return Query(maxVolume, &AudioDeviceGeneric::MaxSpeakerVolume, "output: maxVolume=%d");
}

int32_t AudioDeviceModuleImpl::MinSpeakerVolume(uint32_t& minVolume) const {
  return Query(minVolume, &AudioDeviceGeneric::MinSpeakerVolume, "output: minVolume=%u");
}

// The level must be spelled out to reach the failure text, which is the parameter after it.
int32_t AudioDeviceModuleImpl::SpeakerVolumeStepSize(uint16_t& stepSize) const {
  return Query(stepSize, &AudioDeviceGeneric::SpeakerVolumeStepSize, "output: stepSize=%u",
               kLevelStateInfo, "failed to retrieve the speaker-volume step size");
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::MicrophoneVolumeIsAvailable, "output: available=%d");
}

int32_t AudioDeviceModuleImpl::SetMicrophoneVolume(uint32_t volume) {
  return Forward(&AudioDeviceGeneric::SetMicrophoneVolume, volume);
}

// The line with the method name is traced even when the module is not initialised; the value
// follows only on success.
int32_t AudioDeviceModuleImpl::MicrophoneVolume(uint32_t& volume) const {
  Trace::Add(kLevelStream, kModuleAudioDevice, id_, "%s", "MicrophoneVolume");
  return Query(volume, &AudioDeviceGeneric::MicrophoneVolume, "output: volume=%u", kLevelStream);
}

// Uses the stream level for both of its traces, as MicrophoneVolume does, while the minimum and
// step size do not.
int32_t AudioDeviceModuleImpl::MaxMicrophoneVolume(uint32_t& maxVolume) const {
  Trace::Add(kLevelStream, kModuleAudioDevice, id_, "%s", "MaxMicrophoneVolume");
  return Query(maxVolume, &AudioDeviceGeneric::MaxMicrophoneVolume, "output: maxVolume=%d",
               kLevelStream);
}

int32_t AudioDeviceModuleImpl::MinMicrophoneVolume(uint32_t& minVolume) const {
  return Query(minVolume, &AudioDeviceGeneric::MinMicrophoneVolume, "output: minVolume=%u");
}

int32_t AudioDeviceModuleImpl::MicrophoneVolumeStepSize(uint16_t& stepSize) const {
  return Query(stepSize, &AudioDeviceGeneric::MicrophoneVolumeStepSize, "output: stepSize=%u");
}

int32_t AudioDeviceModuleImpl::SpeakerMuteIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::SpeakerMuteIsAvailable, "output: available=%d");
}

int32_t AudioDeviceModuleImpl::SetSpeakerMute(bool enable) {
  return Forward(&AudioDeviceGeneric::SetSpeakerMute, enable);
}

int32_t AudioDeviceModuleImpl::SpeakerMute(bool& enabled) const {
  return Query(enabled, &AudioDeviceGeneric::SpeakerMute, "output: enabled=%u");
}

int32_t AudioDeviceModuleImpl::MicrophoneMuteIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::MicrophoneMuteIsAvailable, "output: available=%d");
}

int32_t AudioDeviceModuleImpl::SetMicrophoneMute(bool enable) {
  return Forward(&AudioDeviceGeneric::SetMicrophoneMute, enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneMute(bool& enabled) const {
  return Query(enabled, &AudioDeviceGeneric::MicrophoneMute, "output: enabled=%u");
}

int32_t AudioDeviceModuleImpl::MicrophoneBoostIsAvailable(bool& available) {
  return Query(available, &AudioDeviceGeneric::MicrophoneBoostIsAvailable, "output: available=%d");
}

int32_t AudioDeviceModuleImpl::SetMicrophoneBoost(bool enable) {
  return Forward(&AudioDeviceGeneric::SetMicrophoneBoost, enable);
}

int32_t AudioDeviceModuleImpl::MicrophoneBoost(bool& enabled) const {
  return Query(enabled, &AudioDeviceGeneric::MicrophoneBoost, "output: enabled=%u");
}

int32_t AudioDeviceModuleImpl::StereoPlayoutIsAvailable(bool& available) const {
  return Query(available, &AudioDeviceGeneric::StereoPlayoutIsAvailable, "output: available=%d");
}

// The channel count may not change under a running set-up, so an initialised playout side gives
// -1. The device is asked first and the buffer follows only after its consent; otherwise the two
// could disagree on the layout of a block, for example two channels in the buffer and one in the
// device.
int32_t AudioDeviceModuleImpl::SetStereoPlayout(bool enable) {
  if (!initialized_) return -1;
  if (ptrAudioDevice_->PlayoutIsInitialized()) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "unable to set stereo mode while playing side is initialized");
    return -1;
  }
  // Any result but 0 is a refusal here, whereas SetStereoRecording looks for -1 alone.
  if (ptrAudioDevice_->SetStereoPlayout(enable) != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "stereo playout is not supported");
    return -1;
  }
  audioDeviceBuffer_.SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::StereoPlayout(bool& enabled) const {
  return Query(enabled, &AudioDeviceGeneric::StereoPlayout, "output: enabled=%u");
}

int32_t AudioDeviceModuleImpl::StereoRecordingIsAvailable(bool& available) const {
  return Query(available, &AudioDeviceGeneric::StereoRecordingIsAvailable, "output: available=%d");
}

// Follows the pattern of SetStereoPlayout for the recording side: refuse while initialised, ask
// the device, then adjust the buffer.
int32_t AudioDeviceModuleImpl::SetStereoRecording(bool enable) {
  if (!initialized_) return -1;
  if (ptrAudioDevice_->RecordingIsInitialized()) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "recording in stereo is not supported");
    return -1;
  }
  if (ptrAudioDevice_->SetStereoRecording(enable) == -1) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "failed to enable stereo recording");
    return -1;
  }
  audioDeviceBuffer_.SetRecordingChannels(enable ? 2 : 1);
  return 0;
}

int32_t AudioDeviceModuleImpl::StereoRecording(bool& enabled) const {
  return Query(enabled, &AudioDeviceGeneric::StereoRecording, "output: enabled=%u");
}

// Asks the device for its stereo state only to see whether the query works; the answer itself is
// not used, so a mono device that reports false still passes. The selection is then made in the
// buffer, whose result is returned.
int32_t AudioDeviceModuleImpl::SetRecordingChannel(ChannelType channel) {
  if (!initialized_) return -1;
  bool stereo = false;
  if (ptrAudioDevice_->StereoRecording(stereo) == -1) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "recording in stereo is not supported");
    return -1;
  }
  return audioDeviceBuffer_.SetRecordingChannel(channel);
}

// The buffer holds the selection, so the device is not asked. The caller's variable is untouched
// on failure.
int32_t AudioDeviceModuleImpl::RecordingChannel(ChannelType& channel) const {
  if (!initialized_) return -1;
  ChannelType value = kChannelBoth;
  if (audioDeviceBuffer_.RecordingChannel(value) == -1) return -1;
  channel = value;
  return 0;
}

// Checks in order that the module is initialised, playout is not, and the size fits, so the device
// sees only requests that passed all three.
int32_t AudioDeviceModuleImpl::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
  if (!initialized_) return -1;
  if (ptrAudioDevice_->PlayoutIsInitialized()) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "unable to modify the playout buffer while playing side is initialized");
    return -1;
  }
  // With kFixedBufferSize, 10 and 250 are accepted while 9 and 251 are refused. For
  // kAdaptiveBufferSize the size goes to the device unchecked.
  if (type == kFixedBufferSize && (sizeMS < kMinPlayoutBufferMs || sizeMS > kMaxPlayoutBufferMs)) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "size parameter is out of range");
    return -1;
  }
  const int32_t result = ptrAudioDevice_->SetPlayoutBuffer(type, sizeMS);
  if (result == -1) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "failed to set the playout buffer (error: %d)",
               LastError());
  }
  return result;
}

// Two results again, so it repeats the pattern of WaveOutVolume and writes both only after the
// device has answered.
int32_t AudioDeviceModuleImpl::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  if (!initialized_) return -1;
  BufferType bufferType = kFixedBufferSize;
  uint16_t size = 0;
  if (ptrAudioDevice_->PlayoutBuffer(bufferType, size) == -1) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "failed to retrieve the buffer type and size");
    return -1;
  }
  type = bufferType;
  sizeMS = size;
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: type=%u, sizeMS=%u",
             static_cast<unsigned>(bufferType), size);
  return 0;
}

// The value is whatever the device last determined; the phone device measures it on the first
// fetch after a start, so it can be out of date before then.
int32_t AudioDeviceModuleImpl::PlayoutDelay(uint16_t& delayMS) const {
  Trace::Add(kLevelStream, kModuleAudioDevice, id_, "%s", "PlayoutDelay");
  return Query(delayMS, &AudioDeviceGeneric::PlayoutDelay, "output: delayMS=%u", kLevelStream,
               "failed to retrieve the playout delay");
}

int32_t AudioDeviceModuleImpl::RecordingDelay(uint16_t& delayMS) const {
  Trace::Add(kLevelStream, kModuleAudioDevice, id_, "%s", "RecordingDelay");
  return Query(delayMS, &AudioDeviceGeneric::RecordingDelay, "output: delayMS=%u", kLevelStream,
               "failed to retrieve the recording delay");
}

int32_t AudioDeviceModuleImpl::CPULoad(uint16_t& load) const {
  return Query(load, &AudioDeviceGeneric::CPULoad, "output: load=%u", kLevelStateInfo,
               "failed to retrieve the CPU load");
}

// The four file calls need an initialised module but bypass the device: the buffer does the work.
// A null name is stopped here and never reaches it.
int32_t AudioDeviceModuleImpl::StartOutputFileRecording(const char* fileName) {
  if (!initialized_ || fileName == nullptr) return -1;
  return audioDeviceBuffer_.StartOutputFileRecording(fileName);
}

int32_t AudioDeviceModuleImpl::StopOutputFileRecording() {
  if (!initialized_) return -1;
  return audioDeviceBuffer_.StopOutputFileRecording();
}

int32_t AudioDeviceModuleImpl::StartInputFileRecording(const char* fileName) {
  if (!initialized_ || fileName == nullptr) return -1;
  return audioDeviceBuffer_.StartInputFileRecording(fileName);
}

int32_t AudioDeviceModuleImpl::StopInputFileRecording() {
  if (!initialized_) return -1;
  return audioDeviceBuffer_.StopInputFileRecording();
}

// Maps every result other than 0 to -1, including the -1 that Forward gives before Init.
int32_t AudioDeviceModuleImpl::SetRecordingSampleRate(uint32_t samplesPerSec) {
  return Forward(&AudioDeviceGeneric::SetRecordingSampleRate, samplesPerSec) == 0 ? 0 : -1;
}

// Reads the buffer's rate, so it need not match the last value given to SetRecordingSampleRate.
int32_t AudioDeviceModuleImpl::RecordingSampleRate(uint32_t& samplesPerSec) const {
  return BufferRate(&AudioDeviceBuffer::RecordingSampleRate, samplesPerSec);
}

int32_t AudioDeviceModuleImpl::SetPlayoutSampleRate(uint32_t samplesPerSec) {
  return Forward(&AudioDeviceGeneric::SetPlayoutSampleRate, samplesPerSec) == 0 ? 0 : -1;
}

int32_t AudioDeviceModuleImpl::PlayoutSampleRate(uint32_t& samplesPerSec) const {
  return BufferRate(&AudioDeviceBuffer::PlayoutSampleRate, samplesPerSec);
}

// Takes the buffer's getter as a member pointer, so both directions share the check and the trace.
// The rate is current at the time of the call: on the phone device it becomes 16000 for both
// directions once playout is initialised.
int32_t AudioDeviceModuleImpl::BufferRate(uint32_t (AudioDeviceBuffer::*rate)() const,
                                          uint32_t& samplesPerSec) const {
  if (!initialized_) return -1;
  samplesPerSec = (audioDeviceBuffer_.*rate)();
  Trace::Add(kLevelStateInfo, kModuleAudioDevice, id_, "output: samplesPerSec=%u", samplesPerSec);
  return 0;
}

// Only -1 is a failure here; another non-zero result becomes 0, unlike in the sample-rate setters.
int32_t AudioDeviceModuleImpl::ResetAudioDevice() {
  return Forward(&AudioDeviceGeneric::ResetAudioDevice) == -1 ? -1 : 0;
}

// Here any non-zero result becomes -1.
int32_t AudioDeviceModuleImpl::SetLoudspeakerStatus(bool enable) {
  return Forward(&AudioDeviceGeneric::SetLoudspeakerStatus, enable) == 0 ? 0 : -1;
}

// Passes the caller's variable straight to the device without a local in between, so unlike with
// Query its value after a failure depends on the device.
int32_t AudioDeviceModuleImpl::GetLoudspeakerStatus(bool& enabled) const {
  return Forward(&AudioDeviceGeneric::GetLoudspeakerStatus, enabled) == 0 ? 0 : -1;
}

// Replaces the interface's fixed refusal: once initialised, the device decides.
int32_t AudioDeviceModuleImpl::EnableBuiltInAEC(bool enable) {
  return Forward(&AudioDeviceGeneric::EnableBuiltInAEC, enable);
}

// Answers false before Init, which agrees with EnableBuiltInAEC returning -1 then.
bool AudioDeviceModuleImpl::BuiltInAECIsEnabled() const {
  return Ask(&AudioDeviceGeneric::BuiltInAECIsEnabled);
}

}  // namespace tessaromedia
