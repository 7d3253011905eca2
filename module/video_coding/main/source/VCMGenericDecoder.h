#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/source/VCMDecodedFrameCallback.h"

namespace tessaromedia {

class VCMEncodedFrame;
class VideoDecoder;

// Stands between the module and one decoder: refuses delta frames until a key frame was decoded
// when the receive codec asks for that, and remembers each frame's render time and decode start
// (ten frames in flight) for the completion callback. Not thread-safe: called under the module's
// receive lock.
class VCMGenericDecoder {
 public:
  static constexpr uint32_t kFrameInfoSlots = 10;

  // `decoder` must outlive this object; it is not deleted here.
  VCMGenericDecoder(VideoDecoder& decoder, int32_t id = 0, bool isExternal = false);

  VCMGenericDecoder(const VCMGenericDecoder&) = delete;
  VCMGenericDecoder& operator=(const VCMGenericDecoder&) = delete;

  int32_t InitDecode(const VideoCodec* settings, int32_t numberOfCores, bool requireKeyFrame);
  int32_t Decode(const VCMEncodedFrame& inputFrame, int64_t nowMs);
  int32_t Release();
  int32_t Reset();
  int32_t RegisterDecodeCompleteCallback(VCMDecodedFrameCallback* callback);
  VCMDecodedFrameCallback* DecodeCompleteCallback() const { return callback_; }
  bool External() const { return isExternal_; }
  VideoDecoder& Decoder() { return decoder_; }

 private:
  const int32_t id_;
  VCMDecodedFrameCallback* callback_ = nullptr;
  VCMFrameInformation frameInfos_[kFrameInfoSlots];
  uint32_t nextFrameInfoIdx_ = 0;
  VideoDecoder& decoder_;
  VideoCodecType codecType_ = kVideoCodecUnknown;
  const bool isExternal_;
  bool requireKeyFrame_ = false;
  bool keyFrameDecoded_ = false;
};

}  // namespace tessaromedia
