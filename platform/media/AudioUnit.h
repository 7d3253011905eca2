#pragma once

#include <cstdint>

#include "platform/media/AudioSession.h"

// The audio component and audio unit services with the one unit the phone's audio device uses:
// the voice-processing input/output unit, 16-bit mono linear PCM at the session's hardware rate.
// While started, a backend's I/O thread runs one cycle per hardware buffer: the input callback
// (which fetches the captured frames with AudioUnitRender), then the render callback (which fills
// the frames to play). The backend is the virtual device unless the setting
// "media.audio_device" names ALSA ("alsa" or "alsa:DEVICE"). Start, stop and dispose come from
// any thread; stop and dispose return only after the last callback has returned.

using OSType = uint32_t;
using AudioComponent = struct OpaqueAudioComponent*;
using AudioUnit = struct OpaqueAudioUnit*;
using AudioComponentInstance = AudioUnit;
using AudioUnitPropertyID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitRenderActionFlags = uint32_t;

struct AudioComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  uint32_t componentFlags;
  uint32_t componentFlagsMask;
};

// One stream format, 40 bytes.
struct AudioStreamBasicDescription {
  double mSampleRate;
  uint32_t mFormatID;
  uint32_t mFormatFlags;
  uint32_t mBytesPerPacket;
  uint32_t mFramesPerPacket;
  uint32_t mBytesPerFrame;
  uint32_t mChannelsPerFrame;
  uint32_t mBitsPerChannel;
  uint32_t mReserved;
};

struct AudioBuffer {
  uint32_t mNumberChannels;
  uint32_t mDataByteSize;
  void* mData;
};

struct AudioBufferList {
  uint32_t mNumberBuffers;
  AudioBuffer mBuffers[1];
};

struct AudioTimeStamp {
  double mSampleTime;
  uint64_t mHostTime;
};

using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                      uint32_t inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
};

constexpr OSType kAudioUnitType_Output = FourCharCode("auou");
constexpr OSType kAudioUnitSubType_VoiceProcessingIO = FourCharCode("vpio");
constexpr OSType kAudioUnitManufacturer_Apple = FourCharCode("appl");
constexpr uint32_t kAudioFormatLinearPCM = FourCharCode("lpcm");

constexpr AudioUnitScope kAudioUnitScope_Global = 0;
constexpr AudioUnitScope kAudioUnitScope_Input = 1;
constexpr AudioUnitScope kAudioUnitScope_Output = 2;

constexpr AudioUnitPropertyID kAudioUnitProperty_StreamFormat = 8;
constexpr AudioUnitPropertyID kAudioUnitProperty_Latency = 12;  // double seconds
constexpr AudioUnitPropertyID kAudioUnitProperty_SetRenderCallback = 23;
constexpr AudioUnitPropertyID kAudioUnitProperty_ShouldAllocateBuffer = 51;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_EnableIO = 2003;
constexpr AudioUnitPropertyID kAudioOutputUnitProperty_SetInputCallback = 2005;

// Results of the unit services besides the session's codes.
constexpr OSStatus kAudioUnitErr_InvalidProperty = -10001;
constexpr OSStatus kAudioUnitErr_InvalidPropertyValue = -10002;
constexpr OSStatus kAudioUnitErr_FormatNotSupported = -10003;
constexpr OSStatus kAudioUnitErr_Uninitialized = -10004;
constexpr OSStatus kAudioUnitErr_CannotDoInCurrentContext = -10005;
constexpr OSStatus kAudioUnitErr_InvalidParameter = -10006;

AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                      const AudioComponentDescription* inDesc);
// Opens the unit's backend; the ALSA backend opens its device here ('nohw' when it cannot, with
// the reason in platform::media::lastAudioError()).
OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, uint32_t inDataSize);
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, uint32_t* ioDataSize);
OSStatus AudioUnitInitialize(AudioUnit inUnit);
OSStatus AudioUnitUninitialize(AudioUnit inUnit);
OSStatus AudioOutputUnitStart(AudioUnit ci);
OSStatus AudioOutputUnitStop(AudioUnit ci);
// Copies the frames captured in the running cycle; only from the input callback.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, uint32_t inOutputBusNumber,
                         uint32_t inNumberFrames, AudioBufferList* ioData);

namespace platform::media {

// What the unit asks of a hardware backend. The backend runs its own I/O thread between Start and
// Stop and calls `cycle` once per hardware buffer.
class AudioUnitBackend {
 public:
  // One hardware buffer: `captured` holds `frames` recorded samples; fill `played`.
  using Cycle = void (*)(void* unit, const int16_t* captured, int16_t* played, uint32_t frames);

  virtual ~AudioUnitBackend() = default;
  // Starts the I/O thread at `sampleRate` with buffers of `frames`; false with lastAudioError set.
  virtual bool Start(double sampleRate, uint32_t frames, Cycle cycle, void* unit) = 0;
  // Stops and joins the I/O thread.
  virtual void Stop() = 0;
};

}  // namespace platform::media
