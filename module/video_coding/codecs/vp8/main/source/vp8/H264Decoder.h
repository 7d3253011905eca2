#pragma once

#include <cstdint>
#include <vector>

#include "module/interface/RawImage.h"
#include "module/interface/VideoDecoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/ReceivePictureBound.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tessaromedia {

// The H.264 decoder over libavcodec, loaded by the first InitDecode (which fails with -1 when it
// cannot be). A frame is its NAL units each behind a start code; one that begins with a sequence
// parameter set (header byte 0x67) may raise the picture size first. A frame holding a parameter
// set whose size is beyond the receive bound is refused (-1) before libavcodec sees it. Each set
// is read once, as libavcodec reads it (emulation-prevention bytes removed). Each
// decoded picture is copied once into the output image (planar I420, rows packed) and handed to the
// callback. libavcodec reads from a scratch buffer whose input padding is zeroed. Not thread-safe.
class H264Decoder : public VideoDecoder {
 public:
  H264Decoder();
  ~H264Decoder() override;

  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Loads libavcodec now unless loaded already (the first InitDecode does otherwise); false when
  // it cannot be loaded.
  static bool LoadLibrary();

  int32_t InitDecode(const VideoCodec* codecSettings, int32_t numberOfCores) override;
  int32_t Decode(const EncodedImage& inputImage, bool missingFrames,
                 const RTPFragmentationHeader* fragmentation,
                 const CodecSpecificInfo* codecSpecificInfo, int64_t renderTimeMs) override;
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;
  int32_t SetCodecConfigParameters(const uint8_t* buffer, int32_t size) override;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint32_t OutputSize() const { return decodedImage_.size; }

 private:
  // Raises the picture size to the one the frame's leading parameter set names.
  void ApplyParameterSet(int64_t width, int64_t height);
  void FreeOutput();

  RawImage decodedImage_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  ReceivePictureBound bound_;
  bool inited_ = false;
  DecodedImageCallback* decodeCompleteCallback_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> scratch_;
};

}  // namespace tessaromedia
