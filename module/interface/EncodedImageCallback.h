#pragma once

#include <cstdint>

#include "module/interface/EncodedImage.h"

namespace tessaromedia {

struct CodecSpecificInfo;
struct RTPFragmentationHeader;

// Receives every payload an encoder produces, on the encoding thread, before Encode returns.
class EncodedImageCallback {
 public:
  virtual ~EncodedImageCallback() = default;

  // `codecSpecificInfo` and `fragmentation` may be null. Negative for failure.
  virtual int32_t Encoded(EncodedImage& encodedImage, const CodecSpecificInfo* codecSpecificInfo,
                          const RTPFragmentationHeader* fragmentation) = 0;
};

}  // namespace tessaromedia
