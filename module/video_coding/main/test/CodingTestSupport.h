#pragma once

#include <cstdint>
#include <vector>

#include "module/interface/VideoDecoder.h"
#include "module/interface/VideoEncoder.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"

// Stand-ins for the video engine's side of the coding module in unit tests: an encoder and a
// decoder that count their calls and answer as told, and recording callbacks.
namespace testbed {

// Emits `payloadsPerPicture` payloads of `payloadBytes` each per Encode, the first of the
// picture's kind, with `info` when set.
class FakeVideoEncoder : public tessaromedia::VideoEncoder {
 public:
  int32_t InitEncode(const tessaromedia::VideoCodec* settings, int32_t cores,
                     uint32_t maxPayloadSize) override;
  int32_t Encode(const tessaromedia::RawImage& image,
                 const tessaromedia::CodecSpecificInfo* info,
                 tessaromedia::EncodedFrameType frameType) override;
  int32_t RegisterEncodeCompleteCallback(tessaromedia::EncodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t SetChannelParameters(uint32_t packetLoss, int32_t rtt) override;
  int32_t SetRates(uint32_t bitRate, uint32_t frameRate) override;

  int initCalls = 0;
  int releaseCalls = 0;
  int setRatesCalls = 0;
  uint32_t lastBitRate = 0;
  int32_t initResult = 0;
  int32_t encodeResult = 0;
  int payloadsPerPicture = 1;
  uint32_t payloadBytes = 100;
  bool withInfo = false;
  tessaromedia::CodecSpecificInfo info{};
  std::vector<tessaromedia::EncodedFrameType> encodedTypes;

 private:
  tessaromedia::EncodedImageCallback* callback_ = nullptr;
  std::vector<uint8_t> buffer_;
};

// Answers Decode with `decodeResult`; with `deliver`, hands a 16 × 16 picture of the frame's
// timestamp to the callback first. `pictureIdBeforeDecode` >= 0 is reported as decoded.
class FakeVideoDecoder : public tessaromedia::VideoDecoder {
 public:
  ~FakeVideoDecoder() override;
  int32_t InitDecode(const tessaromedia::VideoCodec* settings, int32_t cores) override;
  int32_t Decode(const tessaromedia::EncodedImage& image, bool missingFrames,
                 const tessaromedia::RTPFragmentationHeader* fragmentation,
                 const tessaromedia::CodecSpecificInfo* info, int64_t renderTimeMs) override;
  int32_t RegisterDecodeCompleteCallback(tessaromedia::DecodedImageCallback* callback) override;
  int32_t Release() override;
  int32_t Reset() override;

  int initCalls = 0;
  int releaseCalls = 0;
  int resetCalls = 0;
  int decodeCalls = 0;
  int32_t decodeResult = 0;
  bool deliver = true;
  int64_t pictureIdBeforeDecode = -1;
  std::vector<uint32_t> decodedTimestamps;

 private:
  tessaromedia::DecodedImageCallback* callback_ = nullptr;
  tessaromedia::RawImage image_;
};

class RecordingFrameTypeCallback : public tessaromedia::VCMFrameTypeCallback {
 public:
  int32_t RequestKeyFrame() override;
  int32_t SliceLossIndicationRequest(uint64_t pictureId) override;
  int keyRequests = 0;
  std::vector<uint64_t> sliceLossIds;
  int32_t answer = 0;
};

}  // namespace testbed
