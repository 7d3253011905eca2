#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

// The VP8 details of one encoded frame. The first four fields are the encoder's inputs (loss
// indications from the receiver); the rest describe the frame.
struct CodecSpecificInfoVP8 {
  bool hasReceivedSLI;
  uint8_t pictureIdSLI;
  bool hasReceivedRPSI;
  uint64_t pictureIdRPSI;
  int16_t pictureId;  // -1 none
  bool nonReference;
  uint8_t simulcastIdx;
  uint8_t temporalIdx;
  bool layerSync;
  int32_t tl0PicIdx;  // -1 none
  int8_t keyIdx;      // -1 none
};

// The H.264 details of one encoded payload.
struct CodecSpecificInfoH264 {
  bool lastUnit;       // the payload belongs to the last NAL unit of the picture
  uint16_t pictureId;  // 15 bits used
  bool secondFlag;     // the encoder writes false
};

union CodecSpecificInfoUnion {
  CodecSpecificInfoVP8 VP8;
  CodecSpecificInfoH264 H264;
};

// What goes with an encoded frame's payload besides its bytes: written by the encoders and by the
// jitter buffer from the packets' headers, read by the encoded-frame callback and the decoders.
// Plain data; `codecType` says which part of the union holds.
struct CodecSpecificInfo {
  VideoCodecType codecType;
  CodecSpecificInfoUnion codecSpecific;
};

}  // namespace tessaromedia
