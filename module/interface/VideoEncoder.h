#pragma once

#include <cstdint>

#include "module/interface/EncodedImageCallback.h"
#include "module/interface/RawImage.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

struct CodecSpecificInfo;

// A video encoder: the VP8 and H.264 wrappers, or one the video engine supplies. Payloads leave
// through the registered callback from within Encode. All results: 0 success, negative failure.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  virtual int32_t InitEncode(const VideoCodec* codecSettings, int32_t numberOfCores,
                             uint32_t maxPayloadSize) = 0;
  // `codecSpecificInfo` may be null.
  virtual int32_t Encode(const RawImage& inputImage, const CodecSpecificInfo* codecSpecificInfo,
                         EncodedFrameType frameType) = 0;
  virtual int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t SetChannelParameters(uint32_t packetLoss, int32_t rtt) = 0;
  // kbit/s, frames/s.
  virtual int32_t SetRates(uint32_t newBitRate, uint32_t frameRate) = 0;

  virtual int32_t SetPeriodicKeyFrames(bool /*enable*/) { return -1; }
  virtual int32_t CodecConfigParameters(uint8_t* /*buffer*/, int32_t /*size*/) { return -1; }
};

}  // namespace tessaromedia
