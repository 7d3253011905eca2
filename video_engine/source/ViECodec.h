#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

class VideoEngine;

// The video codecs the engine offers and each channel's send and receive codec. Operations
// return 0 (or the count) on success and -1 on failure.
class ViECodec {
 public:
  // Adds a reference to the engine; null for a null engine.
  static ViECodec* GetInterface(VideoEngine* videoEngine);
  virtual int Release() = 0;

  virtual int NumberOfCodecs() const = 0;
  virtual int GetCodec(uint8_t listNumber, VideoCodec& videoCodec) const = 0;
  virtual int SetSendCodec(int videoChannel, const VideoCodec& videoCodec) = 0;
  virtual int GetSendCodec(int videoChannel, VideoCodec& videoCodec) const = 0;
  virtual int SetReceiveCodec(int videoChannel, const VideoCodec& videoCodec) = 0;
  virtual int GetReceiveCodec(int videoChannel, VideoCodec& videoCodec) const = 0;

 protected:
  virtual ~ViECodec() = default;
};

}  // namespace tessaromedia
