#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {

struct EncodedVideoData;
struct FecParameters;

// The clock every timed part of the video coding module reads: the media base's clock, so that
// one simulated clock drives the module and its tests.
using TickTimeBase = Clock;

// Results of the video coding module's operations: 0 success, negative errors, small positive
// values for informational outcomes.
constexpr int32_t VCM_FLUSH_INDICATOR = 4;  // the jitter buffer was flushed; ask for a key frame
constexpr int32_t VCM_FRAME_NOT_READY = 3;
constexpr int32_t VCM_REQUEST_SLI = 2;
constexpr int32_t VCM_MISSING_CALLBACK = 1;
constexpr int32_t VCM_OK = 0;
constexpr int32_t VCM_GENERAL_ERROR = -1;
constexpr int32_t VCM_MEMORY = -3;
constexpr int32_t VCM_PARAMETER_ERROR = -4;
constexpr int32_t VCM_CODEC_ERROR = -6;
constexpr int32_t VCM_UNINITIALIZED = -7;
constexpr int32_t VCM_NO_CODEC_REGISTERED = -8;
constexpr int32_t VCM_JITTER_BUFFER_ERROR = -9;
constexpr int32_t VCM_OLD_PACKET_ERROR = -10;
constexpr int32_t VCM_NO_FRAME_DECODED = -11;
constexpr int32_t VCM_ERROR_REQUEST_SLI = -12;
constexpr int32_t VCM_NOT_IMPLEMENTED = -20;

// The trace id of the module's traces: the module id in the high 16 bits, the receiver or timing
// id in the low 16 bits.
constexpr int32_t VCMId(int32_t vcmId, int32_t receiverId = 0) {
  return static_cast<int32_t>(static_cast<uint32_t>(vcmId) << 16) + receiverId;
}

// Frames counted by kind, key frames first.
struct VCMFrameCount {
  uint32_t numKeyFrames = 0;
  uint32_t numDeltaFrames = 0;
};

// The frame kind carried with an RTP payload, as the encoders' kind: golden and alt-ref keep
// theirs, key stays key, everything else is a delta frame.
constexpr EncodedFrameType ToEncodedFrameType(PayloadFrameType type) {
  switch (type) {
    case kVideoFrameKey:
      return kKeyFrame;
    case kVideoFrameGolden:
      return kGoldenFrame;
    case kVideoFrameAltRef:
      return kAltRefFrame;
    default:
      return kDeltaFrame;
  }
}

// The encoders' frame kind as carried with an RTP payload; a skipped frame carries no media.
constexpr PayloadFrameType ToPayloadFrameType(EncodedFrameType type) {
  switch (type) {
    case kKeyFrame:
      return kVideoFrameKey;
    case kGoldenFrame:
      return kVideoFrameGolden;
    case kAltRefFrame:
      return kVideoFrameAltRef;
    case kSkipFrame:
      return kFrameEmpty;
    default:
      return kVideoFrameDelta;
  }
}

// Stores the frames the module decodes (a recorder of the received stream); called on the
// decoding thread. Implemented by the video engine.
class VCMFrameStorageCallback {
 public:
  virtual int32_t StoreReceivedFrame(const EncodedVideoData& frameToStore) = 0;

 protected:
  virtual ~VCMFrameStorageCallback() = default;
};

// Told by media optimisation, under the module's send lock, how strongly the RTP layer must
// protect delta and key frames with FEC; fills in the rates the RTP layer sent last (bit/s), from
// which the protection overhead is sized. Implemented by the video engine's encoder object.
class VCMProtectionCallback {
 public:
  virtual int32_t ProtectionRequest(const FecParameters* deltaFecParams,
                                    const FecParameters* keyFecParams, uint32_t* sentVideoRateBps,
                                    uint32_t* sentNackRateBps, uint32_t* sentFecRateBps) = 0;

 protected:
  virtual ~VCMProtectionCallback() = default;
};

// Told by media optimisation, under the module's send lock, the frame rate and size the frames
// fed to the module should have from now on. Implemented by the video engine's encoder object.
class VCMQMSettingsCallback {
 public:
  virtual int32_t SetQmSettings(uint32_t frameRate, uint32_t width, uint32_t height) = 0;

 protected:
  virtual ~VCMQMSettingsCallback() = default;
};

}  // namespace tessaromedia
