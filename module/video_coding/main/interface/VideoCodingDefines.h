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

class VideoFrame;
struct RTPFragmentationHeader;
struct RTPVideoHeader;

// Which way a receive failure is answered: 0 only when decoding fails, 1 also after an
// incomplete key frame, 2 after any incomplete or missing frame.
enum VCMKeyRequestMode {
  kKeyOnError = 0,
  kKeyOnKeyLoss = 1,
  kKeyOnLoss = 2,
};

// The protection switches of SetVideoProtection.
enum VCMVideoProtection {
  kProtectionNack = 0,  // both sides
  kProtectionNackSender = 1,
  kProtectionNackReceiver = 2,
  kProtectionDualDecoder = 3,
  kProtectionFEC = 4,
  kProtectionNackFEC = 5,
  kProtectionKeyOnLoss = 6,
  kProtectionKeyOnKeyLoss = 7,
  kProtectionPeriodicKeyFrames = 8,
};

enum ReceiverRobustness {
  kNone = 0,
  kHardNack = 1,
  kSoftNack = 2,
  kDualDecoder = 3,
  kReferenceSelection = 4,
};

enum DecodeErrors {
  kNoDecodeErrors = 0,
  kAllowDecodeErrors = 1,
};

enum SenderNackMode {
  kNackNone = 0,
  kNackAll = 1,
  kNackSelective = 2,
};

// The packetizer: each encoded payload with its RTP video header (null when the codec gives
// none), on the encoding thread under the module's send lock. Implemented by the video engine.
class VCMPacketizationCallback {
 public:
  virtual int32_t SendData(PayloadFrameType frameType, uint8_t payloadType, uint32_t timeStamp,
                           const uint8_t* payloadData, uint32_t payloadSize,
                           const RTPFragmentationHeader& fragmentationHeader,
                           const RTPVideoHeader* rtpVideoHdr) = 0;

 protected:
  virtual ~VCMPacketizationCallback() = default;
};

// Sent bit rate (kbit/s) and frame rate, once a second from the process thread.
class VCMSendStatisticsCallback {
 public:
  virtual int32_t SendStatistics(uint32_t bitRate, uint32_t frameRate) = 0;

 protected:
  virtual ~VCMSendStatisticsCallback() = default;
};

// Received bit rate (kbit/s) and frame rate, once a second from the process thread.
class VCMReceiveStatisticsCallback {
 public:
  virtual int32_t ReceiveStatistics(uint32_t bitRate, uint32_t frameRate) = 0;

 protected:
  virtual ~VCMReceiveStatisticsCallback() = default;
};

// Key-frame and slice-loss requests to the sender.
class VCMFrameTypeCallback {
 public:
  virtual int32_t RequestKeyFrame() = 0;
  virtual int32_t SliceLossIndicationRequest(uint64_t pictureId) = 0;

 protected:
  virtual ~VCMFrameTypeCallback() = default;
};

// Retransmission requests, from the process thread.
class VCMPacketRequestCallback {
 public:
  virtual int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) = 0;

 protected:
  virtual ~VCMPacketRequestCallback() = default;
};

// The renderer: each decoded picture with its render time, on the decoding thread under the
// module's receive lock.
class VCMReceiveCallback {
 public:
  virtual int32_t FrameToRender(VideoFrame& videoFrame) = 0;
  virtual int32_t ReceivedDecodedReferenceFrame(uint64_t /*pictureId*/) { return -1; }

 protected:
  virtual ~VCMReceiveCallback() = default;
};

}  // namespace tessaromedia
