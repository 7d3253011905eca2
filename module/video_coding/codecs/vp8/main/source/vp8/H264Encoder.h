#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "module/interface/EncodedImage.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoEncoder.h"

struct x264_t;

namespace tessaromedia {

// The H.264 encoder over x264 (Baseline, "veryfast"/"zerolatency", slices of at most 1300 bytes)
// with its own RTP packing: each NAL unit leaves as one payload of at most 1400 bytes, or as FU-A
// fragments when longer. Every payload goes to the callback on its own, with the picture's kind
// (IDR pictures as key frames) and the last-unit flag of its NAL unit. Not thread-safe.
class H264Encoder : public VideoEncoder {
 public:
  static constexpr uint32_t kPayloadSize = 1400;
  static constexpr uint32_t kMaxFragmentBytes = kPayloadSize - 2;

  H264Encoder();
  // Picture ids start at a value drawn from `pictureIdSeed` until the first picture.
  explicit H264Encoder(uint32_t pictureIdSeed);
  ~H264Encoder() override;

  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  int32_t InitEncode(const VideoCodec* codecSettings, int32_t numberOfCores,
                     uint32_t maxPayloadSize) override;
  int32_t Encode(const RawImage& inputImage, const CodecSpecificInfo* codecSpecificInfo,
                 EncodedFrameType frameType) override;
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packetLoss, int32_t rtt) override;
  int32_t SetRates(uint32_t newBitRateKbit, uint32_t frameRate) override;
  int32_t SetPeriodicKeyFrames(bool enable) override;
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) override;

  // One NAL unit (header byte first, no start code or length prefix) as RTP payloads: a single
  // unit when it fits, else FU-A fragments. `lastUnit` marks every payload of it.
  void SendNalUnit(const uint8_t* unit, uint32_t length, bool lastUnit);

  uint16_t PictureId() const { return pictureId_; }
  const VideoCodec& Codec() const { return codec_; }

 private:
  int32_t OpenEncoder(uint32_t width, uint32_t height, uint32_t bitRateKbit);
  void CloseEncoder();
  void Deliver(uint32_t length, bool lastUnit);

  EncodedImage encodedImage_;
  std::unique_ptr<uint8_t[]> payload_;
  EncodedImageCallback* encodedCompleteCallback_ = nullptr;
  VideoCodec codec_{};
  bool inited_ = false;
  uint16_t pictureId_ = 0;
  uint32_t frameCounter_ = 0;
  x264_t* encoder_ = nullptr;
  uint32_t configuredWidth_ = 0;
  uint32_t configuredHeight_ = 0;
  uint32_t bitRateKbit_ = 0;
  std::mt19937 pictureIdRandom_;
};

}  // namespace tessaromedia
