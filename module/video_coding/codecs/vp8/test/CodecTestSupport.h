#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "module/interface/DecodedImageCallback.h"
#include "module/interface/EncodedImageCallback.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"

// Recording callbacks and settings for the codec wrapper tests.
namespace testbed {

// One payload as the encoder handed it out.
struct RecordedPayload {
  std::vector<uint8_t> bytes;
  tessaromedia::EncodedFrameType frameType = tessaromedia::kDeltaFrame;
  uint32_t timeStamp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool completeFrame = false;
  bool hasInfo = false;
  tessaromedia::CodecSpecificInfo info{};
  std::vector<uint32_t> fragmentLengths;
};

class RecordingEncodedCallback : public tessaromedia::EncodedImageCallback {
 public:
  int32_t Encoded(tessaromedia::EncodedImage& image,
                  const tessaromedia::CodecSpecificInfo* info,
                  const tessaromedia::RTPFragmentationHeader* fragmentation) override;

  std::vector<RecordedPayload> payloads;
};

// The Annex-B frame of one picture's H.264 payloads (single NAL units and FU-A fragments), as a
// receiver rebuilds it.
std::vector<uint8_t> H264AnnexBFrame(std::span<const RecordedPayload> payloads);

// One picture as the decoder handed it out.
struct RecordedPicture {
  std::vector<uint8_t> bytes;  // `length` bytes
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t timeStamp = 0;
  uint32_t bufferSize = 0;
};

class RecordingDecodedCallback : public tessaromedia::DecodedImageCallback {
 public:
  int32_t Decoded(tessaromedia::RawImage& image) override;
  int32_t ReceivedDecodedReferenceFrame(uint64_t pictureId) override;
  int32_t ReceivedDecodedFrame(uint64_t pictureId) override;

  std::vector<RecordedPicture> pictures;
  std::vector<uint64_t> referenceIds;
  std::vector<uint64_t> decodedIds;
};

tessaromedia::VideoCodec CodecSettings(tessaromedia::VideoCodecType type, uint16_t width,
                                       uint16_t height, uint32_t startBitrate = 300,
                                       uint8_t maxFramerate = 30);

}  // namespace testbed
