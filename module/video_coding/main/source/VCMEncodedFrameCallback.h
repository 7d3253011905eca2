#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/EncodedImageCallback.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

class VCMMediaOptimization;
class VCMPacketizationCallback;

// The encoders' completion callback: each payload goes to the packetizer with the RTP video
// header built from the encoder's codec details. Media optimisation counts pictures, not
// payloads: the callback sums one picture's payloads and reports them once, with the picture's
// kind, when the encoder's Encode returns (PictureEncoded). Runs under the module's send lock.
class VCMEncodedFrameCallback : public EncodedImageCallback {
 public:
  VCMEncodedFrameCallback() = default;

  int32_t Encoded(EncodedImage& encodedImage, const CodecSpecificInfo* codecSpecificInfo,
                  const RTPFragmentationHeader* fragmentation) override;

  // The encoder's Encode returned: the picture's payloads are reported to media optimisation
  // together, and an internal-source encoder's drop question is asked once. Answers 1 when the
  // next frame should be dropped, else 0.
  int32_t PictureEncoded();

  int32_t SetTransportCallback(VCMPacketizationCallback* transport);
  void SetMediaOpt(VCMMediaOptimization* mediaOpt) { mediaOpt_ = mediaOpt; }
  void SetPayloadType(uint8_t payloadType) { payloadType_ = payloadType; }
  void SetCodecType(VideoCodecType codecType) { codecType_ = codecType; }
  void SetInternalSource(bool internalSource) { internalSource_ = internalSource; }
  // The length of the last payload sent.
  uint32_t EncodedBytes() const { return encodedBytes_; }

 private:
  VCMPacketizationCallback* sendCallback_ = nullptr;
  VCMMediaOptimization* mediaOpt_ = nullptr;
  uint32_t encodedBytes_ = 0;
  uint8_t payloadType_ = 0;
  VideoCodecType codecType_ = kVideoCodecUnknown;
  bool internalSource_ = false;
  // The picture being sent.
  uint32_t pictureBytes_ = 0;
  PayloadFrameType pictureType_ = kVideoFrameDelta;
  bool pictureSent_ = false;
};

}  // namespace tessaromedia
