/*
 * Runs voice capture and playback through one voice-processing Audio Unit that both directions
 * share, in mono 16-bit samples. Init starts the capture thread, InitPlayout or InitRecording
 * builds the unit once a device is chosen, and the first Start call sets it running. The unit's
 * I/O thread calls OnPlay, which pulls 10 ms blocks from the attached AudioDeviceBuffer, and
 * OnRecord, which puts microphone samples into a ring that the capture thread empties into that
 * buffer. Calls that set up, start or stop audio are ordered by critSect_; the I/O callbacks do
 * not take it.
 */
#include "module/audio_device/main/source/AudioDeviceIPhone.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "platform/media/AudioSession.h"
#include "platform/uikit/UIDevice.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Asked of the session as the hardware rate and set in both stream formats. A 10 ms block is then
// 16000 / 100 = 160 samples.
constexpr double kPreferredSampleRate = 16000.0;
// Amounts to 0.015 * 16000 = 240 frames per callback, one and a half blocks. It is a preference,
// so the callbacks must cope with other sizes.
constexpr float kPreferredIoBufferSeconds = 0.015f;
constexpr uint32_t kFormatFlagsNonInterleaved = 0x2C;  // signed integer, packed, non-interleaved
constexpr uint32_t kFormatFlagsInterleaved = 0x0C;     // signed integer, packed
constexpr float kNonInterleavedSinceVersion = 5.0f;
constexpr uint32_t kDelayMeasurementInterval = 100;  // blocks, about a second
// Any value from 99 up makes the next increment reach kDelayMeasurementInterval, so the first
// block after a start measures the delay at once instead of about a second later.
constexpr uint32_t kDelayCounterRestart = 9999;
// 5 ms in nanoseconds, half a block, so the capture thread looks at the ring about twice per
// block.
constexpr long kCaptureSleepNs = 5 * 1000 * 1000;
// Apple's I/O units number the microphone side as element 1 and the speaker side as element 0.
constexpr uint32_t kInputElement = 1;
constexpr uint32_t kOutputElement = 0;
// The unit's answer to more frames than a render can take.
constexpr OSStatus kTooManyFramesToProcess = -10874;

// The device rate for a preferred hardware rate; 0 for one it does not know.
uint32_t DeviceRateFor(double rate) {
  // Each band leaves room for small deviations from the nominal rate. 44100 falls in this one and
  // yields 44000, which makes a block of 440 samples, while 48000 matches no band and yields 0.
  if (rate > 44090.0 && rate < 44110.0) return 44000;
  if (rate > 15990.0 && rate < 16010.0) return 16000;
  if (rate > 7990.0 && rate < 8010.0) return 8000;
  return 0;
}

// An exact match on the model text, so an iPad gives false and skips the category step in
// SetLoudspeakerStatus.
bool IsIPhone() { return UIDevice::currentDevice()->model == "iPhone"; }

float SystemVersion() {
  // strtof stops at the second dot: "4.3.5" gives 4.3, which is enough for the comparison with
  // 5.0. Text that does not begin with a number gives 0 and counts as an older system.
  return std::strtof(UIDevice::currentDevice()->systemVersion.c_str(), nullptr);
}

}  // namespace

// Creates the lock and nothing else that runs; the capture thread waits for Init and the unit for
// InitPlayout or InitRecording.
AudioDeviceIPhone::AudioDeviceIPhone(int32_t id)
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), id_(id) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s created", "AudioDeviceIPhone");
}

AudioDeviceIPhone::~AudioDeviceIPhone() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s destroyed", "~AudioDeviceIPhone");
  // Has to run while the members still exist, since the capture thread and the unit's callbacks
  // hold a plain pointer to this object. It does nothing if the device is not initialized.
  Terminate();
}

// The common ending for operations this device does not offer: a warning in the trace and -1, with
// the caller's out arguments left untouched.
int32_t AudioDeviceIPhone::NotSupported() const {
  Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  API call not supported on this platform");
  return -1;
}

int32_t AudioDeviceIPhone::ActiveAudioLayer(AudioLayer& audioLayer) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "ActiveAudioLayer");
  audioLayer = AudioDeviceModule::kPlatformDefaultAudio;
  return 0;
}

// Starts the capture thread and resets the warning and error flags; a repeated call changes
// nothing. The unit is not opened here, because that also needs a chosen device.
int32_t AudioDeviceIPhone::Init() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "Init");
  CriticalSectionScoped hold(critSect_.get());
  if (initialized_) return 0;
  if (captureWorkerThread_) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "Thread already created");
  } else {
    // The thread can run long before InitRecording, because it delivers nothing until recording_
    // is set.
    captureWorkerThread_.reset(ThreadWrapper::CreateThread(
        &CaptureWorkerThread, this, kPriorityRealtime, "CaptureWorkerThread"));
    if (!captureWorkerThread_) {
      Trace::Add(kLevelCritical, kModuleAudioDevice, id_, "CreateThread() error");
      // initialized_ is still false here, so a later Init tries again from the beginning.
      return -1;
    }
    unsigned int threadId = 0;
    const bool started = captureWorkerThread_->Start(threadId);
    Trace::Add(kLevelDebug, kModuleAudioDevice, id_, "CaptureWorkerThread started (res=%d)",
               started ? 1 : 0);
  }
  playWarning_ = 0;
  playError_ = 0;
  recWarning_ = 0;
  recError_ = 0;
  initialized_ = true;
  return 0;
}

// Stops the capture thread first and the unit second, then forgets the chosen devices, so
// SetPlayoutDevice and SetRecordingDevice are needed again after the next Init.
int32_t AudioDeviceIPhone::Terminate() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "Terminate");
  if (!initialized_) return 0;
  // critSect_ is not held for this part: the capture thread takes that lock in
  // UpdateRecordingDelay, so joining it with the lock held could leave both threads waiting for
  // each other.
  if (captureWorkerThread_) {
    Trace::Add(kLevelDebug, kModuleAudioDevice, id_, "Stopping CaptureWorkerThread");
    const bool stopped = captureWorkerThread_->Stop();
    Trace::Add(kLevelDebug, kModuleAudioDevice, id_, "CaptureWorkerThread stopped (res=%d)",
               stopped ? 1 : 0);
    // Deleting the wrapper joins a thread that did not stop in time.
    captureWorkerThread_.reset();
  }
  ShutdownPlayOrRecord();
  initialized_ = false;
  speakerIsInitialized_ = false;
  micIsInitialized_ = false;
  playoutDeviceIsSpecified_ = false;
  recordingDeviceIsSpecified_ = false;
  return 0;
}

bool AudioDeviceIPhone::Initialized() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "Initialized");
  return initialized_;
}

// The system routes the sound itself, so one device stands for whatever output is in use, and 0 is
// its index.
int16_t AudioDeviceIPhone::PlayoutDevices() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "PlayoutDevices");
  return 1;
}

int16_t AudioDeviceIPhone::RecordingDevices() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "RecordingDevices");
  return 1;
}

int32_t AudioDeviceIPhone::PlayoutDeviceName(uint16_t index, char* name, char* guid) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::PlayoutDeviceName(index=%u)", index);
  return UnnamedDevice(index, name, guid);
}

int32_t AudioDeviceIPhone::RecordingDeviceName(uint16_t index, char* name, char* guid) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::RecordingDeviceName(index=%u)", index);
  return UnnamedDevice(index, name, guid);
}

// Selects nothing in the system; it sets the flag that InitSpeaker and InitPlayout insist on. The
// choice is refused while playout is initialized. StopPlayout ends that refusal but keeps the
// flag, so a stopped playout can be initialized again without a new choice.
int32_t AudioDeviceIPhone::SetPlayoutDevice(uint16_t index) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetPlayoutDevice(index=%u)", index);
  if (playIsInitialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Playout already initialized");
    return -1;
  }
  if (index != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  SetPlayoutDevice invalid index");
    return -1;
  }
  playoutDeviceIsSpecified_ = true;
  return 0;
}

int32_t AudioDeviceIPhone::SetPlayoutDevice(WindowsDeviceType) {
  Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "WindowsDeviceType not supported");
  return -1;
}

// Works like the playout choice: InitMicrophone and InitRecording need the flag set here, and it
// lasts until Terminate.
int32_t AudioDeviceIPhone::SetRecordingDevice(uint16_t index) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetRecordingDevice(index=%u)", index);
  if (recIsInitialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Recording already initialized");
    return -1;
  }
  if (index != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  SetRecordingDevice invalid index");
    return -1;
  }
  recordingDeviceIsSpecified_ = true;
  return 0;
}

int32_t AudioDeviceIPhone::SetRecordingDevice(WindowsDeviceType) {
  Trace::Add(kLevelError, kModuleAudioDevice, id_, "WindowsDeviceType not supported");
  return -1;
}

// Answers by running InitPlayout and then StopPlayout, so a device must be chosen first to get
// true, and playout is left uninitialized afterwards. The return value is 0 either way; the answer
// is in available.
int32_t AudioDeviceIPhone::PlayoutIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "PlayoutIsAvailable");
  available = false;
  const int32_t result = InitPlayout();
  StopPlayout();
  available = result != -1;
  return 0;
}

// The same probe for input: it needs a chosen recording device and leaves recording uninitialized.
int32_t AudioDeviceIPhone::RecordingIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "RecordingIsAvailable");
  available = false;
  const int32_t result = InitRecording();
  StopRecording();
  available = result != -1;
  return 0;
}

// Makes playout ready for StartPlayout; Init and SetPlayoutDevice must come first. Whichever
// direction is initialized first builds the shared unit, with input and output both enabled, and
// the second one finds it in place.
int32_t AudioDeviceIPhone::InitPlayout() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "InitPlayout");
  // critSect_ has to allow the same thread in again: InitSpeaker takes it below while it is held
  // here, and ResetAudioDevice holds it across stop, init and start calls that take it too.
  CriticalSectionScoped hold(critSect_.get());
  if (!initialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (playing_) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Playout already started");
    return -1;
  }
  if (playIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Playout already initialized");
    return 0;
  }
  if (!playoutDeviceIsSpecified_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Playout device is not specified");
    return -1;
  }
  // InitSpeaker repeats checks that have just passed, so its use here is to set
  // speakerIsInitialized_.
  if (InitSpeaker() == -1) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  InitSpeaker() failed");
  }
  playIsInitialized_ = true;
  // A set recIsInitialized_ tells that InitRecording has already gone through InitPlayOrRecord.
  // One unit serves both directions, so it is not set up twice.
  if (recIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
               "  Recording already initialized - InitPlayOrRecord() not called");
  } else if (InitPlayOrRecord() == -1) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  InitPlayOrRecord() failed");
  }
  return 0;
}

// Input counterpart of InitPlayout. If playout was initialized first, this sets the microphone and
// recording flags and leaves the unit as it is.
int32_t AudioDeviceIPhone::InitRecording() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "InitRecording");
  CriticalSectionScoped hold(critSect_.get());
  if (!initialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (recording_) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Recording already started");
    return -1;
  }
  if (recIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Recording already initialized");
    return 0;
  }
  if (!recordingDeviceIsSpecified_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Recording device is not specified");
    return -1;
  }
  if (InitMicrophone() == -1) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  InitMicrophone() failed");
  }
  recIsInitialized_ = true;
  if (playIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
               "  Playout already initialized - InitPlayOrRecord() not called");
  } else if (InitPlayOrRecord() == -1) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  InitPlayOrRecord() failed");
  }
  return 0;
}

bool AudioDeviceIPhone::PlayoutIsInitialized() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "PlayoutIsInitialized");
  return playIsInitialized_;
}

bool AudioDeviceIPhone::RecordingIsInitialized() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "RecordingIsInitialized");
  return recIsInitialized_;
}

// Builds the unit for both directions even when one is wanted, so the other can join without
// rebuilding it. The callers hold critSect_. Failures up to the creation of the instance return -1
// with auVoiceProcessing_ null; later ones are traced and the set-up goes on.
int32_t AudioDeviceIPhone::InitPlayOrRecord() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "InitPlayOrRecord");
  if (auVoiceProcessing_ != nullptr) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Already initialized");
    return 0;
  }
  OSStatus result = AudioSessionSetActive(true);
  // A process that has not yet initialized its audio session gets this result, so the session is
  // initialized and activation tried once more.
  if (result == kAudioSessionNotInitialized) {
    AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr);
    result = AudioSessionSetActive(true);
  }
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not set audio session active (result=%d)", result);
    return -1;
  }
  // The voice-processing unit is the I/O unit with echo cancellation. It compares what is played
  // with what is recorded, which is why both directions go through a single unit.
  const AudioComponentDescription description{kAudioUnitType_Output,
                                              kAudioUnitSubType_VoiceProcessingIO,
                                              kAudioUnitManufacturer_Apple, 0, 0};
  AudioComponent component = AudioComponentFindNext(nullptr, &description);
  if (component == nullptr) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not find audio component for Audio Unit");
    return -1;
  }
  result = AudioComponentInstanceNew(component, &auVoiceProcessing_);
  if (result != 0) {
    // Null after a failure lets the next init call try again and makes StartUnitLocked report an
    // error instead of using an invalid handle.
    auVoiceProcessing_ = nullptr;
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not create Audio Unit instance (result=%d)", result);
    const std::string reason = platform::media::lastAudioError();
    if (!reason.empty()) {
      Trace::Add(kLevelError, kModuleAudioDevice, id_, "  %s", reason.c_str());
    }
    return -1;
  }

  // A refusal is not fatal, since the unit converts between the hardware rate and the 16000 set in
  // the stream formats.
  const double preferredRate = kPreferredSampleRate;
  result = AudioSessionSetProperty(kAudioSessionProperty_PreferredHardwareSampleRate,
                                   sizeof(preferredRate), &preferredRate);
  if (result != 0) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
               "Could not set preferred sample rate (result=%d)", result);
  }
  const uint32_t mode = kAudioSessionMode_VoiceChat;
  AudioSessionSetProperty(kAudioSessionProperty_Mode, sizeof(mode), &mode);

  // Apple's I/O units come with input disabled, so it has to be enabled, and this must happen
  // before AudioUnitInitialize.
  const uint32_t enable = 1;
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioOutputUnitProperty_EnableIO,
                                kAudioUnitScope_Input, kInputElement, &enable, sizeof(enable));
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Could not enable IO on input (result=%d)",
               result);
  }
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioOutputUnitProperty_EnableIO,
                                kAudioUnitScope_Output, kOutputElement, &enable, sizeof(enable));
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Could not enable IO on output (result=%d)",
               result);
  }
  // The unit needs no buffer of its own for captured samples, because OnRecord hands
  // recordScratch_ to AudioUnitRender as the destination.
  const uint32_t noAllocation = 0;
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioUnitProperty_ShouldAllocateBuffer,
                                kAudioUnitScope_Output, kInputElement, &noAllocation,
                                sizeof(noAllocation));
  if (result != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               "  Could not disable AU buffer allocation (result=%d)", result);
  }
  // This callback announces that samples are ready but does not bring them; OnRecord fetches them
  // with AudioUnitRender. The object itself is the context pointer, so it must outlive the unit.
  const AURenderCallbackStruct recordCallback{&RecordCallback, this};
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioOutputUnitProperty_SetInputCallback,
                                kAudioUnitScope_Global, kInputElement, &recordCallback,
                                sizeof(recordCallback));
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not set record callback for Audio Unit (result=%d)", result);
  }
  // The unit calls this when the speaker side needs samples, also while nothing but recording is
  // on; OnPlay then answers with silence.
  const AURenderCallbackStruct playCallback{&PlayCallback, this};
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioUnitProperty_SetRenderCallback,
                                kAudioUnitScope_Global, kOutputElement, &playCallback,
                                sizeof(playCallback));
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not set play callback for Audio Unit (result=%d)", result);
  }
  // Formats have to be in place before AudioUnitInitialize, which prepares the unit's conversions
  // from them. This call also sets adbSampFreq_, from which the callbacks and the capture thread
  // take their block size.
  SetupStreamFormats();

  result = AudioUnitInitialize(auVoiceProcessing_);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Could not init Audio Unit (result=%d)",
               result);
  }
  // Read for the trace alone. Hardware running at 44100 does not change the block size, which
  // follows adbSampFreq_ and stays at 160 samples.
  double hardwareRate = 0.0;
  uint32_t size = sizeof(hardwareRate);
  result = AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareSampleRate, &size,
                                   &hardwareRate);
  if (result != 0) {
    Trace::Add(kLevelDebug, kModuleAudioDevice, id_,
               "  Could not get current HW sample rate (result=%d)", result);
  }
  Trace::Add(kLevelDebug, kModuleAudioDevice, id_,
             "  Current HW sample rate is %f, ADB sample rate is %d", hardwareRate,
             static_cast<int>(adbSampFreq_.load()));
  // This property is a 32-bit float, unlike the sample rate above, which is a double; the size
  // passed must match the type.
  const float ioBuffer = kPreferredIoBufferSeconds;
  if (AudioSessionSetProperty(kAudioSessionProperty_PreferredHardwareIOBufferDuration,
                              sizeof(ioBuffer), &ioBuffer) != 0) {
    Trace::Add(kLevelDebug, kModuleAudioDevice, id_,
               "  Could not set kAudioSessionProperty_PreferredHardwareIOBufferDuration");
  }
  // Lets audio from other apps go on playing beside this session. A failure is traced and does not
  // fail the set-up.
  const uint32_t mixWithOthers = 1;
  if (AudioSessionSetProperty(kAudioSessionProperty_OverrideCategoryMixWithOthers,
                              sizeof(mixWithOthers), &mixWithOthers) != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "kAudioSessionProperty_OverrideCategoryMixWithOthers failed");
  }
  return 0;
}

// Sets the two formats on this class's side of the unit: the input scope of element 0 for samples
// to play, and the output scope of element 1 for captured ones. The formats on the hardware side
// are read for the trace and to supply fields that fillMono leaves alone, such as the format ID.
void AudioDeviceIPhone::SetupStreamFormats() {
  AudioStreamBasicDescription playoutFormat{};
  uint32_t size = sizeof(playoutFormat);
  OSStatus result =
      AudioUnitGetProperty(auVoiceProcessing_, kAudioUnitProperty_StreamFormat,
                           kAudioUnitScope_Output, kOutputElement, &playoutFormat, &size);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not get stream format Audio Unit out/0 (result=%d)", result);
  }
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Audio Unit playout opened in sampling rate %f",
             playoutFormat.mSampleRate);
  // Replaces the rate the unit reported, for example 44100, so the unit does the resampling and
  // OnPlay can work at 16000.
  playoutFormat.mSampleRate = kPreferredSampleRate;
  // The device rate follows the preferred rate, not the one the unit reported.
  const uint32_t deviceRate = DeviceRateFor(kPreferredSampleRate);
  // Not reached with 16000. If kPreferredSampleRate were changed to a rate DeviceRateFor does not
  // know, adbSampFreq_ would become 0, and then OnRecord returns early, OnPlay gives silence and
  // the capture thread delivers nothing.
  if (deviceRate == 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Audio Unit out/0 opened in unknown sampling rate (%f)", kPreferredSampleRate);
  }
  adbSampFreq_ = deviceRate;
  // From here on the buffer's rates agree with the blocks that OnPlay requests and the capture
  // thread delivers. A missing buffer does not stop the set-up.
  if (ptrAudioBuffer_ != nullptr) {
    if (const int32_t r = ptrAudioBuffer_->SetRecordingSampleRate(deviceRate); r < 0) {
      Trace::Add(kLevelError, kModuleAudioDevice, id_,
                 "  Could not set audio device buffer recording sampling rate (%d)", r);
    }
    if (const int32_t r = ptrAudioBuffer_->SetPlayoutSampleRate(deviceRate); r < 0) {
      Trace::Add(kLevelError, kModuleAudioDevice, id_,
                 "  Could not set audio device buffer playout sampling rate (%d)", r);
    }
  }
  // One mono frame is one 16-bit sample, and in uncompressed audio a packet is one frame, hence 2
  // bytes for both. With a single channel, interleaved and non-interleaved samples lie in memory
  // the same way, so the callbacks need not know which flags were used.
  auto fillMono = [](AudioStreamBasicDescription& format, uint32_t flags) {
    format.mFormatFlags = flags;
    format.mBytesPerPacket = 2;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 2;
    format.mChannelsPerFrame = 1;
    format.mBitsPerChannel = 16;
  };
  fillMono(playoutFormat, kFormatFlagsNonInterleaved);
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioUnitProperty_StreamFormat,
                                kAudioUnitScope_Input, kOutputElement, &playoutFormat,
                                sizeof(playoutFormat));
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not set stream format Audio Unit in/0 (result=%d)", result);
  }
  AudioStreamBasicDescription recordingFormat{};
  size = sizeof(recordingFormat);
  result = AudioUnitGetProperty(auVoiceProcessing_, kAudioUnitProperty_StreamFormat,
                                kAudioUnitScope_Input, kInputElement, &recordingFormat, &size);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not get stream format Audio Unit in/1 (result=%d)", result);
  }
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
             "  Audio Unit recording opened in sampling rate %f", recordingFormat.mSampleRate);
  recordingFormat.mSampleRate = kPreferredSampleRate;
  // System 4.3 gets the interleaved flags, 5.0 and later the non-interleaved ones; playout uses
  // the non-interleaved flags on either.
  fillMono(recordingFormat, SystemVersion() < kNonInterleavedSinceVersion
                                ? kFormatFlagsInterleaved
                                : kFormatFlagsNonInterleaved);
  result = AudioUnitSetProperty(auVoiceProcessing_, kAudioUnitProperty_StreamFormat,
                                kAudioUnitScope_Output, kInputElement, &recordingFormat,
                                sizeof(recordingFormat));
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not set stream format Audio Unit out/1 (result=%d)", result);
  }
}

// Takes the unit down in steps that undo the set-up, then deactivates the session. A step that
// fails is traced and the next one still runs, so the result is 0 in any case. Without a unit it
// does nothing, which lets Terminate call it after a Stop call already has.
int32_t AudioDeviceIPhone::ShutdownPlayOrRecord() {
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "%s", "ShutdownPlayOrRecord");
  CriticalSectionScoped hold(critSect_.get());
  if (auVoiceProcessing_ == nullptr) return 0;
  // Stopping comes before the disposal because the callbacks use the unit and this object's
  // buffers. They do not take critSect_, so holding it here cannot keep them from finishing.
  OSStatus result = AudioOutputUnitStop(auVoiceProcessing_);
  if (result != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Error stopping Audio Unit (result=%d)",
               result);
  }
  result = AudioUnitUninitialize(auVoiceProcessing_);
  if (result != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               "  Error Uninitialize Audio Unit (result=%d)", result);
  }
  result = AudioComponentInstanceDispose(auVoiceProcessing_);
  if (result != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Error disposing Audio Unit (result=%d)",
               result);
  }
  result = AudioSessionSetActive(false);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "  Could not set audio session inactive (result=%d)", result);
  }
  // Null marks the unit as gone: the next InitPlayOrRecord builds a new one, and
  // UpdateRecordingDelay no longer asks it for its latency.
  auVoiceProcessing_ = nullptr;
  return 0;
}

// Called with critSect_ held and when the other direction is not running, since a running unit
// already serves both. A null unit is turned into an error code, so the Start call returns -1 and
// nothing is called on null.
int32_t AudioDeviceIPhone::StartUnitLocked() {
  Trace::Add(kLevelDebug, kModuleAudioDevice, id_, "  Starting Audio Unit");
  const OSStatus result = auVoiceProcessing_ == nullptr ? kAudioUnitErr_Uninitialized
                                                        : AudioOutputUnitStart(auVoiceProcessing_);
  if (result != 0) {
    Trace::Add(kLevelCritical, kModuleAudioDevice, id_, "  Error starting Audio Unit (result=%d)",
               result);
    return -1;
  }
  return 0;
}

// Clears what an earlier recording left behind, starts the unit if playout has not done so, and
// sets recording_ last. InitRecording must come first. Samples that arrive before recording_ is
// set are rendered by OnRecord but not kept.
int32_t AudioDeviceIPhone::StartRecording() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StartRecording");
  CriticalSectionScoped hold(critSect_.get());
  if (!recIsInitialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Recording not initialized");
    return -1;
  }
  if (recording_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Recording already started");
    return 0;
  }
  // Recording is off here, so the I/O thread only finishes an insert it began before the stop.
  while (inserting_.load()) std::this_thread::yield();
  {
    std::lock_guard<std::mutex> ring(ringMutex_);
    recordingRing_.Clear();
    // The new count tells the capture thread, which may still be delivering a block it copied
    // before this clear, that its slot number is out of date.
    ++ringClears_;
  }
  recordingDelay_ = 0;
  recordingDelayHWAndOS_ = 0;
  recordingDelayMeasurementCounter_ = kDelayCounterRestart;
  recWarning_ = 0;
  recError_ = 0;
  if (!playing_ && StartUnitLocked() == -1) return -1;
  // A recording starts unmuted, so a mute has to be set after StartRecording to have an effect.
  micMuted_ = false;
  recording_ = true;
  return 0;
}

// Empties the carry-over of the last run, so its samples are not heard at the beginning of this
// one, then starts the unit if recording has not. playing_ is set last; until then OnPlay gives
// silence and does not touch the carry-over.
int32_t AudioDeviceIPhone::StartPlayout() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StartPlayout");
  CriticalSectionScoped hold(critSect_.get());
  if (!playIsInitialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Playout not initialized");
    return -1;
  }
  if (playing_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Playing already started");
    return 0;
  }
  std::memset(playoutBuffer_, 0, sizeof(playoutBuffer_));
  playoutBufferUsed_ = 0;
  playoutDelay_ = 0;
  playoutDelayMeasurementCounter_ = kDelayCounterRestart;
  playWarning_ = 0;
  playError_ = 0;
  if (!recording_ && StartUnitLocked() == -1) return -1;
  playing_ = true;
  return 0;
}

// Undoes InitRecording and InitMicrophone as well, so InitRecording is needed before the next
// start. recording_ goes false first to keep OnRecord from inserting more; the ring keeps its
// content until StartRecording clears it.
int32_t AudioDeviceIPhone::StopRecording() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StopRecording");
  CriticalSectionScoped hold(critSect_.get());
  if (!recIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Recording is not initialized");
    return 0;
  }
  recording_ = false;
  // While playout runs the unit has to stay up. OnRecord is then still called, and it discards the
  // input it renders.
  if (!playing_) ShutdownPlayOrRecord();
  recIsInitialized_ = false;
  micIsInitialized_ = false;
  return 0;
}

// Undoes InitPlayout and InitSpeaker too, but keeps the chosen device. If recording goes on, the
// unit stays up and keeps calling OnPlay, which returns silence once playing_ is false.
int32_t AudioDeviceIPhone::StopPlayout() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StopPlayout");
  CriticalSectionScoped hold(critSect_.get());
  if (!playIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_, "  Playout is not initialized");
    return 0;
  }
  playing_ = false;
  if (!recording_) ShutdownPlayOrRecord();
  playIsInitialized_ = false;
  speakerIsInitialized_ = false;
  return 0;
}

bool AudioDeviceIPhone::Playing() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "Playing");
  return playing_;
}

bool AudioDeviceIPhone::Recording() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "Recording");
  return recording_;
}

int32_t AudioDeviceIPhone::SetAGC(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "AudioDeviceIPhone::SetAGC(enable=%d)",
             enable ? 1 : 0);
  AGC_ = enable;
  return 0;
}

bool AudioDeviceIPhone::AGC() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "AGC");
  return AGC_;
}

int32_t AudioDeviceIPhone::SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetWaveOutVolume(volumeLeft=%u, volumeRight=%u)", volumeLeft,
             volumeRight);
  return NotSupported();
}

int32_t AudioDeviceIPhone::WaveOutVolume(uint16_t&, uint16_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "WaveOutVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::SpeakerIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerIsAvailable");
  available = true;
  return 0;
}

// Opens no hardware. It checks that Init and SetPlayoutDevice came first and that playout is not
// running, then sets a flag that StopPlayout and Terminate clear.
int32_t AudioDeviceIPhone::InitSpeaker() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "InitSpeaker");
  CriticalSectionScoped hold(critSect_.get());
  if (!initialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (playing_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Cannot init speaker when playing");
    return -1;
  }
  if (!playoutDeviceIsSpecified_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Playout device is not specified");
    return -1;
  }
  speakerIsInitialized_ = true;
  return 0;
}

bool AudioDeviceIPhone::SpeakerIsInitialized() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerIsInitialized");
  return speakerIsInitialized_;
}

// Asks the session whether the system has an audio input at the moment. If the query itself fails
// the answer is true, so that callers are not kept from trying to record.
int32_t AudioDeviceIPhone::MicrophoneIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneIsAvailable");
  available = false;
  uint32_t inputAvailable = 0;
  uint32_t size = sizeof(inputAvailable);
  if (AudioSessionGetProperty(kAudioSessionProperty_AudioInputAvailable, &size, &inputAvailable) !=
      0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  API call not supported on this version");
    available = true;
    return 0;
  }
  available = inputAvailable != 0;
  return 0;
}

// Sets the flag that the microphone boost calls require, under the same kind of conditions as
// InitSpeaker. StopRecording clears it again.
int32_t AudioDeviceIPhone::InitMicrophone() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "InitMicrophone");
  CriticalSectionScoped hold(critSect_.get());
  if (!initialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Not initialized");
    return -1;
  }
  if (recording_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Cannot init mic when recording");
    return -1;
  }
  if (!recordingDeviceIsSpecified_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Recording device is not specified");
    return -1;
  }
  micIsInitialized_ = true;
  return 0;
}

bool AudioDeviceIPhone::MicrophoneIsInitialized() const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneIsInitialized");
  return micIsInitialized_;
}

// False agrees with the speaker volume calls below, which all return -1, so a caller that asks
// first can leave them out.
int32_t AudioDeviceIPhone::SpeakerVolumeIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerVolumeIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceIPhone::SetSpeakerVolume(uint32_t volume) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetSpeakerVolume(volume=%u)", volume);
  return NotSupported();
}

int32_t AudioDeviceIPhone::SpeakerVolume(uint32_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::MaxSpeakerVolume(uint32_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MaxSpeakerVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::MinSpeakerVolume(uint32_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MinSpeakerVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::SpeakerVolumeStepSize(uint16_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerVolumeStepSize");
  return NotSupported();
}

int32_t AudioDeviceIPhone::MicrophoneVolumeIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneVolumeIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceIPhone::SetMicrophoneVolume(uint32_t volume) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetMicrophoneVolume(volume=%u)", volume);
  return NotSupported();
}

int32_t AudioDeviceIPhone::MicrophoneVolume(uint32_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::MaxMicrophoneVolume(uint32_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MaxMicrophoneVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::MinMicrophoneVolume(uint32_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MinMicrophoneVolume");
  return NotSupported();
}

int32_t AudioDeviceIPhone::MicrophoneVolumeStepSize(uint16_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneVolumeStepSize");
  return NotSupported();
}

int32_t AudioDeviceIPhone::SpeakerMuteIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerMuteIsAvailable");
  available = false;
  return 0;
}

int32_t AudioDeviceIPhone::SetSpeakerMute(bool) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SetSpeakerMute");
  return NotSupported();
}

int32_t AudioDeviceIPhone::SpeakerMute(bool&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SpeakerMute");
  return NotSupported();
}

// Mute is available without any hardware control, because OnRecord overwrites the captured samples
// with zeros.
int32_t AudioDeviceIPhone::MicrophoneMuteIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneMuteIsAvailable");
  available = true;
  return 0;
}

// Takes effect from the next input callback. Recording goes on meanwhile, and blocks of silence
// are delivered in place of the microphone's samples.
int32_t AudioDeviceIPhone::SetMicrophoneMute(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "SetMicrophoneMute");
  micMuted_ = enable;
  return 0;
}

int32_t AudioDeviceIPhone::MicrophoneMute(bool& enabled) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneMute");
  enabled = micMuted_;
  return 0;
}

int32_t AudioDeviceIPhone::MicrophoneBoostIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneBoostIsAvailable");
  available = false;
  return 0;
}

// Boost exists only in the off state: turning it off succeeds without doing anything, and turning
// it on fails. Either needs an initialized microphone.
int32_t AudioDeviceIPhone::SetMicrophoneBoost(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetMicrophoneBoost(enable=%u)", enable ? 1u : 0u);
  if (!micIsInitialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Microphone not initialized");
    return -1;
  }
  if (enable) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               "  SetMicrophoneBoost cannot be enabled on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceIPhone::MicrophoneBoost(bool& enabled) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "MicrophoneBoost");
  if (!micIsInitialized_) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "  Microphone not initialized");
    return -1;
  }
  enabled = false;
  return 0;
}

int32_t AudioDeviceIPhone::StereoPlayoutIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StereoPlayoutIsAvailable");
  available = false;
  return 0;
}

// SetupStreamFormats and AttachAudioBuffer both fix one channel, so stereo is refused. Asking for
// mono succeeds, as that is the state already.
int32_t AudioDeviceIPhone::SetStereoPlayout(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetStereoPlayout(enable=%u)", enable ? 1u : 0u);
  if (enable) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               " Stereo playout is not supported on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceIPhone::StereoPlayout(bool& enabled) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StereoPlayout");
  enabled = false;
  return 0;
}

int32_t AudioDeviceIPhone::StereoRecordingIsAvailable(bool& available) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StereoRecordingIsAvailable");
  available = false;
  return 0;
}

// Recording is held to one channel in the same way as playout: true is refused and false changes
// nothing.
int32_t AudioDeviceIPhone::SetStereoRecording(bool enable) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetStereoRecording(enable=%u)", enable ? 1u : 0u);
  if (enable) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               " Stereo recording is not supported on this platform");
    return -1;
  }
  return 0;
}

int32_t AudioDeviceIPhone::StereoRecording(bool& enabled) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "StereoRecording");
  enabled = false;
  return 0;
}

int32_t AudioDeviceIPhone::SetPlayoutBuffer(BufferType type, uint16_t sizeMS) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetPlayoutBuffer(type=%u, sizeMS=%u)", static_cast<unsigned>(type),
             sizeMS);
  return NotSupported();
}

// No buffer size can be set here, so the type is given as adaptive and the size as the last
// measured playout delay in milliseconds. That is 0 from StartPlayout until the first block is
// requested.
int32_t AudioDeviceIPhone::PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "PlayoutBuffer");
  type = AudioDeviceModule::kAdaptiveBufferSize;
  sizeMS = static_cast<uint16_t>(playoutDelay_.load());
  return 0;
}

// Reads the value OnPlay refreshes about once a second, so the call itself asks nothing of the
// system. The 16-bit result can hold delays up to 65535 ms.
int32_t AudioDeviceIPhone::PlayoutDelay(uint16_t& delayMS) const {
  delayMS = static_cast<uint16_t>(playoutDelay_.load());
  return 0;
}

// Can change with each delivered block, since the time the audio waited in the ring is added to
// the hardware part.
int32_t AudioDeviceIPhone::RecordingDelay(uint16_t& delayMS) const {
  delayMS = static_cast<uint16_t>(recordingDelay_.load());
  return 0;
}

int32_t AudioDeviceIPhone::CPULoad(uint16_t&) const {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "CPULoad");
  return NotSupported();
}

namespace {
// The name of a category result, or null for one that is not reported.
const char* CategoryResultName(OSStatus result) {
  // Success is not among the cases, so it gives null like any result not named here, and
  // SetLoudspeakerStatus then traces nothing.
  switch (result) {
    case kAudioSessionNotInitialized:
      return "kAudioSessionNotInitialized";
    case kAudioSessionAlreadyInitialized:
      return "kAudioSessionAlreadyInitialized";
    case kAudioSessionInitializationError:
      return "kAudioSessionInitializationError";
    case kAudioSessionUnsupportedPropertyError:
      return "kAudioSessionUnsupportedPropertyError";
    case kAudioSessionBadPropertySizeError:
      return "kAudioSessionBadPropertySizeError";
    case kAudioSessionNotActiveError:
      return "kAudioSessionNotActiveError";
    case kAudioServicesNoHardwareError:
      return "kAudioServicesNoHardwareError";
    case kAudioSessionNoCategorySet:
      return "kAudioSessionNoCategorySet";
    case kAudioSessionIncompatibleCategory:
      return "kAudioSessionIncompatibleCategory";
    case kAudioSessionUnspecifiedError:
      return "kAudioSessionUnspecifiedError";
    default:
      return nullptr;
  }
}
}  // namespace

// Changes the default route of the session, which needs no audio unit. Turning the loudspeaker off
// on an iPhone first sets the play-and-record category, whose normal output is the receiver at the
// ear.
int32_t AudioDeviceIPhone::SetLoudspeakerStatus(bool enable) {
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetLoudspeakerStatus(enable=%d)", enable ? 1 : 0);
  const uint32_t route = enable ? 1 : 0;
  if (IsIPhone() && !enable) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "Here go special step");
    const uint32_t category = kAudioSessionCategory_PlayAndRecord;
    const OSStatus result =
        AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof(category), &category);
    // A session that was not yet initialized rejects the category, so it is initialized and the
    // category set again, the same way InitPlayOrRecord treats activation.
    if (result == kAudioSessionNotInitialized) {
      AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr);
      AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof(category), &category);
    }
    if (const char* name = CategoryResultName(result)) {
      Trace::Add(kLevelError, kModuleAudioDevice, id_, "%s", name);
    }
  }
  if (AudioSessionSetProperty(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, sizeof(route),
                              &route) != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "Error changing default output route (only available on iOS 3.1 or later)");
    return -1;
  }
  return 0;
}

// Reports the default-route setting that SetLoudspeakerStatus writes, not the route in use: with a
// headset plugged in it can still be true.
int32_t AudioDeviceIPhone::GetLoudspeakerStatus(bool& enabled) const {
  Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
             "AudioDeviceIPhone::SetLoudspeakerStatus(enabled=?)");
  uint32_t route = 0;
  uint32_t size = sizeof(route);
  if (AudioSessionGetProperty(kAudioSessionProperty_OverrideCategoryDefaultToSpeaker, &size,
                              &route) != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_,
               "Error changing default output route (only available on iOS 3.1 or later)");
    return -1;
  }
  enabled = route == 1;
  return 0;
}

// Builds the unit anew and puts both directions back as they were; one that was initialized but
// not running is initialized and not started. critSect_ is held throughout, so no other start or
// stop can come in between.
int32_t AudioDeviceIPhone::ResetAudioDevice() {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "ResetAudioDevice");
  CriticalSectionScoped hold(critSect_.get());
  if (!playIsInitialized_ && !recIsInitialized_) {
    Trace::Add(kLevelInfo, kModuleAudioDevice, id_,
               "  Playout or recording not initialized, doing nothing");
    return 0;
  }
  // Noted before the stops, because those clear the very flags that tell what to restore.
  const bool initPlay = playIsInitialized_;
  const bool play = playing_;
  const bool initRec = recIsInitialized_;
  const bool rec = recording_;
  Trace::Add(kLevelDebug, kModuleAudioDevice, id_, "  Stopping playout and recording");
  // With both directions running, StopPlayout leaves the unit up for recording and StopRecording
  // then takes it down. If one was idle, the other's stop takes it down, so the unit is gone
  // before the calls below.
  int32_t sum = StopPlayout() + StopRecording();
  Trace::Add(kLevelDebug, kModuleAudioDevice, id_,
             "  Restarting playout and recording (%d, %d, %d, %d)", initPlay, play, initRec, rec);
  if (initPlay) sum += InitPlayout();
  if (initRec) sum += InitRecording();
  if (play) sum += StartPlayout();
  if (rec) sum += StartRecording();
  // Each call adds 0 or -1, so the sum is 0 just when all succeeded; two failures make -2, which
  // is returned as -1.
  return sum != 0 ? -1 : 0;
}

// A warning raised in a callback stays set until it is cleared through the calls below, by Init or
// by the next start of its direction, so a module that polls now and then still sees it.
bool AudioDeviceIPhone::PlayoutWarning() const { return playWarning_ > 0; }
bool AudioDeviceIPhone::PlayoutError() const { return playError_ > 0; }
bool AudioDeviceIPhone::RecordingWarning() const { return recWarning_ > 0; }
bool AudioDeviceIPhone::RecordingError() const { return recError_ > 0; }
void AudioDeviceIPhone::ClearPlayoutWarning() { playWarning_ = 0; }
void AudioDeviceIPhone::ClearPlayoutError() { playError_ = 0; }
void AudioDeviceIPhone::ClearRecordingWarning() { recWarning_ = 0; }
void AudioDeviceIPhone::ClearRecordingError() { recError_ = 0; }

// Comes before InitPlayout or InitRecording, because SetupStreamFormats passes the real rate on to
// whichever buffer is attached by then. The pointer is kept, so the buffer must stay valid as long
// as the callbacks and the capture thread can run.
void AudioDeviceIPhone::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  Trace::Add(kLevelModuleCall, kModuleAudioDevice, id_, "%s", "AttachAudioBuffer");
  CriticalSectionScoped hold(critSect_.get());
  ptrAudioBuffer_ = audioBuffer;
  // Placeholders until the play-or-record set-up sets the device rate.
  ptrAudioBuffer_->SetRecordingSampleRate(440);
  ptrAudioBuffer_->SetPlayoutSampleRate(440);
  ptrAudioBuffer_->SetRecordingChannels(1);
  ptrAudioBuffer_->SetPlayoutChannels(1);
}

// Called on the I/O thread. Warnings are not counted: a second one leaves the flag at 1, and the
// trace alone shows that the first had not been cleared.
void AudioDeviceIPhone::RaiseRecordingWarning() {
  if (recWarning_ > 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Pending rec warning exists");
  }
  recWarning_ = 1;
}

void AudioDeviceIPhone::RaisePlayoutWarning() {
  if (playWarning_ > 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Pending play warning exists");
  }
  playWarning_ = 1;
}

// The unit calls this with the context pointer set in InitPlayOrRecord. It returns 0 even if
// fetching the samples failed, since OnRecord reports that through recWarning_.
OSStatus AudioDeviceIPhone::RecordCallback(void* inRefCon,
                                           AudioUnitRenderActionFlags* ioActionFlags,
                                           const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                           uint32_t inNumberFrames, AudioBufferList*) {
  static_cast<AudioDeviceIPhone*>(inRefCon)->OnRecord(ioActionFlags, inTimeStamp, inBusNumber,
                                                      inNumberFrames);
  return 0;
}

OSStatus AudioDeviceIPhone::PlayCallback(void* inRefCon, AudioUnitRenderActionFlags*,
                                         const AudioTimeStamp*, uint32_t, uint32_t inNumberFrames,
                                         AudioBufferList* ioData) {
  static_cast<AudioDeviceIPhone*>(inRefCon)->OnPlay(inNumberFrames, ioData);
  return 0;
}

// Fetches the captured samples on the real-time I/O thread and puts them into the ring. The block
// size goes along because callbacks and blocks differ in length: 256 frames are 1.6 blocks of 160
// samples. Delivery is left to the capture thread.
void AudioDeviceIPhone::OnRecord(AudioUnitRenderActionFlags* ioActionFlags,
                                 const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                 uint32_t frames) {
  // A device rate of 0 would give blocks of 0 samples that never fill.
  const uint32_t blockSize = adbSampFreq_.load() / 100;
  if (blockSize == 0) return;
  // Stands unless the render below runs, so a callback with more than kMaxCallbackFrames takes the
  // same path as a failed render: a warning, and its audio is skipped.
  OSStatus result = kTooManyFramesToProcess;
  if (frames <= kMaxCallbackFrames) {
    std::memset(recordScratch_, 0, frames * sizeof(int16_t));
    // One buffer with one channel at 2 bytes per sample, so 256 frames make 512 bytes, written by
    // AudioUnitRender straight into recordScratch_.
    AudioBufferList list{1, {{1, frames * 2, recordScratch_}}};
    result =
        AudioUnitRender(auVoiceProcessing_, ioActionFlags, inTimeStamp, inBusNumber, frames, &list);
  }
  if (result != 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Error getting rec data, error = %d",
               result);
    RaiseRecordingWarning();
    return;
  }
  // Muting follows the render, so input is still taken from the unit and the silent blocks keep
  // pace with the microphone.
  if (micMuted_) std::memset(recordScratch_, 0, frames * sizeof(int16_t));
  // Sequentially consistent with StartRecording: either it sees this thread inserting and waits,
  // or this thread sees recording still off.
  inserting_.store(true);
  // recording_ must be read after inserting_ is set. Read earlier, an old true could start an
  // insert just as StartRecording, seeing no insert under way, clears the ring.
  const uint32_t dropped =
      recording_ ? recordingRing_.Insert(recordScratch_, frames, blockSize) : 0;
  inserting_.store(false);
  if (dropped > 0) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "  Could not insert into recording buffer");
    RaiseRecordingWarning();
  }
}

// Fills an output of any length from 10 ms blocks and keeps the unused end of the last block for
// the next call. With 160-sample blocks and 256 frames, the first call takes two blocks and keeps
// 64 samples, the second plays those 64, takes two blocks and keeps 128, and the third plays 128,
// takes one block and keeps 32.
void AudioDeviceIPhone::OnPlay(uint32_t frames, AudioBufferList* ioData) {
  if (ioData == nullptr || ioData->mNumberBuffers < 1) return;
  AudioBuffer& output = ioData->mBuffers[0];
  int16_t* out = static_cast<int16_t*>(output.mData);
  // The byte size of the buffer decides how much is written. A differing frame count raises a
  // warning, but the copying still stays within mDataByteSize.
  const uint32_t size = output.mDataByteSize / 2;
  if (size != frames) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "dataSize (%u) != inNumberFrames (%u)", size,
               frames);
    RaisePlayoutWarning();
  }
  // Silence goes in first, so the early returns below leave zeros in the output and not old
  // samples.
  std::memset(output.mData, 0, output.mDataByteSize);
  if (!playing_) return;
  const uint32_t blockSize = adbSampFreq_.load() / 100;
  // A block size of 0 would leave position standing still and the loop below without an end. The
  // upper limit protects playScratch_, which receives a whole block at a time.
  if (blockSize == 0 || blockSize > kMaxBlockSamples) return;

  uint32_t position = 0;
  if (playoutBufferUsed_ > 0) {
    const uint32_t count = std::min(size, playoutBufferUsed_);
    if (count != playoutBufferUsed_) {
      Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "nCopy (%u) != _playoutBufferUsed (%u)",
                 count, playoutBufferUsed_);
      RaisePlayoutWarning();
    }
    std::memcpy(out, playoutBuffer_, count * sizeof(int16_t));
    position = count;
    std::memset(playoutBuffer_, 0, sizeof(playoutBuffer_));
    playoutBufferUsed_ = 0;
  }
  while (position < size) {
    // Counting blocks and not callbacks keeps the interval at about a second whatever the callback
    // size is.
    UpdatePlayoutDelay();
    std::memset(playScratch_, 0, blockSize * sizeof(int16_t));
    // Keeps this value if no buffer is attached. It cannot equal a block size, so the warning
    // below is raised, and the zeroed scratch is played as silence.
    int32_t samples = -1;
    if (ptrAudioBuffer_ != nullptr) {
      ptrAudioBuffer_->RequestPlayoutData(blockSize);
      samples = ptrAudioBuffer_->GetPlayoutData(playScratch_);
    }
    if (samples != static_cast<int32_t>(blockSize)) {
      Trace::Add(kLevelWarning, kModuleAudioDevice, id_, "noSamp10ms (%u) != noSamplesOut (%d)",
                 blockSize, samples);
      RaisePlayoutWarning();
    }
    // The last block may be longer than the room left: with 96 samples to go, 96 of 160 are copied
    // and the other 64 become the carry-over.
    const uint32_t count = std::min(blockSize, size - position);
    std::memcpy(out + position, playScratch_, count * sizeof(int16_t));
    if (count < blockSize) {
      std::memcpy(playoutBuffer_, playScratch_ + count, (blockSize - count) * sizeof(int16_t));
      playoutBufferUsed_ = blockSize - count;
    }
    // Adds the whole block even if part of it was kept; position then passes size, for example 320
    // against 256, which just ends the loop.
    position += blockSize;
  }
}

// Sums three delays: the latency of the route in the direction asked for, the duration of one I/O
// buffer and the latency of the unit. They are read in seconds and added in microseconds, so 0.01,
// 0.015 and 0.002 s make about 27000. A failed query is traced and leaves its part at 0. The unit
// must exist during the call.
uint32_t AudioDeviceIPhone::HardwareDelayMs(AudioSessionPropertyID latencyProperty) const {
  uint32_t sumUs = 0;
  float latency = 0.0f;
  uint32_t size = sizeof(latency);
  OSStatus result = AudioSessionGetProperty(latencyProperty, &size, &latency);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "error HW latency (result=%d)", result);
  }
  sumUs += static_cast<uint32_t>(latency * 1000000.0f);
  float ioBuffer = 0.0f;
  // The size is passed in and out, and the next value may have another type, so it is set again
  // before each query.
  size = sizeof(ioBuffer);
  result = AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareIOBufferDuration, &size,
                                   &ioBuffer);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "error HW buffer duration (result=%d)",
               result);
  }
  sumUs += static_cast<uint32_t>(ioBuffer * 1000000.0f);
  double unitLatency = 0.0;
  size = sizeof(unitLatency);
  result = AudioUnitGetProperty(auVoiceProcessing_, kAudioUnitProperty_Latency,
                                kAudioUnitScope_Global, 0, &unitLatency, &size);
  if (result != 0) {
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "error AU latency (result=%d)", result);
  }
  sumUs += static_cast<uint32_t>(unitLatency * 1000000.0);
  // Rounded to the nearest millisecond; below half a millisecond is 0, not a wrapped difference.
  return sumUs < 500 ? 0 : (sumUs - 500) / 1000;
}

// Runs on the I/O thread for each block OnPlay requests. Between measurements it just counts,
// which keeps the system queries rare on that real-time thread.
void AudioDeviceIPhone::UpdatePlayoutDelay() {
  if (++playoutDelayMeasurementCounter_ < kDelayMeasurementInterval) return;
  playoutDelay_ = HardwareDelayMs(kAudioSessionProperty_CurrentHardwareOutputLatency);
  playoutDelayMeasurementCounter_ = 0;
}

// Adds a hardware part, measured once per 100 blocks, to the ring's waiting time, which is new for
// each block. With 30 ms of hardware delay, a block with 20 ms waiting gives 50, and the next with
// 10 ms waiting gives 40 without a new measurement.
void AudioDeviceIPhone::UpdateRecordingDelay(uint32_t waitingMs) {
  if (++recordingDelayMeasurementCounter_ >= kDelayMeasurementInterval) {
    // The capture thread, unlike the unit's own I/O thread, is not stopped when the unit goes: the
    // lock keeps the unit from being disposed while it is asked.
    CriticalSectionScoped hold(critSect_.get());
    // If the unit is already gone, the last hardware value is kept and the count starts over.
    if (auVoiceProcessing_ != nullptr) {
      recordingDelayHWAndOS_ = HardwareDelayMs(kAudioSessionProperty_CurrentHardwareInputLatency);
    }
    recordingDelayMeasurementCounter_ = 0;
  }
  recordingDelay_ = recordingDelayHWAndOS_ + waitingMs;
}

bool AudioDeviceIPhone::CaptureWorkerThread(void* self) {
  return static_cast<AudioDeviceIPhone*>(self)->CaptureWorkerThreadProcess();
}

// One pass of the capture thread: delivers the full blocks in the ring, oldest first, then sleeps.
// The result is true whether or not there was anything to deliver.
bool AudioDeviceIPhone::CaptureWorkerThreadProcess() {
  const uint32_t blockSize = adbSampFreq_.load() / 100;
  if (recording_ && blockSize > 0 && ptrAudioBuffer_ != nullptr) {
    // The slot stays taken while its block is delivered; a clear in between has given it back.
    for (;;) {
      int slot = -1;
      uint64_t clears = 0;
      uint32_t waitingMs = 0;
      {
        // The look-up and the copy are done under ringMutex_, but the delivery is not, so
        // StartRecording need not wait for the receiver of the audio before it can clear the ring.
        // The copy keeps the block whole if that happens.
        std::lock_guard<std::mutex> ring(ringMutex_);
        slot = recordingRing_.OldestFull(blockSize);
        if (slot < 0) break;
        clears = ringClears_;
        waitingMs = recordingRing_.WaitingMs(blockSize, adbSampFreq_);
        std::memcpy(captureScratch_, recordingRing_.Samples(slot), blockSize * sizeof(int16_t));
      }
      UpdateRecordingDelay(waitingMs);
      // The block and the delays that go with it are set before DeliverRecordedData, which passes
      // them on.
      ptrAudioBuffer_->SetRecordedBuffer(captureScratch_, blockSize);
      ptrAudioBuffer_->SetVQEData(playoutDelay_, recordingDelay_, 0);
      ptrAudioBuffer_->DeliverRecordedData();
      // If StartRecording cleared the ring during the delivery, ringClears_ has gone from, say, 3
      // to 4 and the slot may already hold new audio; releasing it then would lose that block.
      std::lock_guard<std::mutex> ring(ringMutex_);
      if (ringClears_ == clears) recordingRing_.Release(slot);
    }
  }
  // Reached when no full block is left or recording is off, so a backlog is worked off without
  // pauses and an idle thread uses little processor time.
  const timespec pause{0, kCaptureSleepNs};
  nanosleep(&pause, nullptr);
  return true;
}

}  // namespace tessaromedia
