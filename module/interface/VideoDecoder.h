#pragma once

#include <cstdint>

#include "module/interface/DecodedImageCallback.h"
#include "module/interface/EncodedImage.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

struct CodecSpecificInfo;
struct RTPFragmentationHeader;

// A video decoder: the VP8 and H.264 wrappers, or one the video engine supplies. Decode results:
// 0 decoded, 1 no picture produced, 2 a slice-loss indication is wanted, -12 an error asking for
// one, other negative values errors. Pictures reach the callback before Decode returns.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  virtual int32_t InitDecode(const VideoCodec* codecSettings, int32_t numberOfCores) = 0;
  // `fragmentation` and `codecSpecificInfo` may be null.
  virtual int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                         const RTPFragmentationHeader* fragmentation,
                         const CodecSpecificInfo* codecSpecificInfo, int64_t renderTimeMs) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t Reset() = 0;

  virtual int32_t SetCodecConfigParameters(const uint8_t* /*buffer*/, int32_t /*size*/) {
    return -1;
  }
  // A new decoder in the same state (the caller owns it), or null when none can be made.
  virtual VideoDecoder* Copy() { return nullptr; }
};

}  // namespace tessaromedia
