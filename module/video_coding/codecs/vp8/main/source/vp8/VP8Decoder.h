#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoDecoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/ReceivePictureBound.h"

struct vpx_codec_ctx;
struct vpx_image;

namespace tessaromedia {

// The VP8 decoder over libvpx. Each picture is copied once into the output image (planar I420,
// rows packed, chroma of odd sizes rounded up) and handed to the callback. Without feedback mode
// it counts the frames decoded since a loss and asks for a key frame (-1) after 30 of them; in
// feedback mode it reports decoded reference frames. Copy makes a decoder with the same
// references, for the dual decoder. A key frame whose header names a size beyond the receive
// bound is refused (-1) before libvpx sees it. Not thread-safe.
class VP8Decoder : public VideoDecoder {
 public:
  static constexpr int kMaxPropagationFrames = 30;

  VP8Decoder();
  ~VP8Decoder() override;

  VP8Decoder(const VP8Decoder&) = delete;
  VP8Decoder& operator=(const VP8Decoder&) = delete;

  int32_t InitDecode(const VideoCodec* codecSettings, int32_t numberOfCores) override;
  int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codecSpecificInfo, int64_t renderTimeMs) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  VideoDecoder* Copy() override;

 private:
  int32_t DecodeInternal(const EncodedImage& inputImage, bool missingFrames,
                         const CodecSpecificInfo* codecSpecificInfo);
  int32_t ReturnFrame(const vpx_image* img, uint32_t timeStamp);
  void KeepKeyFrame(const EncodedImage& inputImage);
  void ResetPropagationAfterError();
  void FreeOutput();

  RawImage decodedImage_;
  DecodedImageCallback* decodeCompleteCallback_ = nullptr;
  bool inited_ = false;
  bool feedbackMode_ = false;
  std::unique_ptr<vpx_codec_ctx> decoder_;
  VideoCodec codec_{};
  ReceivePictureBound bound_;
  EncodedImage lastKeyFrame_;
  std::unique_ptr<uint8_t[]> lastKeyFrameBuffer_;
  int imageFormat_ = 0;  // VPX_IMG_FMT_NONE until a picture is delivered
  vpx_image* refFrameImage_ = nullptr;
  int propagationCnt_ = -1;
  bool latestKeyFrameComplete_ = false;
};

}  // namespace tessaromedia
