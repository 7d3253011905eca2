#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

class VCMEncodedFrameCallback;
class VideoEncoder;
class VideoFrame;
struct CodecSpecificInfo;

// Stands between the module and one encoder: turns frames and frame kinds into the encoder's
// image and kind, keeps the encoder's present bit rate and frame rate, and passes on only rate
// changes that change the bit rate. Not thread-safe: called under the module's send lock.
class VCMGenericEncoder {
 public:
  // `encoder` must outlive this object; it is not deleted here.
  VCMGenericEncoder(VideoEncoder& encoder, bool internalSource = false);

  VCMGenericEncoder(const VCMGenericEncoder&) = delete;
  VCMGenericEncoder& operator=(const VCMGenericEncoder&) = delete;

  int32_t InitEncode(const VideoCodec* settings, int32_t numberOfCores, uint32_t maxPayloadSize);
  // Encodes `inputFrame`; its payloads reach the callback, which reports the picture once the
  // encoder returns.
  int32_t Encode(const VideoFrame& inputFrame, const CodecSpecificInfo* codecSpecificInfo,
                 PayloadFrameType frameType);
  // Asks the encoder for a picture of `frameType` without an image.
  int32_t RequestFrame(PayloadFrameType frameType);
  int32_t Release();
  int32_t SetChannelParameters(uint32_t packetLoss, int32_t rtt);
  int32_t SetRates(uint32_t newBitRate, uint32_t frameRate);
  int32_t SetPeriodicKeyFrames(bool enable);
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size);
  uint32_t BitRate() const { return bitRate_; }
  uint32_t FrameRate() const { return frameRate_; }
  bool InternalSource() const { return internalSource_; }
  int32_t RegisterEncodeCallback(VCMEncodedFrameCallback* callback);
  VideoEncoder& Encoder() { return encoder_; }

 private:
  VideoEncoder& encoder_;
  VideoCodecType codecType_ = kVideoCodecUnknown;
  VCMEncodedFrameCallback* vcmEncodedFrameCallback_ = nullptr;
  uint32_t bitRate_ = 0;
  uint32_t frameRate_ = 0;
  const bool internalSource_;
};

}  // namespace tessaromedia
