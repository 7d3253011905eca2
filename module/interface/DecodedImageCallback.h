#pragma once

#include <cstdint>

#include "module/interface/RawImage.h"

namespace tessaromedia {

// Receives every picture a decoder produces, on the decoding thread, before Decode returns.
class DecodedImageCallback {
 public:
  virtual ~DecodedImageCallback() = default;

  // The image's buffer belongs to the decoder; the callback may swap it for one of its own of the
  // same allocation kind (new[]) and at least the same size.
  virtual int32_t Decoded(RawImage& decodedImage) = 0;
  virtual int32_t ReceivedDecodedReferenceFrame(uint64_t /*pictureId*/) { return -1; }
  virtual int32_t ReceivedDecodedFrame(uint64_t /*pictureId*/) { return -1; }
};

}  // namespace tessaromedia
