#pragma once

#include <cstdint>

#include "platform/media/AudioUnit.h"

// The audio queue services' input and output queues, for 16-bit mono linear PCM at the format's
// rate over the virtual sound card. Once started, an input queue's own thread fills the buffer
// enqueued first each time a buffer's worth of time has passed on the installed clock
// (platform::Clock) and hands it to the input callback; audio that finds no enqueued buffer is
// lost, as on the phone. With metering on, the queue keeps the level of the latest buffer.
//
// Calls come from any thread. An immediate stop and a dispose return only after a callback
// under way has returned (from the callback itself they only mark the queue stopped). After
// AudioQueueDispose the handle is gone: no call may use it again.

using AudioQueueRef = struct OpaqueAudioQueue*;
using AudioQueuePropertyID = uint32_t;
using AudioQueueParameterID = uint32_t;
using AudioQueueParameterValue = float;

struct AudioStreamPacketDescription {
  int64_t mStartOffset;
  uint32_t mVariableFramesInPacket;
  uint32_t mDataByteSize;
};

struct AudioQueueBuffer {
  const uint32_t mAudioDataBytesCapacity;
  void* const mAudioData;
  uint32_t mAudioDataByteSize;
  void* mUserData;
  const uint32_t mPacketDescriptionCapacity;
  AudioStreamPacketDescription* const mPacketDescriptions;
  uint32_t mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

// One channel's level in decibels (0 dB full scale).
struct AudioQueueLevelMeterState {
  float mAveragePower;
  float mPeakPower;
};

using AudioQueueInputCallback = void (*)(void* inUserData, AudioQueueRef inAQ,
                                         AudioQueueBufferRef inBuffer,
                                         const AudioTimeStamp* inStartTime,
                                         uint32_t inNumberPacketDescriptions,
                                         const AudioStreamPacketDescription* inPacketDescs);

using AudioQueueOutputCallback = void (*)(void* inUserData, AudioQueueRef inAQ,
                                          AudioQueueBufferRef inBuffer);

constexpr uint32_t kAudioFormatFlagIsSignedInteger = 4;
constexpr uint32_t kAudioFormatFlagIsPacked = 8;

constexpr AudioQueuePropertyID kAudioQueueProperty_EnableLevelMetering = FourCharCode("aqme");
constexpr AudioQueuePropertyID kAudioQueueProperty_CurrentLevelMeterDB = FourCharCode("aqmd");
constexpr AudioQueuePropertyID kAudioQueueProperty_MagicCookie = FourCharCode("aqmc");
constexpr AudioQueuePropertyID kAudioQueueProperty_MaximumOutputPacketSize = FourCharCode("xops");
constexpr AudioQueueParameterID kAudioQueueParam_Volume = 1;

constexpr OSStatus kAudioQueueErr_InvalidBuffer = -66687;
constexpr OSStatus kAudioQueueErr_BufferEmpty = -66686;
constexpr OSStatus kAudioQueueErr_InvalidQueueType = -66684;
constexpr OSStatus kAudioQueueErr_InvalidProperty = -66683;
constexpr OSStatus kAudioQueueErr_InvalidPropertySize = -66682;
constexpr OSStatus kAudioQueueErr_InvalidParameter = -66680;
constexpr OSStatus kAudioQueueErr_InvalidRunState = -66671;
constexpr OSStatus kAudioFormatUnsupportedDataFormatError = FourCharCode("fmt?");
// The silence floor of the level meter.
constexpr float kAudioQueueMeterFloorDb = -120.0f;

// Only 16-bit mono signed linear PCM is recorded; other formats give 'fmt?'. The run loop and its
// mode must be null (callbacks run on the queue's thread); `inFlags` is ignored.
OSStatus AudioQueueNewInput(const AudioStreamBasicDescription* inFormat,
                            AudioQueueInputCallback inCallbackProc, void* inUserData,
                            void* inCallbackRunLoop, void* inCallbackRunLoopMode, uint32_t inFlags,
                            AudioQueueRef* outAQ);
// The output queue plays its enqueued buffers in order on the virtual speaker (mixed as a
// player's sound at the queue's volume), each for its duration on the clock, and hands each
// back to the callback (on the queue's thread) once played; with nothing enqueued it is silent.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat,
                             AudioQueueOutputCallback inCallbackProc, void* inUserData,
                             void* inCallbackRunLoop, void* inCallbackRunLoopMode, uint32_t inFlags,
                             AudioQueueRef* outAQ);
// Stops at once but keeps the enqueued buffers for the next start.
OSStatus AudioQueuePause(AudioQueueRef inAQ);
OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, uint32_t inBufferByteSize,
                                  AudioQueueBufferRef* outBuffer);
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer,
                                 uint32_t inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs);
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime);
// Not immediate: the buffers already recorded are handed over first.
OSStatus AudioQueueStop(AudioQueueRef inAQ, bool inImmediate);
// Hands over what is recorded of the buffer under way.
OSStatus AudioQueueFlush(AudioQueueRef inAQ);
OSStatus AudioQueueDispose(AudioQueueRef inAQ, bool inImmediate);
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue inValue);
OSStatus AudioQueueGetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID,
                                AudioQueueParameterValue* outValue);
// "aqme" (uint32 0/1) read and written; "aqmd" read as one level record per channel, with
// *ioDataSize at least the records' size; "aqmc" has size 0 (linear PCM has no cookie); "xops"
// reads the format's bytes per packet.
OSStatus AudioQueueGetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, void* outData,
                               uint32_t* ioDataSize);
OSStatus AudioQueueGetPropertySize(AudioQueueRef inAQ, AudioQueuePropertyID inID,
                                   uint32_t* outDataSize);
OSStatus AudioQueueSetProperty(AudioQueueRef inAQ, AudioQueuePropertyID inID, const void* inData,
                               uint32_t inDataSize);
