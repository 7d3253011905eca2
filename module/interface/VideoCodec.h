#pragma once

#include <cstdint>

namespace tessaromedia {

// Video codec kinds as stored and compared (value 1 marks raw I420 payloads).
enum VideoCodecType : int32_t {
  kVideoCodecVP8 = 0,
  kVideoCodecI420 = 1,
  kVideoCodecRED = 2,
  kVideoCodecULPFEC = 3,
  kVideoCodecH264 = 4,
  kVideoCodecUnknown = 5,
};

// The frame kinds an encoder stores in an encoded image.
enum EncodedFrameType : int32_t {
  kKeyFrame = 0,
  kDeltaFrame = 1,
  kGoldenFrame = 2,
  kAltRefFrame = 3,
  kSkipFrame = 4,
};

struct VideoCodecVP8 {
  bool pictureLossIndicationOn = false;
  bool feedbackModeOn = false;
  int32_t complexity = 0;
  int32_t resilience = 0;  // 1 = resilient stream
  uint8_t numberOfTemporalLayers = 0;
  bool denoisingOn = false;
  bool errorConcealmentOn = false;  // read by no codec
};

struct VideoCodecH264 {
  int32_t packetization = 0;
  int32_t complexity = 0;
  int32_t reserved = 0;  // read by nothing
  uint8_t level = 0;
  uint8_t quality = 0;
  bool useFMO = false;
};

union VideoCodecUnion {
  VideoCodecVP8 VP8;
  VideoCodecH264 H264;
};

// Per-stream settings of a simulcast send; nothing in the video coding path reads them.
struct SimulcastStream {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t numberOfTemporalLayers = 0;
  uint32_t maxBitrate = 0;
  uint32_t qpMax = 0;
};

constexpr int kMaxSimulcastStreams = 4;

// The video codec settings record the call layer, the video engine and the encoders pass on. It is
// copied whole; a cleared record is all zeros (use VideoCodec{} or memset).
struct VideoCodec {
  VideoCodecType codecType;
  char plName[32];
  uint8_t plType;  // 0 is invalid
  uint16_t width;
  uint16_t height;
  uint32_t startBitrate;  // kbit/s
  uint32_t maxBitrate;    // kbit/s; 0 = derive
  uint32_t minBitrate;    // kbit/s
  uint8_t maxFramerate;
  VideoCodecUnion codecSpecific;
  uint32_t qpMax;
  uint8_t numberOfSimulcastStreams;  // 0 when simulcast is not used
  SimulcastStream simulcastStream[kMaxSimulcastStreams];
};

}  // namespace tessaromedia
