#pragma once

#include "platform/media/AudioQueue.h"

// The audio format record with every field cleared on construction.
class CAStreamBasicDescription : public AudioStreamBasicDescription {
 public:
  CAStreamBasicDescription() : AudioStreamBasicDescription{} {}

  // The voice messages' format: 16-bit signed packed linear PCM, mono, 8000 Hz.
  static CAStreamBasicDescription voicePcm() {
    CAStreamBasicDescription format;
    format.mSampleRate = 8000.0;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = 2;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 2;
    format.mChannelsPerFrame = 1;
    format.mBitsPerChannel = 16;
    return format;
  }
};
