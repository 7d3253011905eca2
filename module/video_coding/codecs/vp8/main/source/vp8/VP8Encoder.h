#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "module/interface/EncodedImage.h"
#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoEncoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8ReferenceSelector.h"

struct vpx_codec_ctx;
struct vpx_codec_enc_cfg;
struct vpx_image;
struct vpx_codec_cx_pkt;

namespace tessaromedia {

struct CodecSpecificInfo;

// The VP8 encoder over libvpx: real-time one-pass CBR, one payload per picture with its two
// partitions described in the fragmentation header, reference flags from the selector in feedback
// mode. The raw image borrows the caller's I420 buffer. Not thread-safe: the coding module
// serialises calls.
class VP8Encoder : public VideoEncoder {
 public:
  // Picture ids start at a value drawn from `pictureIdSeed`.
  VP8Encoder();
  explicit VP8Encoder(uint32_t pictureIdSeed);
  ~VP8Encoder() override;

  VP8Encoder(const VP8Encoder&) = delete;
  VP8Encoder& operator=(const VP8Encoder&) = delete;

  int32_t InitEncode(const VideoCodec* codecSettings, int32_t numberOfCores,
                     uint32_t maxPayloadSize) override;
  int32_t Encode(const RawImage& inputImage, const CodecSpecificInfo* codecSpecificInfo,
                 EncodedFrameType frameType) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packetLoss, int32_t rtt) override;
  int32_t SetRates(uint32_t newBitRateKbit, uint32_t frameRate) override;

  // The two partitions of a VP8 frame: the first partition's size is the 19-bit field in bits 5-23
  // of the frame tag (little-endian); the rest is the token partition.
  static void FillFragmentation(const uint8_t* payload, uint32_t length,
                                RTPFragmentationHeader& fragmentation);
  static int CpuSpeedForComplexity(int32_t complexity);

  // Settled configuration, for figures and tests.
  int CpuSpeed() const { return cpuSpeed_; }
  unsigned Threads() const;
  uint32_t Timestamp() const { return timestamp_; }
  uint16_t NextPictureId() const { return pictureId_; }
  const VideoCodec& Codec() const { return codec_; }

 private:
  int32_t TakeOverSize(uint32_t width, uint32_t height);
  void ApplyControls();
  int32_t GetEncodedFrame(const RawImage& inputImage);
  void PopulateCodecSpecific(CodecSpecificInfo& codecSpecific, const vpx_codec_cx_pkt& pkt);
  void GrowPayloadBuffer(uint32_t size);

  EncodedImage encodedImage_;
  std::unique_ptr<uint8_t[]> payload_;
  EncodedImageCallback* encodedCompleteCallback_ = nullptr;
  VideoCodec codec_{};
  bool inited_ = false;
  uint32_t timestamp_ = 0;
  uint16_t pictureId_ = 0;
  bool feedbackMode_ = false;
  int cpuSpeed_ = -6;
  int tokenPartitions_ = 0;
  VP8ReferenceSelector rps_;
  std::mt19937 pictureIdRandom_;
  std::unique_ptr<vpx_codec_ctx> encoder_;
  std::unique_ptr<vpx_codec_enc_cfg> config_;
  vpx_image* raw_ = nullptr;
  RTPFragmentationHeader fragmentation_;
};

}  // namespace tessaromedia
