/*
 * Implements a voice-processing audio unit as a locked settings object in front of a hardware
 * backend. A caller finds the component, creates an instance, sets properties, initialises it and
 * starts it; starting copies the callbacks and enable flags into a separate cycle record and
 * passes RunCycle to the backend. From then on the backend's thread drives the callbacks from that
 * record without taking the unit's lock, and AudioUnitRender reads the captured samples out of it.
 * Locks nest in one order, the unit's first and the session's inside it.
 */
#include "platform/media/AudioUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Settings.h"
#include "platform/media/AlsaAudioBackend.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using platform::media::AudioUnitBackend;
using platform::media::injectedAudioFault;

// Bit 2 marks signed integer samples and bit 3 packed ones in the platform's linear PCM flags.
constexpr uint32_t kFormatFlagsSignedPacked = 0x0C;
// The I/O buffer a session gets when it asks for none.
constexpr double kDefaultIoBufferSeconds = 0.023;

// Has no content: its address serves as a non-null handle that is compared with null but not read
// through.
struct VoiceProcessingComponent {};
VoiceProcessingComponent& TheComponent() {
  static VoiceProcessingComponent component;
  return component;
}

// After the flags come 2 bytes per packet, 1 frame per packet, 2 bytes per frame, 1 channel and 16
// bits per sample.
AudioStreamBasicDescription MonoFormat(double rate) {
  return {rate, kAudioFormatLinearPCM, kFormatFlagsSignedPacked, 2, 1, 2, 1, 16, 0};
}

}  // namespace

namespace {
// Declared early because dispose and uninitialise use it ahead of its definition, which needs the
// complete OpaqueAudioUnit.
OSStatus StopUnit(AudioUnit ci);
}  // namespace

// Completes the type that the header leaves opaque, so it must stay in the global namespace under
// this name.
struct OpaqueAudioUnit {
  std::mutex lock;  // guards everything below but the cycle fields
  bool initialized = false;
  bool running = false;
  // With these defaults a new unit plays but does not capture until EnableIO turns input on.
  uint32_t inputEnabled = 0;
  uint32_t outputEnabled = 1;
  AURenderCallbackStruct inputCallback{};
  AURenderCallbackStruct renderCallback{};
  // Indexed [scope][element]. The property calls reject scopes above 2 and elements above 1 before
  // they index it.
  AudioStreamBasicDescription formats[3][2]{};
  double latency = 0.0;
  std::unique_ptr<AudioUnitBackend> backend;

  // Set before the backend starts; then owned by its I/O thread.
  struct Cycle {
    bool input = false;
    bool output = false;
    AURenderCallbackStruct inputCallback{};
    AURenderCallbackStruct renderCallback{};
    const int16_t* captured = nullptr;
    uint32_t capturedFrames = 0;
    double sampleTime = 0;
  } cycle;

  // Runs on the backend's thread and takes no lock: StopUnit holds the unit's lock while it joins
  // this thread, so waiting for that lock here would deadlock. For the same reason a callback must
  // not stop the unit or call its property functions.
  static void RunCycle(void* self, const int16_t* captured, int16_t* played, uint32_t frames) {
    auto* unit = static_cast<OpaqueAudioUnit*>(self);
    Cycle& c = unit->cycle;
    AudioTimeStamp stamp{c.sampleTime, 0};
    AudioUnitRenderActionFlags flags = 0;
    if (c.input && c.inputCallback.inputProc != nullptr) {
      // AudioUnitRender finds the samples through these fields. The pointer is cleared after the
      // callback because `captured` is lent for this one cycle, and null is how a late render call
      // is recognised.
      c.captured = captured;
      c.capturedFrames = frames;
      // Bus 1 is the input side and bus 0 below the output side. The null buffer list means the
      // callback brings its own buffer to AudioUnitRender.
      c.inputCallback.inputProc(c.inputCallback.inputProcRefCon, &flags, &stamp, 1, frames,
                                nullptr);
      c.captured = nullptr;
    }
    // Clearing first gives silence when output is off, no callback is set, or the callback fills
    // only part of the buffer.
    std::memset(played, 0, frames * sizeof(int16_t));
    if (c.output && c.renderCallback.inputProc != nullptr) {
      // A test can hand the render callback a buffer one frame short of the frame count.
      const bool shortBuffer = platform::media::VirtualAudioDevice::shared().renderBufferShort();
      // For 320 frames the size is 640 bytes, or 638 with the short buffer, while the callback is
      // still told 320 frames.
      AudioBufferList list{1, {{1, (frames - (shortBuffer ? 1 : 0)) * 2, played}}};
      c.renderCallback.inputProc(c.renderCallback.inputProcRefCon, &flags, &stamp, 0, frames,
                                 &list);
    }
    // Advances even when no callback ran, so each stamp gives the position of the buffer's first
    // frame since start.
    c.sampleTime += frames;
  }
};

AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                      const AudioComponentDescription* inDesc) {
  // There is a single component, so a search continuing from a previous result has reached the
  // end.
  if (inComponent != nullptr || inDesc == nullptr) return nullptr;
  if (injectedAudioFault("AudioComponentFindNext", 0) != 0) return nullptr;
  if (inDesc->componentType != kAudioUnitType_Output ||
      inDesc->componentSubType != kAudioUnitSubType_VoiceProcessingIO ||
      inDesc->componentManufacturer != kAudioUnitManufacturer_Apple) {
    return nullptr;
  }
  return reinterpret_cast<AudioComponent>(&TheComponent());
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent,
                                   AudioComponentInstance* outInstance) {
  if (inComponent == nullptr || outInstance == nullptr) return kAudioUnitErr_InvalidParameter;
  if (OSStatus fault = injectedAudioFault("AudioComponentInstanceNew", 0)) return fault;
  auto unit = std::make_unique<OpaqueAudioUnit>();
  const std::string device = platform::Settings::text("media.audio_device", "virtual");
  // The rfind at position 0 is a prefix test. "alsa:hw:0" opens "hw:0", plain "alsa" opens
  // "default", and any other value selects the virtual device.
  if (device == "alsa" || device.rfind("alsa:", 0) == 0) {
    auto alsa = std::make_unique<platform::media::AlsaAudioBackend>(
        device == "alsa" ? std::string("default") : device.substr(5));
    // Opens at the session rate of this moment, so a preferred rate should be set before the
    // instance is created. On failure the half-built unit is freed and `*outInstance` is left
    // untouched.
    if (!alsa->Open(platform::media::sessionHardwareRate())) return kAudioServicesNoHardwareError;
    unit->backend = std::move(alsa);
  } else {
    unit->backend = platform::media::VirtualAudioDevice::shared().CreateBackend();
    // Set only for the virtual device; with ALSA the latency property reads 0.
    unit->latency = platform::media::VirtualAudioDevice::shared().unitLatency();
  }
  const double rate = platform::media::sessionHardwareRate();
  for (auto& scope : unit->formats) {
    for (auto& format : scope) format = MonoFormat(rate);
  }
  *outInstance = unit.release();
  return 0;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
  if (inInstance == nullptr) return kAudioUnitErr_InvalidParameter;
  // An injected failure returns before anything is stopped or freed, so the caller still owns a
  // live unit.
  if (OSStatus fault = injectedAudioFault("AudioComponentInstanceDispose", 0)) return fault;
  // Must come before the delete: the I/O thread holds a raw pointer to the unit, and StopUnit has
  // to release the mutex before the unit that contains it is destroyed.
  StopUnit(inInstance);
  std::unique_ptr<OpaqueAudioUnit> doomed(inInstance);
  return 0;
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, uint32_t inDataSize) {
  if (inUnit == nullptr || inData == nullptr || inScope > 2 || inElement > 1) {
    return kAudioUnitErr_InvalidParameter;
  }
  if (OSStatus fault = injectedAudioFault("AudioUnitSetProperty", inID)) return fault;
  std::lock_guard<std::mutex> hold(inUnit->lock);
  switch (inID) {
    case kAudioOutputUnitProperty_EnableIO: {
      if (inDataSize != sizeof(uint32_t)) return kAudioUnitErr_InvalidPropertyValue;
      uint32_t value;
      std::memcpy(&value, inData, sizeof(value));
      (inScope == kAudioUnitScope_Input ? inUnit->inputEnabled : inUnit->outputEnabled) = value;
      return 0;
    }
    // The value is not kept, as AudioUnitRender copies into the caller's buffer in either case.
    case kAudioUnitProperty_ShouldAllocateBuffer:
      return inDataSize == sizeof(uint32_t) ? 0 : kAudioUnitErr_InvalidPropertyValue;
    case kAudioOutputUnitProperty_SetInputCallback:
    case kAudioUnitProperty_SetRenderCallback: {
      if (inDataSize != sizeof(AURenderCallbackStruct)) return kAudioUnitErr_InvalidPropertyValue;
      // A running cycle uses the copies taken at start, so a new callback would not reach it; the
      // change is refused instead.
      if (inUnit->running) return kAudioUnitErr_CannotDoInCurrentContext;
      std::memcpy(inID == kAudioUnitProperty_SetRenderCallback ? &inUnit->renderCallback
                                                               : &inUnit->inputCallback,
                  inData, sizeof(AURenderCallbackStruct));
      return 0;
    }
    case kAudioUnitProperty_StreamFormat: {
      if (inDataSize != sizeof(AudioStreamBasicDescription)) {
        return kAudioUnitErr_InvalidPropertyValue;
      }
      AudioStreamBasicDescription format;
      std::memcpy(&format, inData, sizeof(format));
      // The unit converts nothing: 16-bit mono linear PCM at the hardware rate.
      if (format.mFormatID != kAudioFormatLinearPCM || format.mBitsPerChannel != 16 ||
          format.mChannelsPerFrame != 1 ||
          format.mSampleRate != platform::media::sessionHardwareRate()) {
        return kAudioUnitErr_FormatNotSupported;
      }
      // Reached only when the rate equals the session's exactly: with a preferred rate of 8000
      // set, a 16000 format is turned down.
      inUnit->formats[inScope][inElement] = format;
      return 0;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, uint32_t* ioDataSize) {
  if (inUnit == nullptr || outData == nullptr || ioDataSize == nullptr || inScope > 2 ||
      inElement > 1) {
    return kAudioUnitErr_InvalidParameter;
  }
  if (OSStatus fault = injectedAudioFault("AudioUnitGetProperty", inID)) return fault;
  std::lock_guard<std::mutex> hold(inUnit->lock);
  switch (inID) {
    case kAudioUnitProperty_StreamFormat:
      // A larger buffer is fine; the size is then lowered to the bytes written.
      if (*ioDataSize < sizeof(AudioStreamBasicDescription)) return kAudioUnitErr_InvalidParameter;
      std::memcpy(outData, &inUnit->formats[inScope][inElement],
                  sizeof(AudioStreamBasicDescription));
      *ioDataSize = sizeof(AudioStreamBasicDescription);
      return 0;
    case kAudioUnitProperty_Latency:
      if (*ioDataSize < sizeof(double)) return kAudioUnitErr_InvalidParameter;
      std::memcpy(outData, &inUnit->latency, sizeof(double));
      *ioDataSize = sizeof(double);
      return 0;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

OSStatus AudioUnitInitialize(AudioUnit inUnit) {
  if (inUnit == nullptr) return kAudioUnitErr_InvalidParameter;
  if (OSStatus fault = injectedAudioFault("AudioUnitInitialize", 0)) return fault;
  std::lock_guard<std::mutex> hold(inUnit->lock);
  // Only opens the gate that AudioOutputUnitStart checks; the backend is not touched.
  inUnit->initialized = true;
  return 0;
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
  if (inUnit == nullptr) return kAudioUnitErr_InvalidParameter;
  if (OSStatus fault = injectedAudioFault("AudioUnitUninitialize", 0)) return fault;
  // Called before the lock is taken because StopUnit locks the same non-recursive mutex.
  StopUnit(inUnit);
  std::lock_guard<std::mutex> hold(inUnit->lock);
  inUnit->initialized = false;
  return 0;
}

OSStatus AudioOutputUnitStart(AudioUnit ci) {
  if (ci == nullptr) return kAudioUnitErr_InvalidParameter;
  if (OSStatus fault = injectedAudioFault("AudioOutputUnitStart", 0)) return fault;
  std::lock_guard<std::mutex> hold(ci->lock);
  if (!ci->initialized) return kAudioUnitErr_Uninitialized;
  // Returning early also protects the cycle record, which the I/O thread is using and the code
  // below would overwrite.
  if (ci->running) return 0;
  const double rate = platform::media::sessionHardwareRate();
  // A nonzero count from the virtual device overrides the session's preferred duration, whichever
  // backend is in use.
  uint32_t frames = platform::media::VirtualAudioDevice::shared().framesPerCallback();
  if (frames == 0) {
    const float asked = platform::media::sessionPreferredIoBufferDuration();
    // Rounds instead of truncating: 0.02f is slightly under 0.02, so at 16000 Hz the product falls
    // just short of 320 and truncation would give 319. With no preference, 0.023 s gives 368
    // frames.
    frames =
        static_cast<uint32_t>(std::lround((asked > 0 ? asked : kDefaultIoBufferSeconds) * rate));
  }
  // A tiny preference can round to nothing: 0.00001 s at 16000 Hz is 0.16 frames.
  if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
  // Filled in before the backend starts, since its thread may run a cycle at once. The fresh
  // record also restarts sample time at 0.
  ci->cycle = OpaqueAudioUnit::Cycle{};
  ci->cycle.input = ci->inputEnabled != 0;
  ci->cycle.output = ci->outputEnabled != 0;
  ci->cycle.inputCallback = ci->inputCallback;
  ci->cycle.renderCallback = ci->renderCallback;
  // On failure `running` stays false, so a later StopUnit does not call Stop on a backend that
  // never started.
  if (!ci->backend->Start(rate, frames, &OpaqueAudioUnit::RunCycle, ci)) {
    return kAudioServicesNoHardwareError;
  }
  ci->running = true;
  return 0;
}

OSStatus AudioOutputUnitStop(AudioUnit ci) {
  if (ci == nullptr) return kAudioUnitErr_InvalidParameter;
  // An injected failure leaves the unit running, and its callbacks continue.
  if (OSStatus fault = injectedAudioFault("AudioOutputUnitStop", 0)) return fault;
  return StopUnit(ci);
}

namespace {

// Stops the I/O thread whatever a test injected, so that no callback outlives the unit.
OSStatus StopUnit(AudioUnit ci) {
  std::lock_guard<std::mutex> hold(ci->lock);
  // Makes stopping repeatable: an idle unit reports success without reaching the backend.
  if (!ci->running) return 0;
  ci->backend->Stop();
  ci->running = false;
  return 0;
}

}  // namespace

// Takes no lock, because it is called from within RunCycle on the I/O thread, which owns the cycle
// record.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                         uint32_t inOutputBusNumber, uint32_t inNumberFrames,
                         AudioBufferList* ioData) {
  if (inUnit == nullptr || ioData == nullptr || ioData->mNumberBuffers < 1 ||
      ioData->mBuffers[0].mData == nullptr || inOutputBusNumber != 1) {
    return kAudioUnitErr_InvalidParameter;
  }
  if (OSStatus fault = injectedAudioFault("AudioUnitRender", 0)) return fault;
  const OpaqueAudioUnit::Cycle& cycle = inUnit->cycle;
  if (cycle.captured == nullptr) return kAudioUnitErr_CannotDoInCurrentContext;
  uint32_t frames = std::min(inNumberFrames, cycle.capturedFrames);
  // Two bytes per sample: asked for 320 frames with a 638-byte buffer, it copies 319.
  frames = std::min(frames, ioData->mBuffers[0].mDataByteSize / 2);
  std::memcpy(ioData->mBuffers[0].mData, cycle.captured, frames * sizeof(int16_t));
  return 0;
}
