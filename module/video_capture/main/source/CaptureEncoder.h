#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"

namespace tessaromedia {

struct VideoCodec;

// The encoder of a camera that encodes by itself, offered by its capture module
// (VideoCaptureModule::GetEncodeInterface). While configured with a codec the module hands on
// encoded pictures (with that codec's type) instead of raw ones; configured with codec type
// kVideoCodecUnknown it returns to raw pictures. Owned by the module. Results: 0 success,
// negative failure. Any thread.
class CaptureEncoder {
 public:
  virtual int32_t ConfigureEncoder(const VideoCodec& codec, uint32_t maxPayloadSize) = 0;
  // kbit/s, frames/s.
  virtual int32_t SetRates(uint32_t newBitRate, uint32_t frameRate) = 0;
  virtual int32_t SetChannelParameters(uint32_t packetLoss, int rtt) = 0;
  // kVideoFrameKey: the next picture is a key picture.
  virtual int32_t EncodeFrameType(PayloadFrameType type) = 0;

 protected:
  virtual ~CaptureEncoder() = default;
};

}  // namespace tessaromedia
